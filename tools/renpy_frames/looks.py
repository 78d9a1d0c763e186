"""The recorded looks: each is a text-box style of a real visual-novel engine, with its box
pictures drawn here (nine-patch PNGs) and its positions given as the engine's own style values."""

import os

import cv2
import numpy as np

FONTS = {
    "sans": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "sans_bold": "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "serif": "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "serif_italic": "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Italic.ttf",
    "roboto": "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf",
    "roboto_medium": "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf",
    "nimbus_roman": "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf",
    "cjk_sans": "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "cjk_serif": "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc",
    "cjk_bold": "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
}


def box_png(path, size, fill, border=None, radius=0, gradient=0.0):
    """Draws a box picture: a BGRA fill (alpha 0..255) with an optional border (colour, width),
    rounded corners and a top-to-bottom brightness gradient."""
    w, h = size
    img = np.zeros((h, w, 4), np.uint8)
    mask = np.zeros((h, w), np.uint8)
    r = radius
    cv2.rectangle(mask, (r, 0), (w - 1 - r, h - 1), 255, -1)
    cv2.rectangle(mask, (0, r), (w - 1, h - 1 - r), 255, -1)
    if r:
        for cx, cy in ((r, r), (w - 1 - r, r), (r, h - 1 - r), (w - 1 - r, h - 1 - r)):
            cv2.circle(mask, (cx, cy), r, 255, -1, cv2.LINE_AA)
    color = np.array(fill[:3], np.float32)
    ramp = 1.0 + gradient * (0.5 - np.arange(h, dtype=np.float32) / max(1, h - 1))
    img[..., :3] = np.clip(color[None, None, :] * ramp[:, None, None], 0, 255).astype(np.uint8)
    img[..., 3] = (mask.astype(np.float32) * fill[3] / 255).astype(np.uint8)
    if border:
        bcolor, bw = border
        inner = np.zeros_like(mask)
        cv2.rectangle(inner, (bw + r, bw), (w - 1 - bw - r, h - 1 - bw), 255, -1)
        cv2.rectangle(inner, (bw, bw + r), (w - 1 - bw, h - 1 - bw - r), 255, -1)
        if r:
            for cx, cy in ((r + bw, r + bw), (w - 1 - r - bw, r + bw), (r + bw, h - 1 - r - bw),
                           (w - 1 - r - bw, h - 1 - r - bw)):
                cv2.circle(inner, (cx, cy), r, 255, -1, cv2.LINE_AA)
        ring = (mask > 0) & (inner == 0)
        img[ring, :3] = bcolor[:3]
        img[ring, 3] = bcolor[3]
    cv2.imwrite(path, img)


