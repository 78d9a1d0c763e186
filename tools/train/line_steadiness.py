"""How steadily an exported model measures text lines, on a real-engine recording whose frames
are labelled exactly (tools/renpy_frames: NAME.avi with NAME.frames.jsonl). The service settles a
dialogue box on its lines' areas, so what counts is how far the model's line area strays from the
true one:

- complete lines: the relative standard deviation of a line's area over the frames that show it
  complete (frame-to-frame jitter, which unsettles settled boxes);
- typing lines: the model's area over the true area of the typed part (a box that runs ahead of
  or lags behind the typing hides its growth);
- growth over the settling window: for lines that grow, the true growth over `--window` seconds
  (as the service measures it: relative to the newer area) against the model's; a true growth over
  5 % read as 5 % or less is the box noise that lets a box settle while it types.

Each true line is matched to the model's line box that overlaps it most (IoU >= 0.3; a short typed
part has small boxes), at the service's confidence (0.4) after NMS.

  line_steadiness.py --model models/tarnuv5n.onnx --recording /tmp/s/slate-cps30 [...] [--every 1]
"""

import argparse
import json

import cv2
import numpy as np

from data import to_model_image
from evaluate import infer
from metrics import decode_output, iou_matrix
from model import IMGSZ

CONFIDENCE = 0.4
LINE = 2
THRESHOLD = 0.05


def frames_of(prefix):
    with open(prefix + ".frames.jsonl") as f:
        return [json.loads(l) for l in f if l.strip()]


def size_of(prefix):
    with open(prefix + ".truth.jsonl") as f:
        return json.loads(f.readline())["size"]


def measure(net, prefix, every, window):
    frames = frames_of(prefix)
    w, h = size_of(prefix)
    sx, sy = IMGSZ / w, IMGSZ / h
    video = cv2.VideoCapture(prefix + ".avi", cv2.CAP_FFMPEG)
    fps = round(len(frames) / max(frames[-1]["t"] - frames[0]["t"], 1e-6))
    lag = max(1, round(window * fps))
    complete_areas = {}  # (panel text, line top) -> model areas while complete
    typing_ratios = []
    # per frame: {line key: (true area, model area or None)}
    per_frame = []
    instance, last_area = {}, {}  # a line's place holds a new line once its true area shrinks
    for j, f in enumerate(frames):
        ok, frame = video.read()
        if not ok:
            break
        if j % every or not f["certain"]:
            per_frame.append(None)
            continue
        lines = [o["box"] for o in f["objects"] if o["class"] == "line"]
        boxes, scores, classes = decode_output(infer(net, to_model_image(frame)), conf=0.001, nms=0.7)
        keep = (scores > CONFIDENCE) & (classes == LINE)
        found = boxes[keep]
        truth = np.array([[x * sx, y * sy, (x + bw) * sx, (y + bh) * sy] for x, y, bw, bh in lines]).reshape(-1, 4)
        ious = iou_matrix(truth, found) if len(found) and len(truth) else np.zeros((len(truth), 0))
        seen = {}
        for k, (x, y, bw, bh) in enumerate(lines):
            place = (round(x), round(y))  # a line's start stays where it is while it types
            true_area = bw * bh * sx * sy
            if true_area < last_area.get(place, 0) * 0.99:
                instance[place] = instance.get(place, 0) + 1
            last_area[place] = true_area
            key = (place, instance.get(place, 0))
            model_area = None
            if ious.shape[1] and ious[k].max() >= 0.3:
                b = found[ious[k].argmax()]
                model_area = float((b[2] - b[0]) * (b[3] - b[1]))
            seen[key] = (true_area, model_area)
        per_frame.append(seen)
    # complete lines: a line's true area at its largest, over frames where it has that area
    largest = {}
    for seen in per_frame:
        for key, (a, _) in (seen or {}).items():
            largest[key] = max(largest.get(key, 0), a)
    for seen in per_frame:
        for key, (a, m) in (seen or {}).items():
            if m is None:
                continue
            if a >= largest[key] - 1e-6:
                complete_areas.setdefault(key, []).append(m)
            else:
                typing_ratios.append(m / a)
    jitters = [np.std(v) / np.mean(v) for v in complete_areas.values() if len(v) >= 5]
    # growth over the window, for lines typing at its newer end
    hidden = grown = 0
    errors = []
    for j in range(lag, len(per_frame)):
        now, before = per_frame[j], per_frame[j - lag]
        if not now or not before:
            continue
        for key, (a, m) in now.items():
            if key not in before or m is None or before[key][1] is None:
                continue
            true_growth = abs(a - before[key][0]) / a
            model_growth = abs(m - before[key][1]) / m
            if true_growth > THRESHOLD:
                grown += 1
                hidden += model_growth <= THRESHOLD
                errors.append(model_growth - true_growth)
    return {
        "complete_lines": len(jitters),
        "jitter_median": float(np.median(jitters)) if jitters else None,
        "jitter_p90": float(np.percentile(jitters, 90)) if jitters else None,
        "typing_samples": len(typing_ratios),
        "typing_area_ratio_median": float(np.median(typing_ratios)) if typing_ratios else None,
        "typing_area_ratio_sd": float(np.std(typing_ratios)) if typing_ratios else None,
        "growing_windows": grown,
        "growth_hidden": hidden / grown if grown else None,
        "growth_error_median_abs": float(np.median(np.abs(errors))) if errors else None,
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--model", required=True)
    ap.add_argument("--recording", required=True, nargs="+", help="path prefixes of labelled recordings")
    ap.add_argument("--every", type=int, default=1, help="look at one frame in this many")
    ap.add_argument("--window", type=float, default=0.4, help="seconds over which growth is compared")
    ap.add_argument("--json", help="write the figures here")
    args = ap.parse_args()
    cv2.setNumThreads(2)
    net = cv2.dnn.readNetFromONNX(args.model)
    results = {}
    for prefix in args.recording:
        r = measure(net, prefix, args.every, args.window)
        results[prefix.rsplit("/", 1)[-1]] = r
        fmt = lambda v: "-" if v is None else f"{v:.4f}"
        print(f"{prefix.rsplit('/', 1)[-1]}: complete lines {r['complete_lines']}, jitter median "
              f"{fmt(r['jitter_median'])} p90 {fmt(r['jitter_p90'])}; typing area ratio median "
              f"{fmt(r['typing_area_ratio_median'])} sd {fmt(r['typing_area_ratio_sd'])} "
              f"({r['typing_samples']}); growth > 5 % read as <= 5 %: {fmt(r['growth_hidden'])} of "
              f"{r['growing_windows']}, error median {fmt(r['growth_error_median_abs'])}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
