"""Background-only frames, with empty labels: photographs from Debian's wallpaper packages and the
visual-novel demo (the pictures the training looks may show), cut at random places and scales,
and drawn rooms with windows, ceiling lights and signs. None shows a text box, so every panel a
model puts there is a false one.

  negatives.py --out DIR --count N --seed S
"""

import argparse
import os
import random
import sys

import cv2

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "renpy_frames"))
import plan  # noqa: E402  (the recorder's pictures and drawn rooms)

SIZE = (1280, 720)


def photo_cut(path, rng):
    img = cv2.imread(path, cv2.IMREAD_COLOR)
    w, h = SIZE
    scale = max(w / img.shape[1], h / img.shape[0]) * rng.uniform(1.0, 1.8)
    img = cv2.resize(img, (round(img.shape[1] * scale), round(img.shape[0] * scale)), interpolation=cv2.INTER_AREA)
    y, x = rng.randint(0, img.shape[0] - h), rng.randint(0, img.shape[1] - w)
    return img[y:y + h, x:x + w]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--seed", type=int, default=5)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    photos = plan.split_backgrounds(plan.photo_backgrounds(), heldout=False)
    os.makedirs(os.path.join(args.out, "images"), exist_ok=True)
    os.makedirs(os.path.join(args.out, "labels"), exist_ok=True)
    for i in range(args.count):
        image = os.path.join(args.out, "images", f"neg_{i:05d}.jpg")
        if rng.random() < 0.6:
            cv2.imwrite(image, photo_cut(rng.choice(photos), rng), [cv2.IMWRITE_JPEG_QUALITY, 92])
        else:
            plan.draw_room(image, SIZE, rng)
        open(os.path.join(args.out, "labels", f"neg_{i:05d}.txt"), "w").close()
    print(f"{args.count} background-only frames in {args.out}")


if __name__ == "__main__":
    main()
