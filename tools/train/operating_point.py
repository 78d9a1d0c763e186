"""Panel detections at the confidence the service passes (0.4), as the tracker will see them:
panels found with their class, panels found a second time under the other panel class (the
service would report such a panel twice), panels found only under the wrong class, phantom panels
and missed panels; and, on the frames that show no panel at all, how many panels are predicted
there per 100 such frames (each one would become a false report).

  operating_point.py --model models/tarnuv5n.onnx --data DIR [DIR...]
"""

import argparse

import cv2
import numpy as np

from data import Dataset
from evaluate import DRAW_CONFIDENCE, detect
from metrics import iou_matrix
from model import NAMES

PANELS = (0, 1)


def count_frame(boxes, scores, classes, gt_boxes, gt_classes, counts):
    keep = (scores > DRAW_CONFIDENCE) & np.isin(classes, PANELS)
    boxes, classes = boxes[keep], classes[keep]
    truth = np.isin(gt_classes, PANELS)
    gt_boxes, gt_classes = gt_boxes[truth], gt_classes[truth]
    ious = iou_matrix(gt_boxes, boxes) if len(boxes) and len(gt_boxes) else np.zeros((len(gt_boxes), len(boxes)))
    for g, c in enumerate(gt_classes):
        same = ((ious[g] >= 0.5) & (classes == c)).any()
        other = ((ious[g] >= 0.5) & (classes != c)).any()
        counts["panels"] += 1
        counts["found"] += same
        counts["found twice"] += same and other
        counts["wrong class only"] += other and not same
        counts["missed"] += not same and not other
    phantoms = int((ious.max(0, initial=0) < 0.5).sum()) if len(boxes) else 0
    counts["phantom"] += phantoms
    if not len(gt_boxes):
        counts["frames without panels"] += 1
        counts["panels predicted there"] += phantoms


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--model", required=True)
    ap.add_argument("--data", required=True, nargs="+")
    args = ap.parse_args()
    net = cv2.dnn.readNetFromONNX(args.model)
    counts = dict.fromkeys(["panels", "found", "found twice", "wrong class only", "missed", "phantom",
                            "frames without panels", "panels predicted there"], 0)
    for folder in args.data:
        ds = Dataset(folder)
        for i in range(len(ds)):
            boxes, scores, classes = detect(net, ds, i)
            gt_classes, gt_boxes = ds.boxes(i)
            count_frame(boxes, scores, classes, gt_boxes, gt_classes, counts)
    print(f"panels at confidence {DRAW_CONFIDENCE} ({', '.join(NAMES[c] for c in PANELS)}): "
          + ", ".join(f"{k} {v}" for k, v in counts.items()))
    if counts["frames without panels"]:
        print(f"panels predicted per 100 frames without a panel: "
              f"{100 * counts['panels predicted there'] / counts['frames without panels']:.2f}")


if __name__ == "__main__":
    main()
