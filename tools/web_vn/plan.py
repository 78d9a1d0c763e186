#!/usr/bin/python3
"""What a recorded web-engine session plays, as JSON for the game page: scenes over photographs,
dialogue with speaker name plates typed at player-chosen speeds, narration, NVL pages, Japanese
with ruby (furigana), choice menus, an empty box held between scenes and bare scenes. Texts,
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


def make_plan(look_name, seed, duration, menus=0.3, cps=None):
    look = LOOKS[look_name]
    rng = random.Random(seed)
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
        nvl = look["nvl"] and rng.random() < 0.3
        scene = {"background": "file://" + rng.choice(photos), "pause": rng.uniform(0.8, 2.0), "nvl": nvl,
                 "lines": []}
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
    parser.add_argument("--cps", type=int, help="type every line at this speed (0: instant)")
    args = parser.parse_args()
    json.dump(make_plan(args.look, args.seed, args.duration, args.menus, args.cps), sys.stdout,
              ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
