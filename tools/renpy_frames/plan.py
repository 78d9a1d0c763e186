"""What a recorded session plays: scenes over photographs and drawn rooms, dialogue typed at
player-chosen speeds, description panels, NVL pages, choice menus and bare scenes without any
text box. Everything follows from the seed."""

import glob
import os
import random

import cv2
import numpy as np

WORDS = """the a of and to in is was that he she it for on with as his her they at be this from
have or by one had not but what all were when we there can an your which their said if do will
each about how up out them then many some so these would other into has more two like him see
time could no make than first been its who now people my made over did down only way find use
may water long little very after words called just where most know get through back much go
good new write our me man too any day same right look think also around another came come work
three word must because does part even place well such here take why things help put years
different away again off went old number great tell men say small every found still between name
should home big give air line set own under read last never us left end along while might next
sound below saw something thought both few those always looked show large often together asked
house don't world going want school important until form food keep children feet land side
without boy once animals life enough took sometimes four head above kind began almost live page
got earth need far hand high year mother light parts country father let night following picture
being study second eyes soon times story boys since white days ever paper hard near sentence
better best across during today others however sure means knew it's try told young miles sun
ways thing whole hear example heard several change answer room sea against top turned learn
point city play toward five using himself usually money seen didn't car morning i'm body upon
family later turn move face door cut done group true leave color red friends pretty eat front
feel fact hundred stand mark tree ready surface deep moon island foot system busy test record
boat common gold possible plane stead dry wonder laugh thousand ago ran check game shape equate
hot miss brought heat snow tire bring yes distant fill east paint language among""".split()

CJK = ("私は今日学校へ行きました。雨が降っていたので傘を持って出かけた。彼女の名前は誰も知らない。"
       "この町には古い図書館があって、夜になると窓から灯りがもれる。明日の朝、駅の前で待っています。"
       "どうしてそんなことを言うの？僕たちはずっと友達だったじゃないか。空が赤く染まって、風が冷たくなった。"
       "先生は黒板に大きな字で問題を書いた。海の向こうに小さな島が見える。今夜は月がとてもきれいだね。"
       "彼は静かに扉を開けて部屋に入った。桜の花びらが川の上を流れていく。約束の時間はもう過ぎている。"
       "我们明天一起去看电影吧。这本书的故事非常有意思。外面下着大雪，路上几乎没有人。")

NAMES_LATIN = ["Eileen", "Lucy", "Marcus", "Aoi", "Hiro", "Sylvie", "Old Man", "Captain Reyes",
               "Narrator", "Mio", "Teacher", "Daniel"]
NAMES_CJK = ["葵", "ひかり", "先生", "佐藤", "小林さん", "美月", "王老师", "ユウキ"]

SPRITES = ["eileen happy.png", "eileen vhappy.png", "eileen concerned.png", "lucy happy.png",
           "lucy mad.png"]


def latin_text(rng, words):
    """A few sentences of about `words` words."""
    out, sentence = [], []
    for _ in range(words):
        sentence.append(rng.choice(WORDS))
        if len(sentence) >= rng.randint(5, 14):
            out.append(" ".join(sentence).capitalize() + rng.choice([".", ".", "!", "?", "..."]))
            sentence = []
    if sentence:
        out.append(" ".join(sentence).capitalize() + ".")
    text = " ".join(out)
    if rng.random() < 0.25:
        text = "\u201c" + text + "\u201d"
    return text


def cjk_text(rng, chars):
    start = rng.randrange(len(CJK) - chars)
    return CJK[start:start + chars].lstrip("。、？")


