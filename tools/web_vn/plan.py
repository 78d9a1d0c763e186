#!/usr/bin/python3
"""What a recorded web-engine session plays, as JSON for the game page: scenes over photographs,
dialogue with speaker name plates typed at player-chosen speeds, narration, NVL pages, Japanese
with ruby (furigana), choice menus, an empty box held between scenes and bare scenes; in the
training looks, menus of varied buttons and NVL pages of varied layouts. Texts,
names and backgrounds are those of the Ren'Py sessions (tools/renpy_frames/plan.py); everything
follows from the seed.

    plan.py --look NAME --seed N --duration S > plan.json
"""

import argparse
import json
import random
import sys

from renpy_frames import load  # noqa: E402

renpy_plan = load("plan")

# Looks of the web games (styles in each engine's page); "heldout" ones are never trained or tuned
# on and meet only held-out backgrounds.
LOOKS = {
    "lantern": {"script": "latin", "nvl": True},
    "washi": {"script": "cjk", "nvl": True},
    "ember": {"script": "latin", "nvl": False, "heldout": True},
    "kumo": {"script": "cjk", "nvl": True, "heldout": True},
}
TRAINING_LOOKS = [k for k, v in LOOKS.items() if not v.get("heldout")]
HELDOUT_LOOKS = [k for k, v in LOOKS.items() if v.get("heldout")]

# Words of the Japanese texts that get a reading above them.
RUBY = {"学校": "がっこう", "図書館": "としょかん", "約束": "やくそく", "先生": "せんせい", "黒板": "こくばん",
        "桜": "さくら", "扉": "とびら", "駅": "えき", "傘": "かさ", "島": "しま", "月": "つき", "部屋": "へや"}


def with_ruby(text, rng):
    """`text` with some of its RUBY words marked as {base|reading}."""
    for base, reading in RUBY.items():
        if base in text and rng.random() < 0.7:
            text = text.replace(base, "{" + base + "|" + reading + "}", 1)
    return text


def menu_style(rng):
    """A menu's choice buttons: their width as a share of the screen's and CSS properties: dark or
    translucent bars, light buttons or gradients, with or without a border."""
    hue, kind = rng.randrange(360), rng.choice(["dark", "dark", "translucent", "light", "gradient"])
    if kind == "dark":
        background = f"hsla({hue}, {rng.randint(10, 70)}%, {rng.randint(3, 18)}%, {rng.uniform(0.6, 0.95):.2f})"
    elif kind == "translucent":
        background = f"hsla({hue}, {rng.randint(0, 40)}%, {rng.randint(0, 12)}%, {rng.uniform(0.3, 0.6):.2f})"
    elif kind == "light":
        background = f"hsla({hue}, {rng.randint(10, 60)}%, {rng.randint(80, 96)}%, {rng.uniform(0.75, 0.95):.2f})"
    else:
        other = (hue + rng.randint(20, 80)) % 360
        background = (f"linear-gradient({rng.choice([90, 180])}deg, hsla({hue}, 60%, 30%, 0.9), "
                      f"hsla({other}, 50%, 8%, 0.9))")
    border = "none" if rng.random() < 0.4 else \
        f"{rng.randint(1, 4)}px solid hsl({rng.randrange(360)}, {rng.randint(20, 80)}%, {rng.randint(40, 80)}%)"
    return {"width": round(rng.uniform(0.3, 0.98), 2), "css": {
            "min-width": "0", "max-width": "none", "background": background,
            "color": "#1c1c24" if kind == "light" else f"hsl({hue}, 30%, {rng.randint(88, 100)}%)",
            "border": border, "border-radius": f"{rng.choice([0, 0, 4, 10, 18, 30])}px",
            "padding": f"{rng.randint(6, 22)}px {rng.randint(10, 40)}px", "box-shadow": "none"}}


