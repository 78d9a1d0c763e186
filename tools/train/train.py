"""Trains the detector on a rendered dataset. Seeded and deterministic: same data, same seed,
same weights (on the same machine and thread count).

  train.py --train DIR [DIR...] --val DIR --out DIR [--epochs N] [--batch B] [--seed S] [--init CKPT]
"""

import argparse
import copy
import math
import os
import time

import numpy as np
import torch

from data import batches, open_datasets
from loss import detection_loss
from metrics import APAccumulator, decode_output
from model import (NAMES, STRIDES, Detector, anchor_points, count_parameters, flatten_outputs,
                   folded_detector_from_onnx, fuse_conv_bn)


class EMA:
    """Exponential moving average of the weights, used for validation and export."""

    def __init__(self, model, decay=0.9995, ramp=1000):
        self.model = copy.deepcopy(model).eval()
        self.decay, self.ramp, self.updates = decay, ramp, 0
        for p in self.model.parameters():
            p.requires_grad_(False)

    @torch.no_grad()
    def update(self, model):
        self.updates += 1
        d = self.decay * (1 - math.exp(-self.updates / self.ramp))
        src = model.state_dict()
        for k, v in self.model.state_dict().items():
            if v.dtype.is_floating_point:
                v.mul_(d).add_(src[k].detach(), alpha=1 - d)
            else:
                v.copy_(src[k])


@torch.no_grad()
def predict(model, x):
    """[B, 4 + C, N] as the exported graph gives it: cx, cy, w, h, class scores."""
    points, _ = anchor_points()
    dist, logits = flatten_outputs(model(x))
    p = points.unsqueeze(0)
    x1y1, x2y2 = p - dist[..., :2], p + dist[..., 2:]
    out = torch.cat(((x1y1 + x2y2) / 2, x2y2 - x1y1, logits.sigmoid()), -1)
    return out.permute(0, 2, 1)


def validate(model, ds, batch=16):
    acc = APAccumulator(len(NAMES))
    model.eval()
    i = 0
    for x, _, _ in batches(ds, batch, 0, 0, train=False):
        for out in predict(model, x).numpy():
            boxes, scores, classes = decode_output(out, conf=0.01, max_nms=1000)
            gt_classes, gt_boxes = ds.boxes(i)
            acc.add(boxes, scores, classes, gt_boxes, gt_classes)
            i += 1
    return acc.result()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--train", required=True, nargs="+", help="one or more dataset folders")
    ap.add_argument("--val", required=True, nargs="+", help="one or more dataset folders")
    ap.add_argument("--out", required=True)
    ap.add_argument("--epochs", type=int, default=30)
    ap.add_argument("--batch", type=int, default=16)
    ap.add_argument("--lr", type=float, default=3e-3)
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--val-every", type=int, default=2)
    ap.add_argument("--init", help="start from the weights of this checkpoint (a second, calmer stage)")
    ap.add_argument("--init-onnx", help="start from an exported model (its batch norms stay folded)")
    ap.add_argument("--box-gain", type=float, default=5.0, help="weight of the box loss against the class loss")
    ap.add_argument("--warmup", type=int, default=300, help="warm-up steps (at most a tenth of the run)")
    args = ap.parse_args()

    os.makedirs(args.out, exist_ok=True)
    log_file = open(os.path.join(args.out, "train.log"), "a")

    def log(msg):
        line = f"{time.strftime('%H:%M:%S')} {msg}"
        print(line, flush=True)
        log_file.write(line + "\n")
        log_file.flush()

    torch.manual_seed(args.seed)
    np.random.seed(args.seed)
    torch.set_num_threads(args.threads)
    torch.use_deterministic_algorithms(True)

    train_ds, val_ds = open_datasets(args.train, log), open_datasets(args.val, log)
    model = folded_detector_from_onnx(args.init_onnx) if args.init_onnx else Detector()
    if args.init:
        checkpoint = torch.load(args.init, map_location="cpu")
        if checkpoint.get("folded"):
            model = fuse_conv_bn(model)
        model.load_state_dict(checkpoint["model"])
    log(f"parameters {count_parameters(model)}, train {len(train_ds)} images, val {len(val_ds)} images, "
        f"strides {STRIDES}, seed {args.seed}, lr {args.lr}, epochs {args.epochs}, box gain {args.box_gain}"
        + (f", from {args.init or args.init_onnx}" if args.init or args.init_onnx else ""))
    decay, no_decay = [], []
    for name, p in model.named_parameters():
        (decay if p.ndim == 4 else no_decay).append(p)
    opt = torch.optim.AdamW([{"params": decay, "weight_decay": 5e-4}, {"params": no_decay, "weight_decay": 0.0}],
                            lr=args.lr, betas=(0.9, 0.999))
    steps_per_epoch = len(train_ds) // args.batch
    total = steps_per_epoch * args.epochs
    warmup = min(args.warmup, total // 10)
    points, point_strides = anchor_points()
    ema = EMA(model)
    best, step, start = -1.0, 0, time.time()
    sums = np.zeros(3)
    for epoch in range(args.epochs):
        model.train()
        for x, gt_boxes, gt_classes in batches(train_ds, args.batch, args.seed, epoch):
            lr = args.lr * (step / warmup if step < warmup else 0.5 * (1 + math.cos(math.pi * (step - warmup) / (total - warmup))) * 0.95 + 0.05)
            for g in opt.param_groups:
                g["lr"] = lr
            dist, logits = flatten_outputs(model(x))
            loss, box_loss, cls_loss = detection_loss(dist, logits, points, point_strides, gt_boxes, gt_classes,
                                                      box_gain=args.box_gain)
            opt.zero_grad(set_to_none=True)
            loss.backward()
            torch.nn.utils.clip_grad_norm_(model.parameters(), 10.0)
            opt.step()
            ema.update(model)
            sums += (loss.item(), box_loss.item(), cls_loss.item())
            step += 1
            if step % 50 == 0:
                log(f"epoch {epoch + 1}/{args.epochs} step {step}/{total} lr {lr:.5f} loss {sums[0] / 50:.4f} "
                    f"box {sums[1] / 50:.4f} cls {sums[2] / 50:.4f} elapsed {time.time() - start:.0f}s")
                sums[:] = 0
        state = {"model": ema.model.state_dict(), "epoch": epoch + 1, "seed": args.seed,
                 "folded": not any(isinstance(m, torch.nn.BatchNorm2d) for m in model.modules())}
        torch.save(state, os.path.join(args.out, "last.pt"))
        if (epoch + 1) % args.val_every == 0 or epoch + 1 == args.epochs:
            res = validate(ema.model, val_ds)
            text = " ".join(f"{NAMES[c]} {a50:.3f}/{a:.3f}" for c, (a50, a) in res.items())
            fitness = float(np.nanmean([0.1 * a50 + 0.9 * a for a50, a in res.values()]))
            log(f"val epoch {epoch + 1}: mAP50/mAP50-95 {text} fitness {fitness:.4f}")
            if fitness > best:
                best = fitness
                torch.save(state, os.path.join(args.out, "best.pt"))
    log(f"done in {time.time() - start:.0f}s, best fitness {best:.4f}")


if __name__ == "__main__":
    main()