# Every look: its size, its script (latin or cjk), its parts. Boxes: rect [x, y, w, h] and
# padding [left, top, right, bottom] in screen pixels; pictures: fill BGRA, border, radius.
LOOKS = {
    "classic": dict(
        size=[1280, 720], script="latin",
        box=dict(rect=[0, 540, 1280, 180], padding=[240, 48, 240, 16],
                 picture=dict(fill=(60, 30, 20, 235), gradient=0.4)),
        text=dict(font="sans", size=26, color=(255, 255, 255, 255)),
        name=dict(pos=[220, 500], padding=[24, 6, 24, 6],
                  picture=dict(fill=(90, 50, 30, 245), radius=8)),
        name_text=dict(font="sans_bold", size=26, color=(180, 230, 255, 255)),
        quick_menu=dict(pos=[420, 694], size=14, color="#ffffffb0")),
    "glass": dict(
        size=[1280, 720], script="latin",
        box=dict(rect=[80, 500, 1120, 200], padding=[40, 36, 40, 20],
                 picture=dict(fill=(0, 0, 0, 140), radius=18)),
        text=dict(font="serif", size=27, color=(240, 240, 240, 255), shadow="#000000c0"),
        name=dict(pos=[110, 470], padding=[20, 6, 20, 6],
                  picture=dict(fill=(40, 40, 40, 200), radius=10)),
        name_text=dict(font="serif", size=24, color=(255, 220, 190, 255)),
        desc=dict(rect=[860, 40, 380, 220], padding=[22, 18, 22, 18], cps=40,
                  picture=dict(fill=(30, 20, 10, 170), border=((200, 200, 200, 220), 2), radius=6)),
        desc_text=dict(font="sans", size=20, color=(255, 255, 255, 255))),
    "paper": dict(
        size=[1280, 720], script="latin",
        box=dict(rect=[160, 470, 960, 220], padding=[48, 40, 48, 24],
                 picture=dict(fill=(215, 235, 245, 250), border=((60, 90, 120, 255), 4), radius=4)),
        text=dict(font="nimbus_roman", size=30, color=(40, 30, 30, 255)),
        name=dict(pos=[190, 440], padding=[18, 4, 18, 4],
                  picture=dict(fill=(60, 90, 120, 255), radius=4)),
        name_text=dict(font="nimbus_roman", size=26, color=(255, 255, 255, 255))),
    "outline": dict(
        size=[1024, 768], script="latin",
        box=dict(rect=[40, 560, 944, 190], padding=[30, 44, 30, 16],
                 picture=dict(fill=(120, 60, 90, 90), border=((255, 255, 255, 200), 3), radius=22)),
        text=dict(font="roboto_medium", size=25, color=(255, 255, 255, 255),
                  outline=(2, "#202020ff")),
        name=dict(pos=[70, 570], padding=[0, 0, 0, 0], picture=None),
        name_text=dict(font="roboto_medium", size=24, color=(120, 220, 255, 255),
                       outline=(2, "#202020ff")),
        quick_menu=dict(pos=[300, 748], size=13, color="#ffffffc0")),
    "ink_cjk": dict(
        size=[1280, 720], script="cjk",
        box=dict(rect=[100, 520, 1080, 180], padding=[40, 44, 40, 16],
                 picture=dict(fill=(25, 25, 25, 225), border=((100, 180, 220, 255), 2), radius=2)),
        text=dict(font="cjk_sans", size=28, color=(255, 255, 255, 255), line_spacing=6),
        name=dict(pos=[120, 500], padding=[20, 4, 20, 4],
                  picture=dict(fill=(100, 180, 220, 255), radius=0)),
        name_text=dict(font="cjk_bold", size=24, color=(20, 20, 20, 255)),
        desc=dict(rect=[40, 40, 420, 200], padding=[20, 16, 20, 16], cps=30,
                  picture=dict(fill=(240, 240, 240, 215), radius=10)),
        desc_text=dict(font="cjk_sans", size=20, color=(30, 30, 30, 255))),
    "nvl_night": dict(
        size=[1280, 720], script="latin",
        box=dict(rect=[0, 560, 1280, 160], padding=[200, 30, 200, 20],
                 picture=dict(fill=(80, 20, 10, 200), gradient=0.6)),
        text=dict(font="roboto", size=24, color=(230, 240, 255, 255)),
        name=dict(pos=[200, 520], padding=[16, 4, 16, 4],
                  picture=dict(fill=(80, 20, 10, 220), radius=6)),
        name_text=dict(font="roboto_medium", size=22, color=(255, 255, 255, 255)),
        nvl=dict(rect=[160, 40, 960, 640], padding=[60, 50, 60, 50], spacing=18,
                 picture=dict(fill=(20, 10, 5, 170), radius=12))),
    # held out: no training and no tuning on these two
    "slate": dict(
        size=[1280, 720], script="latin", heldout=True,
        box=dict(rect=[60, 510, 1160, 190], padding=[56, 50, 56, 20],
                 picture=dict(fill=(70, 65, 60, 165), border=((200, 190, 180, 180), 1), radius=12)),
        text=dict(font="sans", size=25, color=(250, 250, 250, 255), shadow="#00000090"),
        name=dict(pos=[90, 520], padding=[12, 2, 12, 2], picture=None),
        name_text=dict(font="serif_italic", size=25, color=(160, 220, 255, 255)),
        desc=dict(rect=[880, 60, 360, 180], padding=[20, 16, 20, 16], cps=35,
                  picture=dict(fill=(50, 50, 50, 190), radius=4)),
        desc_text=dict(font="serif", size=19, color=(235, 235, 235, 255)),
        quick_menu=dict(pos=[430, 702], size=14, color="#ffffffa0")),
    "sakura_cjk": dict(
        size=[1024, 768], script="cjk", heldout=True,
        box=dict(rect=[32, 560, 960, 188], padding=[36, 48, 36, 16],
                 picture=dict(fill=(200, 170, 250, 200), border=((140, 90, 200, 255), 3), radius=16)),
        text=dict(font="cjk_serif", size=27, color=(60, 30, 50, 255)),
        name=dict(pos=[52, 536], padding=[18, 4, 18, 4],
                  picture=dict(fill=(140, 90, 200, 255), radius=12)),
        name_text=dict(font="cjk_bold", size=23, color=(255, 255, 255, 255))),
}

