#!/usr/bin/python3
"""Writes small ONNX models with the layout of the image tools' three models,
with weights chosen so that their results are known, each padded to the
model store's exact size so that it counts as installed.

usage: make_test_models.py FOLDER KIND...

kinds:
  upscale-nearest   enlarges 4x by nearest neighbour (plus a zero
                    pixel-shuffle branch, so the graph has the upscaler's
                    symbolic height and width and its DepthToSpace)
  upscale-same      answers its input unchanged (an output of the wrong size)
  upscale-real      33 convolutions of 64 channels with random weights and
                    the pixel shuffle: the real upscaler's size and cost
  faces-one         zero heads plus constants: every row is background
                    (probabilities 1, 0) but row FACE_ROW, a face (0.125, 0.875)
                    with the corner box FACE_BOX
  faces-none        every row is background: no face
  faces-scores-only only the "scores" output
  background-red    output 0 is the picture's red channel, output 1 its negative
                    (its weights are also listed as inputs, ahead of the picture)
  background-flat   output 0 is the same everywhere

Each kind writes the model store's file name for its model into FOLDER.
"""
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

FILES = {
    "background": ("u2netp.onnx", 4_574_861),
    "faces": ("ultraface-rfb-320.onnx", 1_270_727),
    "upscale": ("realesr-general-x4v3.onnx", 4_866_417),
}
FACE_ROWS = 4420
# The face network's graph applies softmax and decodes its priors itself:
# "scores" holds (background, face) probabilities, "boxes" x1, y1, x2, y2 as
# fractions of the picture.
FACE_ROW = 4268
FACE_BOX = [0.35, 0.3, 0.55, 0.6]
OPSET = [helper.make_opsetid("", 13)]


def tensor(name, array):
    return numpy_helper.from_array(np.asarray(array, dtype=np.float32), name)


def conv(name, x, w, b=None, pad=0):
    inputs = [x, w] + ([b] if b else [])
    return helper.make_node("Conv", inputs, [name], pads=[pad] * 4, kernel_shape=[2 * pad + 1] * 2)


def upscaler(kind):
    x = helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, "height", "width"])
    y = helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 3, "height4", "width4"])
    inits, nodes = [], []
    if kind == "upscale-same":
        nodes.append(helper.make_node("Identity", ["input"], ["output"]))
        return helper.make_graph(nodes, "upscale", [x], [y], inits)
    rng = np.random.default_rng(7)
    if kind == "upscale-real":
        prev, ch = "input", 3
        for i in range(33):
            w = rng.normal(0, (2.0 / (ch * 9)) ** 0.5 * 0.5, (64, ch, 3, 3))
            inits += [tensor(f"w{i}", w), tensor(f"b{i}", np.zeros(64)), tensor(f"a{i}", np.full((64, 1, 1), 0.1))]
            nodes.append(conv(f"c{i}", prev, f"w{i}", f"b{i}", pad=1))
            nodes.append(helper.make_node("PRelu", [f"c{i}", f"a{i}"], [f"p{i}"]))
            prev, ch = f"p{i}", 64
        inits += [tensor("wl", rng.normal(0, 0.01, (48, 64, 3, 3))), tensor("bl", np.zeros(48))]
        nodes.append(conv("last", prev, "wl", "bl", pad=1))
    else:
        inits += [tensor("wl", np.zeros((48, 3, 3, 3))), tensor("bl", np.zeros(48))]
        nodes.append(conv("last", "input", "wl", "bl", pad=1))
    nodes.append(helper.make_node("DepthToSpace", ["last"], ["shuffled"], blocksize=4, mode="CRD"))
    inits += [tensor("roi", []), tensor("scales", [1, 1, 4, 4])]
    nodes.append(helper.make_node("Resize", ["input", "roi", "scales"], ["base"], mode="nearest",
                                  coordinate_transformation_mode="asymmetric", nearest_mode="floor"))
    nodes.append(helper.make_node("Add", ["shuffled", "base"], ["output"]))
    return helper.make_graph(nodes, "upscale", [x], [y], inits)


