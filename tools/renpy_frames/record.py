#!/usr/bin/python3
"""Records sessions of a real visual-novel engine (Debian's Ren'Py) playing the project's own
scripts under Xvfb: the screen as a lossless video (ffmpeg's x11grab, frame times from the X
clock) and the engine's own report of where its boxes, buttons and text glyphs are.

    record.py --look NAME --seed N --duration S --out DIR/NAME

writes NAME.mkv (the capture), NAME.report.jsonl (the engine's report) and NAME.plan.json.
`label.py` turns them into per-frame labels, a truth track and an MJPG replay for the stand-in.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

import cv2
import numpy as np

import looks
import plan as plans

HERE = os.path.dirname(os.path.abspath(__file__))
ENGINE_SRC = "/usr/share/games/renpy"


def patched_engine(work):
    """A copy of Debian's Ren'Py 8.0.3 that starts under Python 3.11: its screen-language
    compiler gives some nodes an end line before their start line, which Python 3.11 refuses
    ("AST node line range ... is not valid"); the copy clamps them."""
    engine = os.path.join(work, "engine")
    marker = os.path.join(engine, ".patched")
    if os.path.exists(marker):
        return engine
    shutil.rmtree(engine, ignore_errors=True)
    shutil.copytree(ENGINE_SRC, engine, symlinks=True, ignore=shutil.ignore_patterns("demo", "launcher"))
    path = os.path.join(engine, "renpy/sl2/slast.py")
    source = open(path).read()
    old = "    ast.fix_missing_locations(expr)\n"
    new = old + ("    for n in ast.walk(expr):\n"
                 "        if getattr(n, 'end_lineno', None) is not None and n.end_lineno < n.lineno:\n"
                 "            n.end_lineno = n.lineno\n")
    if source.count(old) != 1:
        sys.exit("record: unexpected renpy/sl2/slast.py, cannot patch it")
    open(path, "w").write(source.replace(old, new))
    open(marker, "w").close()
    return engine


def make_game(work, look_name, seed, duration, menus, cps=None, ctc=None):
    """The game folder for one session: the project's scripts, the look's pictures and fonts,
    the backgrounds it may show and the plan; `ctc` (animation, position) adds a
    click-to-continue indicator."""
    look = looks.LOOKS[look_name]
    game_root = os.path.join(work, f"game-{look_name}-{seed}")
    shutil.rmtree(game_root, ignore_errors=True)
    game = os.path.join(game_root, "game")
    for sub in ("images/bg", "images/rooms", "images/sprites", "fonts"):
        os.makedirs(os.path.join(game, sub))
    for f in ("options.rpy", "screens.rpy", "script.rpy", "reporter.rpy"):
        shutil.copy(os.path.join(HERE, "game", f), game)
    photos = plans.split_backgrounds(plans.photo_backgrounds(), bool(look.get("heldout")))
    backgrounds = []
    for i, f in enumerate(photos):
        name = f"images/bg/{i:03d}.jpg"
        shutil.copy(fitted_picture(work, f, look["size"]), os.path.join(game, name))
        backgrounds.append(name)
    rng = plans.random.Random(seed * 7919 + 1)
    rooms = []
    for i in range(6):
        name = f"images/rooms/{i}.png"
        plans.draw_room(os.path.join(game, name), look["size"], rng)
        rooms.append(name)
    for s in plans.SPRITES:
        os.symlink(f"{ENGINE_SRC}/demo/game/images/{s}", os.path.join(game, "images/sprites", s))
    engine_look = looks.engine_look(look_name, os.path.join(game, "images"), os.path.join(game, "fonts"))
    the_plan = plans.make_plan(look_name, look, seed, duration, backgrounds, rooms, menus, cps)
    for step in the_plan["steps"]:
        for sprite in step.get("sprites", []):
            sprite["image"] = "images/sprites/" + sprite["image"]
    the_plan["look"] = engine_look
    if ctc:
        the_plan["ctc"] = ctc_indicator(look, os.path.join(game, "images", "ctc.png"), *ctc)
    with open(os.path.join(game_root, "plan.json"), "w") as f:
        json.dump(the_plan, f, ensure_ascii=False, indent=1)
    return game_root


def ctc_indicator(look, path, animation, position):
    """Draws the look's click-to-continue triangle (its text colour, a dark rim) into `path`;
    the plan's entry for it. "nestled" puts it after the text's last glyph, "fixed" in the box's
    lower right corner, inside its padding."""
    side = max(12, look["text"]["size"] * 3 // 5)
    img = np.zeros((side, side, 4), np.uint8)
    corners = np.array([[1, 2], [side - 2, 2], [side // 2, side - 2]], np.int32)
    b, g, r, a = look["text"]["color"]
    cv2.fillConvexPoly(img, corners, (40, 40, 40, 255), cv2.LINE_AA)
    cv2.fillConvexPoly(img, corners + [[0, 0], [0, 0], [0, -2]], (b, g, r, a), cv2.LINE_AA)
    cv2.imwrite(path, img)
    x, y, w, h = look["box"]["rect"]
    pad = look["box"]["padding"]
    pos = [x + w - pad[2] - side, y + h - pad[3] - side]
    return {"animation": animation, "position": position, "pos": pos}


def fitted_picture(work, path, size):
    """`path` scaled and cut to cover the screen, as a JPEG (cached in the work folder): the
    engine then never meets a picture beyond its largest texture."""
    w, h = size
    cache = os.path.join(work, "pictures", f"{w}x{h}")
    os.makedirs(cache, exist_ok=True)
    out = os.path.join(cache, path.strip("/").replace("/", "_") + ".jpg")
    if not os.path.exists(out):
        img = cv2.imread(path, cv2.IMREAD_COLOR)
        scale = max(w / img.shape[1], h / img.shape[0])
        img = cv2.resize(img, (round(img.shape[1] * scale), round(img.shape[0] * scale)), interpolation=cv2.INTER_AREA)
        y, x = (img.shape[0] - h) // 2, (img.shape[1] - w) // 2
        cv2.imwrite(out, img[y:y + h, x:x + w], [cv2.IMWRITE_JPEG_QUALITY, 92])
    return out


class Display:
    """Xvfb with openbox on a free display number, for as long as the `with` lasts."""

    def __init__(self, size):
        self.size = size
        self.procs = []

    def __enter__(self):
        for number in range(91, 140):
            if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
                break
        self.name = f":{number}"
        w, h = self.size
        self.procs.append(subprocess.Popen(["Xvfb", self.name, "-screen", "0", f"{w}x{h}x24", "-nolisten", "tcp"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                break
            time.sleep(0.05)
        self.env = dict(os.environ, DISPLAY=self.name)
        self.procs.append(subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))
        return self

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


def read_report(path, offset):
    """New whole lines of the engine's report from byte `offset`."""
    if not os.path.exists(path):
        return [], offset
    with open(path, "rb") as f:
        f.seek(offset)
        data = f.read()
    end = data.rfind(b"\n") + 1
    return [json.loads(l) for l in data[:end].splitlines() if l.strip()], offset + end


