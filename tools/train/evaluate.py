"""Evaluates an exported model as the service runs it: OpenCV DNN on the frame squeezed to 480x480
(BGR to RGB, 0..1), class-wise NMS at IoU 0.7, confidence 0.001. Prints AP@0.5 and AP@0.5:0.95
per class, the inference time per frame, and draws a few frames with their detections.

  evaluate.py --model models/tarnuv5n.onnx --data DIR [DIR...] [--draw N --draw-dir docs/images]
              [--json FILE]
With several folders, each is reported on its own and then all of them together.
"""

import argparse
import json
import os
import time

import cv2
import numpy as np

from data import Dataset
from metrics import APAccumulator, decode_output
from model import IMGSZ, NAMES

COLOURS = {0: (40, 200, 40), 1: (230, 140, 20), 2: (30, 60, 240)}  # BGR
DRAW_CONFIDENCE = 0.4  # what the service passes to the runtime


def infer(net, image_rgb):
    blob = image_rgb.astype(np.float32).transpose(2, 0, 1)[None] / 255.0
    net.setInput(blob)
    return net.forward()[0]


def detect(net, ds, i):
    """Detections of image i of `ds` as the service gets them before its confidence threshold:
    corner boxes in 480x480 pixels, scores and classes."""
    return decode_output(infer(net, np.asarray(ds.images[i])), conf=0.001, nms=0.7)


def draw(frame, boxes, scores, classes):
    h, w = frame.shape[:2]
    sx, sy = w / IMGSZ, h / IMGSZ
    out = frame.copy()
    for b, s, c in zip(boxes, scores, classes):
        if s <= DRAW_CONFIDENCE:
            continue
        p1 = (int(b[0] * sx), int(b[1] * sy))
        p2 = (int(b[2] * sx), int(b[3] * sy))
        cv2.rectangle(out, p1, p2, COLOURS[int(c)], 2)
        cv2.putText(out, f"{NAMES[int(c)]} {s:.2f}", (p1[0] + 2, max(12, p1[1] - 4)), cv2.FONT_HERSHEY_SIMPLEX, 0.5,
                    COLOURS[int(c)], 1, cv2.LINE_AA)
    return cv2.resize(out, (w // 2, h // 2), interpolation=cv2.INTER_AREA)


def report(title, frames, acc):
    res = acc.result()
    print(f"{title}: " + (f"{frames} frames, " if frames else "") + "ground truth "
          + ", ".join(f"{NAMES[c]} {n}" for c, n in enumerate(acc.gt_count)))
    print(f"  {'class':<10} {'mAP@0.5':>8} {'mAP@0.5:0.95':>13}")
    for c, (a50, a) in res.items():
        print(f"  {NAMES[c]:<10} {a50:8.4f} {a:13.4f}")
    return {NAMES[c]: {"map50": a50, "map50_95": a} for c, (a50, a) in res.items()}


def benchmark(net, image_rgb, threads, runs=100):
    """Median wall-clock and mean process CPU milliseconds per inference (the CPU time shows what
    a frame costs when other work shares the cores)."""
    cv2.setNumThreads(threads)
    for _ in range(10):
        infer(net, image_rgb)
    times = []
    cpu_start = time.process_time()
    for _ in range(runs):
        t = time.perf_counter()
        infer(net, image_rgb)
        times.append((time.perf_counter() - t) * 1000)
    return float(np.median(times)), (time.process_time() - cpu_start) * 1000 / runs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--model", required=True)
    ap.add_argument("--data", required=True, nargs="+")
    ap.add_argument("--draw", type=int, default=0, help="frames to draw from each folder")
    ap.add_argument("--draw-dir", default="docs/images")
    ap.add_argument("--draw-name", default="heldout", help="drawn frames are NAME_1.png, NAME_2.png, ...")
    ap.add_argument("--json")
    ap.add_argument("--threads", type=int, default=2)
    args = ap.parse_args()

    cv2.setNumThreads(args.threads)
    net = cv2.dnn.readNetFromONNX(args.model)
    total = APAccumulator(len(NAMES))
    drawn, results, frames = [], {}, 0
    for folder in args.data:
        ds = Dataset(folder)
        acc = APAccumulator(len(NAMES))
        draw_at = set(np.linspace(0, len(ds) - 1, args.draw).astype(int).tolist()) if args.draw else set()
        for i in range(len(ds)):
            boxes, scores, classes = detect(net, ds, i)
            gt_classes, gt_boxes = ds.boxes(i)
            acc.add(boxes, scores, classes, gt_boxes, gt_classes)
            total.add(boxes, scores, classes, gt_boxes, gt_classes)
            if i in draw_at:
                os.makedirs(args.draw_dir, exist_ok=True)
                path = os.path.join(args.draw_dir, f"{args.draw_name}_{len(drawn) + 1}.png")
                cv2.imwrite(path, draw(cv2.imread(ds.frame_path(folder, i)), boxes, scores, classes),
                            [cv2.IMWRITE_PNG_COMPRESSION, 9])
                drawn.append(path)
        results[folder] = report(folder, len(ds), acc)
        frames += len(ds)
    if len(args.data) > 1:
        results["all"] = report("all folders", frames, total)
    sample = np.asarray(Dataset(args.data[0]).images[0])
    timing = {t: benchmark(net, sample, t) for t in sorted({1, args.threads})}
    load = open("/proc/loadavg").read().split()[0] if os.path.exists("/proc/loadavg") else "?"
    for t, (wall, cpu) in timing.items():
        print(f"OpenCV DNN inference, 480x480, {t} thread(s): median {wall:.2f} ms wall clock, "
              f"{cpu:.2f} ms CPU time (load average {load})")
    size = os.path.getsize(args.model)
    print(f"model file {args.model}: {size / 1e6:.2f} MB")
    for p in drawn:
        print(f"drew {p}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"ap": results, "ms": {str(t): {"wall": v[0], "cpu": v[1]} for t, v in timing.items()}, "bytes": size}, f, indent=2)


if __name__ == "__main__":
    main()
