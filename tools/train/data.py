"""Datasets in the YOLO layout (DIR/images/*.png, DIR/labels/*.txt with "class cx cy w h",
normalised), loaded as the detector sees them: the frame squeezed to 480x480 by cv2.resize with its
default bilinear interpolation, RGB."""

import os

import cv2
import numpy as np
import torch

from model import IMGSZ


def read_labels(path):
    """[K, 5] float32 array of class, cx, cy, w, h (normalised); empty when the file is missing."""
    if not os.path.exists(path):
        return np.zeros((0, 5), np.float32)
    rows = [line.split() for line in open(path) if line.strip()]
    return np.array(rows, np.float32).reshape(-1, 5)


def to_model_image(frame_bgr):
    """The model's view of a BGR frame: 480x480, bilinear, RGB, uint8 HWC."""
    return cv2.cvtColor(cv2.resize(frame_bgr, (IMGSZ, IMGSZ)), cv2.COLOR_BGR2RGB)


class Dataset:
    """All images of a dataset folder, resized once and kept in memory (cached beside the data)."""

    def __init__(self, root, log=print):
        image_dir = os.path.join(root, "images")
        self.names = sorted(f for f in os.listdir(image_dir) if f.endswith((".png", ".jpg")))
        self.labels = [read_labels(os.path.join(root, "labels", os.path.splitext(f)[0] + ".txt")) for f in self.names]
        cache = os.path.join(root, f"cache_{IMGSZ}.npy")
        if os.path.exists(cache) and os.path.getmtime(cache) >= os.path.getmtime(image_dir):
            self.images = np.load(cache, mmap_mode="r")
            if len(self.images) != len(self.names):
                self.images = None
        else:
            self.images = None
        if self.images is None:
            log(f"resizing {len(self.names)} images of {root}")
            self.images = np.stack([to_model_image(cv2.imread(os.path.join(image_dir, f))) for f in self.names])
            np.save(cache, self.images)

    def __len__(self):
        return len(self.names)

    def frame_path(self, root, i):
        return os.path.join(root, "images", self.names[i])

    def boxes(self, i):
        """Ground truth of image i: classes [K] and corners [K, 4] in 480x480 pixels."""
        lab = self.labels[i]
        cx, cy, w, h = (lab[:, 1:] * IMGSZ).T
        return lab[:, 0].astype(np.int64), np.stack((cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2), 1)


class Concat:
    """Several datasets as one, in the order given."""

    def __init__(self, parts):
        self.parts = parts
        self.index = [(p, i) for p in parts for i in range(len(p))]
        self.images = _ConcatImages(self.index)

    def __len__(self):
        return len(self.index)

    def boxes(self, i):
        part, j = self.index[i]
        return part.boxes(j)


class _ConcatImages:
    def __init__(self, index):
        self.index = index

    def __getitem__(self, i):
        part, j = self.index[i]
        return part.images[j]

    def __len__(self):
        return len(self.index)


def open_datasets(roots, log=print):
    parts = [Dataset(r, log) for r in roots]
    return parts[0] if len(parts) == 1 else Concat(parts)


def augment(img, rng):
    """Photometric jitter only (geometry must stay the squeezed frame): gain, bias, channel order."""
    x = img.astype(np.float32)
    x = x * rng.uniform(0.75, 1.25) + rng.uniform(-25, 25)
    if rng.random() < 0.3:
        x = x[:, :, rng.permutation(3)]
    if rng.random() < 0.2:
        x = 255 - x
    return np.clip(x, 0, 255)


def batches(ds, batch_size, seed, epoch, train=True):
    """Deterministic batches: images [B,3,480,480] float 0..1, padded boxes [B,M,4], classes [B,M]
    (-1 = padding)."""
    rng = np.random.default_rng([seed, epoch])
    order = rng.permutation(len(ds)) if train else np.arange(len(ds))
    for start in range(0, len(order) - (batch_size - 1 if train else 0), batch_size):
        idx = order[start : start + batch_size]
        imgs = [augment(ds.images[i], rng) if train else ds.images[i].astype(np.float32) for i in idx]
        gts = [ds.boxes(i) for i in idx]
        m = max(1, max(len(c) for c, _ in gts))
        boxes = np.zeros((len(idx), m, 4), np.float32)
        classes = np.full((len(idx), m), -1, np.int64)
        for j, (c, b) in enumerate(gts):
            boxes[j, : len(c)] = b
            classes[j, : len(c)] = c
        x = torch.from_numpy(np.stack(imgs)).permute(0, 3, 1, 2).contiguous() / 255.0
        yield x, torch.from_numpy(boxes), torch.from_numpy(classes)