def dense_head(name, values_per_row, bias):
    """input -> mean colour (1 x 3) -> zero weights + bias -> [1, 4420, k]."""
    n = FACE_ROWS * values_per_row
    inits = [tensor(f"{name}_w", np.zeros((3, n))), tensor(f"{name}_b", bias),
             numpy_helper.from_array(np.array([1, FACE_ROWS, values_per_row], dtype=np.int64), f"{name}_shape")]
    nodes = [helper.make_node("MatMul", ["mean", f"{name}_w"], [f"{name}_m"]),
             helper.make_node("Add", [f"{name}_m", f"{name}_b"], [f"{name}_flat"]),
             helper.make_node("Reshape", [f"{name}_flat", f"{name}_shape"], [name])]
    return inits, nodes


def faces(kind):
    x = helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 240, 320])
    scores = np.tile([1.0, 0.0], FACE_ROWS)
    boxes = np.zeros(FACE_ROWS * 4)
    if kind != "faces-none":
        scores[2 * FACE_ROW:2 * FACE_ROW + 2] = [0.125, 0.875]
        boxes[4 * FACE_ROW:4 * FACE_ROW + 4] = FACE_BOX
    inits, nodes = [], [helper.make_node("GlobalAveragePool", ["input"], ["pooled"]),
                        helper.make_node("Flatten", ["pooled"], ["mean"], axis=1)]
    i, n = dense_head("scores", 2, scores)
    inits += i
    nodes += n
    outputs = [helper.make_tensor_value_info("scores", TensorProto.FLOAT, [1, FACE_ROWS, 2])]
    if kind != "faces-scores-only":
        i, n = dense_head("boxes", 4, boxes)
        inits += i
        nodes += n
        outputs.append(helper.make_tensor_value_info("boxes", TensorProto.FLOAT, [1, FACE_ROWS, 4]))
    return helper.make_graph(nodes, "faces", [x], outputs, inits)


def background(kind):
    x = helper.make_tensor_value_info("input.1", TensorProto.FLOAT, [1, 3, 320, 320])
    red = [1.0, 0.0, 0.0] if kind == "background-red" else [0.0, 0.0, 0.0]
    inits = [tensor("w0", np.array(red).reshape(1, 3, 1, 1)), tensor("b0", [0.25]),
             tensor("w1", -np.array([1.0, 0.0, 0.0]).reshape(1, 3, 1, 1)), tensor("b1", [0.0])]
    nodes = [conv("d0", "input.1", "w0", "b0"), conv("d1", "input.1", "w1", "b1")]
    outputs = [helper.make_tensor_value_info(n, TensorProto.FLOAT, [1, 1, 320, 320]) for n in ("d0", "d1")]
    # Older exporters also list the weights as graph inputs, ahead of the picture.
    weights = helper.make_tensor_value_info("w0", TensorProto.FLOAT, [1, 3, 1, 1])
    return helper.make_graph(nodes, "background", [weights, x], outputs, inits)


def write_padded(graph, path, size):
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="velk-tests")
    model.ir_version = 7
    onnx.checker.check_model(model)
    base = len(model.SerializeToString())
    if base > size:
        sys.exit(f"{path}: {base} bytes is more than {size}")
    # doc_string is field 6: one key byte, a length varint, the text.
    pad = size - base
    for length_bytes in range(1, 6):
        text = pad - 1 - length_bytes
        if 0 <= text < 128 ** length_bytes and (length_bytes == 1 or text >= 128 ** (length_bytes - 1)):
            model.doc_string = "#" * text
            break
    data = model.SerializeToString()
    if len(data) != size:
        sys.exit(f"{path}: padded to {len(data)} bytes, not {size}")
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    folder = sys.argv[1]
    for kind in sys.argv[2:]:
        family = kind.split("-")[0]
        if family not in FILES:
            sys.exit(f"unknown kind {kind}")
        name, size = FILES[family]
        graph = {"upscale": upscaler, "faces": faces, "background": background}[family](kind)
        write_padded(graph, f"{folder}/{name}", size)


if __name__ == "__main__":
    main()