def page_layout(rng):
    """Where an NVL page lies and how it sets its text: margins from the screen's edges and the
    padding as shares of the screen, the text's size and the space between entries relative to
    the look's own."""
    # a narrower page sets smaller text, so that a full page still holds its entries
    wide = rng.random() < 0.6
    left, right = (rng.uniform(0.02, 0.1) if wide else rng.uniform(0.1, 0.2) for _ in range(2))
    return {"left": round(left, 3), "right": round(right, 3), "top": round(rng.uniform(0.03, 0.12), 3),
            "bottom": round(rng.uniform(0.03, 0.12), 3), "padding": round(rng.uniform(0.01, 0.04), 3),
            "scale": round(rng.uniform(0.8, 1.1) if wide else rng.uniform(0.75, 0.95), 2),
            "gap": round(rng.uniform(0.1, 1.2), 2)}


def make_plan(look_name, seed, duration, menus=0.3, cps=None, nvl_share=0.3):
    look = LOOKS[look_name]
    rng = random.Random(seed)
    # the training looks vary their menus and NVL pages, drawn apart so that the rest of a plan
    # (the held-out looks' whole plans) stays as the seed gave it before
    vary = None if look.get("heldout") else random.Random(f"{look_name}-{seed}-layouts")
    cjk = look["script"] == "cjk"
    names = renpy_plan.NAMES_CJK if cjk else renpy_plan.NAMES_LATIN
    photos = renpy_plan.split_backgrounds(renpy_plan.photo_backgrounds(), bool(look.get("heldout")))
    per_line = 34 if cjk else 70  # characters a line of the box holds

    def text_of(lines):
        chars = int(per_line * (lines - 0.35) * rng.uniform(0.85, 1.0))
        if cjk:
            return with_ruby(renpy_plan.cjk_text(rng, chars), rng)
        return renpy_plan.latin_text(rng, max(3, chars // 6))

    scenes, t = [], 0.0
    while t < duration:
        nvl = look["nvl"] and rng.random() < nvl_share
        scene = {"background": "file://" + rng.choice(photos), "pause": rng.uniform(0.8, 2.0), "nvl": nvl,
                 "lines": []}
        if nvl and vary:
            scene["page"] = page_layout(vary)
        t += scene["pause"]
        for _ in range(rng.randint(2, 5) if not nvl else rng.randint(3, 5)):
            lines = rng.choice([1, 2, 2, 3, 3]) if not nvl else rng.choice([1, 2])
            text = text_of(lines)
            drawn = rng.choice([0, 12, 20, 30, 30, 45, 60, 90]) if rng.random() > 0.1 else 0
            speed = drawn if cps is None else cps
            hold = rng.uniform(0.7, 2.2)
            who = rng.choice(names) if rng.random() < 0.75 else None
            scene["lines"].append({"who": who, "text": text, "cps": speed, "hold": round(hold, 2)})
            t += (len(text) / speed if speed else 0) + hold + 0.5
        # a choice menu ends an ADV scene (Monogatari lays one out below its full-screen NVL box)
        if rng.random() < menus and not nvl:
            scene["menu"] = [renpy_plan.latin_text(rng, rng.randint(2, 6)).strip("\u201c\u201d") if not cjk
                             else renpy_plan.cjk_text(rng, rng.randint(5, 12)) for _ in range(rng.randint(2, 4))]
            if vary:
                scene["menu_style"] = menu_style(vary)
            t += 2.5
        # the box stays on screen without text before the next scene
        if not nvl and rng.random() < 0.35:
            scene["empty_hold"] = round(rng.uniform(1.0, 2.5), 2)
            t += scene["empty_hold"]
        scenes.append(scene)
    return {"look": look_name, "seed": seed, "script": look["script"], "scenes": scenes}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--look", required=True, choices=sorted(LOOKS))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--duration", type=float, default=60, help="seconds of dialogue to plan")
    parser.add_argument("--menus", type=float, default=0.3, help="share of scenes that end in a choice menu")
    parser.add_argument("--nvl", type=float, default=0.3, help="share of scenes that are NVL pages (looks with NVL)")
    parser.add_argument("--cps", type=int, help="type every line at this speed (0: instant)")
    args = parser.parse_args()
    json.dump(make_plan(args.look, args.seed, args.duration, args.menus, args.cps, args.nvl), sys.stdout,
              ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
