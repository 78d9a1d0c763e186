#!/usr/bin/python3
"""Writes the tiny ONNX models that the detection runtime's tests load.

Each model takes "images" [1, 3, H, W] and outputs a fixed tensor: the input is averaged and
multiplied by zero weights, and the fixed values enter as the bias, so that OpenCV can't fold the
graph away and the expected detections are known. Run with Debian's python3-onnx and numpy:

    /usr/bin/python3 tools/make_test_models.py [output_dir]
"""

import pathlib
import random
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 12
NAMES_DICT = "{0: 'dialogue', 1: 'ui-desc', 2: 'line'}"
NAMES_LIST = '["dialogue", "ui-desc", "line"]'

# Current exporter's layout: one column per box, rows cx, cy, w, h, dialogue, ui-desc, line.
# Coordinates are pixels of a 480x480 input.
V8_BOXES = [
    # cx, cy, w, h, scores
    (200, 150, 200, 100, 0.9, 0.05, 0.1),  # dialogue (100,100)-(300,200)
    (205, 150, 200, 100, 0.8, 0.05, 0.1),  # dialogue, IoU 0.95 with the first: suppressed
    (250, 150, 200, 100, 0.7, 0.05, 0.1),  # dialogue, IoU 0.6 with the first: kept
    (200, 150, 200, 100, 0.1, 0.2, 0.85),  # line on the first dialogue: other class, kept
    (60, 400, 40, 20, 0.0, 0.4, 0.0),  # ui-desc at exactly 0.4: not above the threshold
    (120, 400, 40, 20, 0.0, 0.41, 0.0),  # ui-desc just above it
    (470, 10, 40, 40, 0.0, 0.0, 0.6),  # line reaching past the top right corner: clipped
    (600, 600, 20, 20, 0.95, 0.0, 0.0),  # dialogue wholly outside: nothing left after clipping
    (300, 300, 50, 50, 0.2, 0.1, 0.1),  # below the threshold
]

# Classic YOLOv5 layout: one row per box, cx, cy, w, h, objectness, class scores.
V5_BOXES = [
    (240, 240, 100, 50, 0.9, 0.1, 0.9, 0.2),  # ui-desc 0.81 (190,215)-(290,265)
    (100, 100, 60, 20, 0.5, 0.9, 0.1, 0.1),  # dialogue 0.45 (70,90)-(130,110)
    (400, 400, 40, 40, 0.95, 0.4, 0.3, 0.2),  # best 0.38: below the threshold
    (50, 50, 10, 10, 0.3, 1.0, 0.0, 0.0),  # 0.3: below the threshold
    (241, 240, 100, 50, 0.8, 0.1, 0.9, 0.2),  # ui-desc 0.72 on the first: suppressed
]

# For a model with a fixed 320x320 input: pixels of that input.
V8_320_BOXES = [
    (100, 50, 40, 20, 0.0, 0.0, 0.9),  # line (80,40)-(120,60) -> (120,60)-(180,90) in 480
    (310, 300, 40, 20, 0.8, 0.0, 0.0),  # dialogue (290,290)-(330,310) -> x2 495 clipped to 480
]


def constant_graph(name, values, input_shape):
    """A graph from "images" to "output0" whose result is always `values`."""
    values = np.asarray(values, dtype=np.float32)
    count = values.size
    images = helper.make_tensor_value_info("images", TensorProto.FLOAT, input_shape)
    output = helper.make_tensor_value_info("output0", TensorProto.FLOAT, list(values.shape))
    initializers = [
        numpy_helper.from_array(np.zeros((count, 3), np.float32), "weights"),
        numpy_helper.from_array(values.reshape(-1), "values"),
        numpy_helper.from_array(np.asarray(values.shape, np.int64), "output_shape"),
    ]
    nodes = [
        helper.make_node("GlobalAveragePool", ["images"], ["pooled"]),
        helper.make_node("Flatten", ["pooled"], ["flat"], axis=1),
        helper.make_node("Gemm", ["flat", "weights", "values"], ["gemm"], transB=1),
        helper.make_node("Reshape", ["gemm", "output_shape"], ["output0"]),
    ]
    return helper.make_graph(nodes, name, [images], [output], initializers)


def make_model(graph, metadata, extra_domain=None):
    opsets = [helper.make_opsetid("", OPSET)]
    if extra_domain:
        opsets.append(helper.make_opsetid(extra_domain, 1))
    model = helper.make_model(graph, opset_imports=opsets)
    model.ir_version = 7
    model.producer_name = "make_test_models"
    helper.set_model_props(model, metadata)
    if not extra_domain:
        onnx.checker.check_model(model)
    return model


def class_scores_output(boxes):
    return np.asarray(boxes, np.float32).T[np.newaxis]  # [1, 4 + classes, N]


def objectness_output(boxes):
    return np.asarray(boxes, np.float32)[np.newaxis]  # [1, N, 5 + classes]


def detect_metadata(names=NAMES_DICT, imgsz="[480, 480]", task="detect"):
    metadata = {"description": "test model", "stride": "32", "task": task, "batch": "1",
                "imgsz": imgsz, "names": names}
    return {k: v for k, v in metadata.items() if v is not None}


def main():
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else (
        pathlib.Path(__file__).resolve().parent.parent / "tests/text_detector/runtime/data")
    out.mkdir(parents=True, exist_ok=True)
    square = [1, 3, 480, 480]
    v8 = class_scores_output(V8_BOXES)
    models = {
        "constant_v8.onnx": make_model(constant_graph("v8", v8, square), detect_metadata()),
        "constant_v5.onnx": make_model(
            constant_graph("v5", objectness_output(V5_BOXES), square),
            {"stride": "32", "names": NAMES_LIST}),
        "constant_v8_320.onnx": make_model(
            constant_graph("v8_320", class_scores_output(V8_320_BOXES), [1, 3, 320, 320]),
            detect_metadata(imgsz="[320, 320]")),
        "constant_v8_dynamic.onnx": make_model(
            constant_graph("v8_dynamic", v8, [1, 3, "height", "width"]),
            detect_metadata(imgsz="480")),
        "no_names.onnx": make_model(constant_graph("no_names", v8, square),
                                    detect_metadata(names=None)),
        "segment.onnx": make_model(constant_graph("segment", v8, square),
                                   detect_metadata(task="segment")),
    }
    # Well-formed ONNX that OpenCV can't import: an operator it doesn't know.
    unknown_op = constant_graph("unknown_op", v8, square)
    unknown_op.node.append(helper.make_node("NoSuchOperator", ["output0"], ["extra"],
                                            domain="tds.test"))
    unknown_op.output.append(helper.make_tensor_value_info("extra", TensorProto.FLOAT, None))
    models["unknown_op.onnx"] = make_model(unknown_op, detect_metadata(), extra_domain="tds.test")
    for name, model in models.items():
        onnx.save(model, str(out / name))
    rng = random.Random(1787)
    (out / "garbage.onnx").write_bytes(bytes(rng.randrange(256) for _ in range(2048)))


if __name__ == "__main__":
    main()