def draw_room(path, size, rng):
    """A drawn interior: wall, floor, windows with frames and bright panes, ceiling lights,
    shelves and a sign: the shapes that a text-box detector must not take for boxes."""
    w, h = size
    img = np.zeros((h, w, 3), np.uint8)
    wall = np.array([rng.randint(60, 200) for _ in range(3)], np.uint8)
    img[:] = wall
    floor_y = int(h * rng.uniform(0.65, 0.8))
    img[floor_y:] = (wall * 0.5).astype(np.uint8)
    cv2.line(img, (0, floor_y), (w, floor_y), (40, 40, 40), 3)
    for _ in range(rng.randint(1, 3)):  # windows
        ww, wh = rng.randint(w // 8, w // 4), rng.randint(h // 5, h // 2)
        x, y = rng.randint(0, w - ww), rng.randint(h // 10, max(h // 10 + 1, floor_y - wh))
        sky = (rng.randint(180, 255), rng.randint(150, 240), rng.randint(100, 200))
        cv2.rectangle(img, (x, y), (x + ww, y + wh), sky, -1)
        frame = tuple(int(c) for c in np.array([rng.randint(180, 255)] * 3))
        cv2.rectangle(img, (x, y), (x + ww, y + wh), frame, rng.randint(4, 12))
        cv2.line(img, (x + ww // 2, y), (x + ww // 2, y + wh), frame, 5)
        if rng.random() < 0.5:
            cv2.line(img, (x, y + wh // 2), (x + ww, y + wh // 2), frame, 5)
    for _ in range(rng.randint(0, 4)):  # ceiling lights
        lx, lw = rng.randint(0, w), rng.randint(w // 20, w // 6)
        ly = rng.randint(0, h // 8)
        cv2.rectangle(img, (lx, ly), (lx + lw, ly + rng.randint(6, 20)), (245, 250, 255), -1)
        glow = img.copy()
        cv2.ellipse(glow, (lx + lw // 2, ly + 10), (lw, lw // 3), 0, 0, 360, (255, 255, 255), -1)
        img = cv2.addWeighted(img, 0.8, glow, 0.2, 0)
    if rng.random() < 0.6:  # a sign board
        sx, sy = rng.randint(0, w - w // 5), rng.randint(h // 10, h // 2)
        sw, sh = rng.randint(w // 10, w // 5), rng.randint(h // 20, h // 8)
        cv2.rectangle(img, (sx, sy), (sx + sw, sy + sh), (20, 20, 20), -1)
        cv2.rectangle(img, (sx, sy), (sx + sw, sy + sh), (200, 200, 200), 2)
        cv2.putText(img, rng.choice(["OPEN", "CAFE", "EXIT", "BAR 24h"]), (sx + 8, sy + sh - 8),
                    cv2.FONT_HERSHEY_SIMPLEX, sh / 50, (80, 200, 255), 2, cv2.LINE_AA)
    img = cv2.GaussianBlur(img, (3, 3), 0)
    noise = np.random.default_rng(rng.randint(0, 1 << 30)).normal(0, 4, img.shape)
    cv2.imwrite(path, np.clip(img + noise, 0, 255).astype(np.uint8))


def photo_backgrounds():
    """Photographs and pictures on this machine that scenes may show: the demo game's
    backgrounds and Debian's wallpaper packages, one file per wallpaper."""
    found = sorted(glob.glob("/usr/share/games/renpy/demo/game/images/bg *.jpg"))
    found += sorted(glob.glob("/usr/share/backgrounds/mate/nature/*.jpg"))
    found += sorted(f for f in glob.glob("/usr/share/backgrounds/*.*") if f.endswith((".jpg", ".png")))
    for d in sorted(glob.glob("/usr/share/wallpapers/*/contents/images")):
        files = sorted(glob.glob(d + "/1920x1080.*")) or sorted(glob.glob(d + "/*.*"))
        if files:
            found.append(files[0])
    return [f for f in found if os.path.getsize(f) > 50_000]


def split_backgrounds(files, heldout):
    """Every fourth picture is kept for the held-out looks, the others for training."""
    return [f for i, f in enumerate(files) if (i % 4 == 3) == heldout]


def make_plan(look_name, look, seed, duration, backgrounds, rooms, menus=0.3, cps=None):
    """The steps of one session of about `duration` seconds of dialogue, menus (after a share
    `menus` of the scenes) and bare scenes. `cps` types every line at that speed (0: instant);
    the texts and scenes stay those of the seed, so sessions that differ only in speed compare."""
    rng = random.Random(seed)
    cjk = look["script"] == "cjk"
    names = NAMES_CJK if cjk else NAMES_LATIN
    steps, t = [], 0.0
    box_w = look["box"]["rect"][2] - look["box"]["padding"][0] - look["box"]["padding"][2]
    per_line = box_w / (look["text"]["size"] * (1.0 if cjk else 0.5))

    def words_for(lines):
        chars = int(per_line * (lines - 0.35) * rng.uniform(0.85, 1.0))
        return chars if cjk else max(3, chars // 6)

    while t < duration:
        pics = rooms if rng.random() < 0.3 else backgrounds
        scene = {"kind": "scene", "background": rng.choice(pics), "sprites": []}
        for i in range(rng.choice([0, 1, 1, 2])):
            scene["sprites"].append({"image": rng.choice(SPRITES), "zoom": rng.uniform(0.9, 1.3),
                                     "x": [0.5, 0.3, 0.72][i if i else rng.randint(0, 2)]})
        steps.append(scene)
        pause = rng.uniform(0.8, 2.0)
        steps.append({"kind": "pause", "seconds": pause})
        t += pause
        desc = "desc" in look and rng.random() < 0.4
        if desc:
            text = cjk_text(rng, rng.randint(20, 48)) if cjk else latin_text(rng, rng.randint(12, 30))
            steps.append({"kind": "desc", "text": text})
        nvl = "nvl" in look and rng.random() < 0.5
        for _ in range(rng.randint(2, 5)):
            lines = rng.choice([1, 2, 2, 3, 3]) if not nvl else rng.choice([1, 2])
            amount = words_for(lines)
            text = cjk_text(rng, amount) if cjk else latin_text(rng, amount)
            drawn = rng.choice([0, 12, 20, 30, 30, 45, 60, 90]) if rng.random() > 0.1 else 0
            speed = drawn if cps is None else cps
            hold = rng.uniform(0.7, 2.2)
            who = rng.choice(names) if rng.random() < 0.75 else None
            steps.append({"kind": "say", "who": None if nvl else who, "text": text, "cps": speed,
                          "hold": hold, "nvl": bool(nvl)})
            chars = len(text)
            t += (chars / speed if speed else 0) + hold
        if nvl:
            steps.append({"kind": "nvl_clear"})
            steps.append({"kind": "window_hide"})
        if desc:
            steps.append({"kind": "desc_hide"})
        if rng.random() < menus:
            choices = [latin_text(rng, rng.randint(2, 6)).strip("\u201c\u201d") if not cjk
                       else cjk_text(rng, rng.randint(5, 12)) for _ in range(rng.randint(2, 4))]
            steps.append({"kind": "menu", "choices": choices})
            t += 2.5
    return {"title": f"tds-{look_name}", "size": look["size"], "steps": steps}
