"""Post-processing as the runtime does it (class-wise NMS) and COCO-style average precision."""

import cv2
import numpy as np

IOU_THRESHOLDS = np.linspace(0.5, 0.95, 10)


def decode_output(output, conf=0.001, nms=0.7, max_det=300, max_nms=30000):
    """output [4 + C, N] (cx, cy, w, h, class scores) -> boxes xyxy [K,4], scores [K], classes [K]:
    best class per box, score above conf, class-wise NMS, at most max_det by score."""
    boxes_cxcywh = output[:4].T
    cls_scores = output[4:].T
    classes = cls_scores.argmax(1)
    scores = cls_scores.max(1)
    keep = np.flatnonzero(scores > conf)
    keep = keep[np.argsort(-scores[keep], kind="stable")[:max_nms]]
    boxes_cxcywh, classes, scores = boxes_cxcywh[keep], classes[keep], scores[keep]
    xyxy = np.concatenate((boxes_cxcywh[:, :2] - boxes_cxcywh[:, 2:] / 2, boxes_cxcywh[:, :2] + boxes_cxcywh[:, 2:] / 2), 1)
    kept = []
    for c in np.unique(classes):
        idx = np.flatnonzero(classes == c)
        xywh = [[float(b[0]), float(b[1]), float(b[2] - b[0]), float(b[3] - b[1])] for b in xyxy[idx]]
        sel = cv2.dnn.NMSBoxes(xywh, scores[idx].astype(float).tolist(), conf, nms)
        kept.extend(idx[np.array(sel, np.int64).reshape(-1)])
    kept = np.array(kept, np.int64)
    kept = kept[np.argsort(-scores[kept], kind="stable")][:max_det]
    return xyxy[kept], scores[kept], classes[kept]


def iou_matrix(a, b):
    lt = np.maximum(a[:, None, :2], b[None, :, :2])
    rb = np.minimum(a[:, None, 2:], b[None, :, 2:])
    inter = np.clip(rb - lt, 0, None).prod(-1)
    area_a = (a[:, 2:] - a[:, :2]).prod(-1)
    area_b = (b[:, 2:] - b[:, :2]).prod(-1)
    return inter / (area_a[:, None] + area_b[None, :] - inter + 1e-9)


class APAccumulator:
    """Collects detections and ground truth image by image; `result` gives AP per class at IoU
    0.5 and averaged over 0.5:0.95."""

    def __init__(self, num_classes):
        self.num_classes = num_classes
        self.records = []  # (class, score, tp flags per threshold)
        self.gt_count = np.zeros(num_classes, np.int64)

    def add(self, det_boxes, det_scores, det_classes, gt_boxes, gt_classes):
        for c in range(self.num_classes):
            d = np.flatnonzero(det_classes == c)
            d = d[np.argsort(-det_scores[d], kind="stable")]
            g = np.flatnonzero(gt_classes == c)
            self.gt_count[c] += len(g)
            ious = iou_matrix(det_boxes[d], gt_boxes[g]) if len(d) and len(g) else np.zeros((len(d), len(g)))
            tps = np.zeros((len(d), len(IOU_THRESHOLDS)), bool)
            best = ious.max(1) if len(g) else np.zeros(len(d))
            for t, thr in enumerate(IOU_THRESHOLDS):
                taken = np.zeros(len(g), bool)
                for i in np.flatnonzero(best >= thr):  # the others match nothing
                    cand = np.where(taken, -1.0, ious[i])
                    j = int(cand.argmax())
                    if cand[j] >= thr:
                        taken[j] = True
                        tps[i, t] = True
            for i in range(len(d)):
                self.records.append((c, float(det_scores[d[i]]), tps[i]))

    def result(self):
        """{class: (AP@0.5, AP@0.5:0.95)}."""
        out = {}
        for c in range(self.num_classes):
            recs = sorted((r for r in self.records if r[0] == c), key=lambda r: -r[1])
            n_gt = self.gt_count[c]
            if n_gt == 0:
                out[c] = (float("nan"), float("nan"))
                continue
            tp = np.array([r[2] for r in recs], np.float64).reshape(-1, len(IOU_THRESHOLDS))
            aps = [average_precision(tp[:, t], n_gt) for t in range(len(IOU_THRESHOLDS))]
            out[c] = (aps[0], float(np.mean(aps)))
        return out


def average_precision(tp, n_gt):
    """101-point interpolated AP (COCO) from the true-positive flags sorted by score."""
    if len(tp) == 0:
        return 0.0
    ctp = np.cumsum(tp)
    recall = ctp / n_gt
    precision = ctp / np.arange(1, len(tp) + 1)
    precision = np.maximum.accumulate(precision[::-1])[::-1]
    ap = 0.0
    for r in np.linspace(0, 1, 101):
        i = np.searchsorted(recall, r, side="left")
        ap += precision[i] if i < len(precision) else 0.0
    return ap / 101