TRAINING_LOOKS = [n for n, l in LOOKS.items() if not l.get("heldout")]
HELDOUT_LOOKS = [n for n, l in LOOKS.items() if l.get("heldout")]


def engine_look(name, images_dir, fonts_dir):
    """The look as the game's screens read it, with its pictures drawn into `images_dir` and
    font names relative to the game folder (fonts are linked into `fonts_dir` by the caller)."""
    src = LOOKS[name]
    out = {}
    for part in ("box", "name", "desc", "nvl"):
        if part not in src:
            continue
        spec = dict(src[part])
        picture = spec.pop("picture", None)
        out[part] = spec
        key = part + "_bg"
        if picture is None:
            continue
        # a name plate stretches to its name; the other parts have a fixed rectangle
        size = (160, 48) if part == "name" else tuple(spec["rect"][2:])
        file = f"{name}_{key}.png"
        box_png(f"{images_dir}/{file}", size, picture["fill"], picture.get("border"),
                picture.get("radius", 0), picture.get("gradient", 0.0))
        margin = max(4, picture.get("radius", 0) + (picture.get("border") or (0, 0))[1] + 2)
        out[key] = {"image": f"images/{file}", "margin": margin}
    for part in ("text", "name_text", "desc_text"):
        if part not in src:
            continue
        spec = dict(src[part])
        spec["font"] = font_name(spec["font"], fonts_dir)
        if isinstance(spec["color"], tuple):
            spec["color"] = "#%02x%02x%02x%02x" % spec["color"]
        out[part] = spec
    if "quick_menu" in src:
        out["quick_menu"] = src["quick_menu"]
    w, h = src["size"]
    out["choice"] = dict(top=int(h * 0.28), spacing=22, size=[int(w * 0.5), 52])
    out["choice_bg"] = {"image": f"images/{name}_choice.png", "margin": 10}
    box_fill = src["box"]["picture"]["fill"]
    box_png(f"{images_dir}/{name}_choice.png", (out["choice"]["size"][0], 52),
            (box_fill[0], box_fill[1], box_fill[2], 230), ((255, 255, 255, 200), 2), 8)
    out["choice_text"] = dict(out["text"])
    out["choice_text"]["size"] = max(18, out["text"]["size"] - 4)
    if src.get("script") == "cjk" or src["text"]["color"][0] > 128:
        out["choice_text"]["color"] = "#ffffffff"
    return out


def font_name(key, fonts_dir):
    """The game-relative name of a font, `0@fonts/x.ttc` for a collection's first face."""
    path = FONTS[key]
    base = os.path.basename(path)
    link = os.path.join(fonts_dir, base)
    if not os.path.exists(link):
        os.symlink(path, link)
    return ("0@" if base.endswith(".ttc") else "") + "fonts/" + base