def record(look_name, seed, duration, out, fps, work, menus, cps=None, ctc=None):
    engine = patched_engine(work)
    game_root = make_game(work, look_name, seed, duration, menus, cps, ctc)
    size = looks.LOOKS[look_name]["size"]
    report = out + ".report.jsonl"
    capture = out + ".mkv"
    for f in (report, capture):
        if os.path.exists(f):
            os.remove(f)
    shutil.copy(os.path.join(game_root, "plan.json"), out + ".plan.json")
    with Display(size) as display:
        env = dict(display.env, TDS_PLAN=os.path.join(game_root, "plan.json"), TDS_REPORT=report,
                   SDL_AUDIODRIVER="dummy", RENPY_LESS_UPDATES="0")
        grab = subprocess.Popen(
            ["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-draw_mouse", "0", "-framerate", str(fps),
             "-video_size", f"{size[0]}x{size[1]}", "-i", f"{display.name}.0+0,0", "-copyts",
             "-c:v", "libx264rgb", "-qp", "0", "-preset", "ultrafast", capture], env=display.env, stdin=subprocess.PIPE)
        game = subprocess.Popen(["/usr/bin/python3", os.path.join(engine, "renpy.py"), game_root],
                                env=env, stdout=subprocess.DEVNULL, stderr=open(out + ".engine.log", "w"))
        offset, menus_done, deadline = 0, 0, time.time() + duration * 3 + 120
        try:
            while game.poll() is None:
                if time.time() > deadline:
                    raise RuntimeError("the game did not end in time")
                if os.path.exists(os.path.join(game_root, "traceback.txt")):
                    raise RuntimeError(f"the game failed: see {game_root}/traceback.txt")
                lines, offset = read_report(report, offset)
                for line in lines:
                    choices = [o for o in line["objects"] if o["role"] == "choice"]
                    if choices:
                        time.sleep(1.2)  # a player reads the menu, then clicks a choice
                        x, y, w, h = choices[(seed + menus_done) % len(choices)]["rect"]
                        subprocess.run(["xdotool", "mousemove", str(int(x + w / 2)), str(int(y + h / 2)),
                                        "click", "1"], env=display.env, check=False)
                        subprocess.run(["xdotool", "mousemove", str(size[0] - 1), str(size[1] - 1)],
                                       env=display.env, check=False)
                        menus_done += 1
                        break
                time.sleep(0.1)
        finally:
            if game.poll() is None:
                game.kill()
            grab.communicate(b"q", timeout=30)
    if game.returncode != 0:
        raise RuntimeError(f"the engine stopped with {game.returncode}: see {out}.engine.log")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--look", required=True, choices=sorted(looks.LOOKS))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--duration", type=float, default=60, help="seconds of dialogue to plan")
    parser.add_argument("--fps", type=int, default=10)
    parser.add_argument("--menus", type=float, default=0.3, help="share of scenes that end in a choice menu")
    parser.add_argument("--cps", type=int, help="type every line at this speed, characters a second "
                        "(0: instant); by default each line draws its own, 12 to 90 or instant")
    parser.add_argument("--ctc", metavar="ANIMATION:POSITION",
                        help="a click-to-continue indicator once a line is typed: blink or bob, "
                        "nestled (after the text) or fixed (the box's lower right), e.g. blink:nestled")
    parser.add_argument("--out", required=True, help="path prefix of the files written")
    parser.add_argument("--work", default=os.environ.get("RENPY_WORK", "/tmp/tds-renpy"))
    args = parser.parse_args()
    ctc = tuple(args.ctc.split(":")) if args.ctc else None
    if ctc and (len(ctc) != 2 or ctc[0] not in ("blink", "bob") or ctc[1] not in ("nestled", "fixed")):
        parser.error("--ctc is blink or bob, a colon, and nestled or fixed")
    os.makedirs(args.work, exist_ok=True)
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    record(args.look, args.seed, args.duration, args.out, args.fps, args.work, args.menus, args.cps, ctc)


if __name__ == "__main__":
    main()
