"""Exports a trained checkpoint to ONNX the way YOLO detect models are exported: input "images"
1x3x480x480 (RGB, 0..1), output "output0" [1, 4 + C, N], metadata "names", "task", "imgsz",
"stride". Batch norms are folded; the result is checked against torch through OpenCV's DNN.

  export.py --weights best.pt --out models/tarnuv5n.onnx
"""

import argparse
import sys

import cv2
import numpy as np
import onnx
import torch

from model import IMGSZ, NAMES, STRIDES, Detector, ExportWrapper, count_parameters, fuse_conv_bn

OPSET = 12


def strip_identities(model):
    """Torch writes equal initialisers once and links the others through Identity nodes, which
    OpenCV 4.6 cannot import: give every such output its own copy of the tensor."""
    inits = {t.name: t for t in model.graph.initializer}
    kept = []
    for node in model.graph.node:
        if node.op_type == "Identity" and node.input[0] in inits:
            copy = onnx.TensorProto()
            copy.CopyFrom(inits[node.input[0]])
            copy.name = node.output[0]
            model.graph.initializer.append(copy)
            inits[copy.name] = copy
        else:
            kept.append(node)
    del model.graph.node[:]
    model.graph.node.extend(kept)


def export(weights, out, check=True):
    state = torch.load(weights, map_location="cpu")
    model = fuse_conv_bn(Detector()) if state.get("folded") else Detector()
    model.load_state_dict(state["model"])
    model.eval()
    params = count_parameters(model)
    wrapper = ExportWrapper(fuse_conv_bn(model)).eval()
    x = torch.rand(1, 3, IMGSZ, IMGSZ, generator=torch.Generator().manual_seed(0))
    with torch.no_grad():
        ref = wrapper(x).numpy()
    torch.onnx.export(wrapper, x, out, opset_version=OPSET, input_names=["images"], output_names=["output0"],
                      do_constant_folding=True)
    m = onnx.load(out)
    strip_identities(m)
    meta = {
        "description": "tarnuv5n: dialogue box, UI description panel and text line detector",
        "author": "text_detection_server",
        "version": "1",
        "task": "detect",
        "batch": "1",
        "imgsz": f"[{IMGSZ}, {IMGSZ}]",
        "stride": str(max(STRIDES)),
        "names": "{" + ", ".join(f"{i}: '{n}'" for i, n in enumerate(NAMES)) + "}",
        "parameters": str(params),
        "epochs": str(state.get("epoch", "")),
    }
    del m.metadata_props[:]
    for k, v in meta.items():
        m.metadata_props.add(key=k, value=v)
    m.producer_name = "tools/train/export.py"
    onnx.checker.check_model(m)
    onnx.save(m, out)
    if check:
        net = cv2.dnn.readNetFromONNX(out)
        net.setInput(x.numpy())
        got = net.forward()
        err = float((np.abs(got - ref) / (1.0 + np.abs(ref))).max()) if got.shape == ref.shape else float("inf")
        print(f"exported {out}: output {got.shape}, largest relative opencv/torch difference {err:.2e}, "
              f"{params} parameters")
        if err > 1e-3:
            sys.exit("OpenCV's output differs from torch's")
    return params


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--weights", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    export(args.weights, args.out)


if __name__ == "__main__":
    main()
