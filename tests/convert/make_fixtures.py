#!/usr/bin/python3
"""Builds the converter tests' inputs: small ONNX models (Debian's python3-onnx)
and short clips made by FFmpeg's test sources.

usage: make_fixtures.py OUT_DIR
"""
import os
import subprocess
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

SIDE = 518
OPSET = [helper.make_opsetid("", 17)]


def save(graph, path):
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="tessvane-tests")
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, path)


def pixel_input():
    return helper.make_tensor_value_info("pixel_values", TensorProto.FLOAT16, [1, 3, SIDE, SIDE])


def contract_model(path, out_name="predicted_depth", out_type=TensorProto.FLOAT16):
    """An image-like depth: weighted channel sum plus a vertical ramp."""
    weights = numpy_helper.from_array(np.array([0.5, 0.3, 0.2], np.float32).reshape(1, 3, 1, 1), "w")
    ramp = numpy_helper.from_array(np.linspace(0, 2, SIDE, dtype=np.float32).reshape(1, SIDE, 1), "ramp")
    axes = numpy_helper.from_array(np.array([1], np.int64), "axes")
    nodes = [
        helper.make_node("Cast", ["pixel_values"], ["x"], to=TensorProto.FLOAT),
        helper.make_node("Mul", ["x", "w"], ["xw"]),
        helper.make_node("ReduceSum", ["xw", "axes"], ["s"], keepdims=0),
        helper.make_node("Add", ["s", "ramp"], ["d"]),
        helper.make_node("Cast", ["d"], [out_name], to=out_type),
    ]
    out = helper.make_tensor_value_info(out_name, out_type, [1, SIDE, SIDE])
    save(helper.make_graph(nodes, "depth", [pixel_input()], [out], [weights, ramp, axes]), path)


def plane_model(path, channel, side=SIDE):
    """predicted_depth = one input plane unchanged (optionally cut to side x side)."""
    index = numpy_helper.from_array(np.array(channel, np.int64), "c")
    nodes = [helper.make_node("Gather", ["pixel_values", "c"], ["p"], axis=1)]
    inits = [index]
    if side != SIDE:
        inits += [numpy_helper.from_array(np.array([0, 0], np.int64), "starts"),
                  numpy_helper.from_array(np.array([side, side], np.int64), "ends"),
                  numpy_helper.from_array(np.array([1, 2], np.int64), "axes")]
        nodes.append(helper.make_node("Slice", ["p", "starts", "ends", "axes"], ["predicted_depth"]))
    else:
        nodes[0].output[0] = "predicted_depth"
    out = helper.make_tensor_value_info("predicted_depth", TensorProto.FLOAT16, [1, side, side])
    save(helper.make_graph(nodes, "plane", [pixel_input()], [out], inits), path)


class HalfNet:
    """Builds a half-precision graph: weights from a fixed seed, scalars as
    Constant nodes (tensors held in attributes)."""

    def __init__(self):
        self.rng = np.random.default_rng(11)
        self.nodes, self.inits, self.k = [], [], 0

    def name(self, prefix):
        self.k += 1
        return f"{prefix}{self.k}"

    def weight(self, shape, std):
        n = self.name("w")
        arr = self.rng.standard_normal(shape).astype(np.float32) * std
        self.inits.append(numpy_helper.from_array(arr.astype(np.float16), n))
        return n

    def ints(self, values):
        n = self.name("i")
        self.inits.append(numpy_helper.from_array(np.array(values, np.int64), n))
        return n

    def scalar(self, value):
        n = self.name("k")
        tensor = numpy_helper.from_array(np.array(value, np.float16), n + "_value")
        self.nodes.append(helper.make_node("Constant", [], [n], value=tensor))
        return n

    def op(self, kind, inputs, **attrs):
        out = self.name(kind.lower())
        self.nodes.append(helper.make_node(kind, inputs, [out], **attrs))
        return out


def half_vit_model():
    """The structure of a half-precision depth network at a small size: patch
    embedding, two attention blocks (LayerNorm, Softmax kept in f32 between
    casts as exports do, Erf GELU), a convolutional head upsampled to 518."""
    dim, heads, patch, grid = 32, 2, 14, 37
    tokens = grid * grid + 1
    b = HalfNet()
    t = b.op("Conv", ["pixel_values", b.weight([dim, 3, patch, patch], 0.05), b.weight([dim], 0.1)],
             kernel_shape=[patch, patch], strides=[patch, patch])
    t = b.op("Transpose", [b.op("Reshape", [t, b.ints([1, dim, grid * grid])])], perm=[0, 2, 1])
    t = b.op("Add", [b.op("Concat", [b.weight([1, 1, dim], 0.5), t], axis=1), b.weight([1, tokens, dim], 0.1)])

    def layer_norm(x):
        return b.op("LayerNormalization", [x, b.weight([dim], 0.1), b.weight([dim], 0.1)], axis=-1, epsilon=1e-5)

    def linear(x, n_in, n_out):
        return b.op("Add", [b.op("MatMul", [x, b.weight([n_in, n_out], n_in ** -0.5)]), b.weight([n_out], 0.02)])

    for _ in range(2):
        h = b.op("Reshape", [linear(layer_norm(t), dim, 3 * dim), b.ints([1, tokens, 3, heads, dim // heads])])
        h = b.op("Transpose", [h], perm=[2, 0, 3, 1, 4])
        q, k, v = [b.name("split") for _ in range(3)]
        b.nodes.append(helper.make_node("Split", [h], [q, k, v], axis=0))
        q, k, v = [b.op("Squeeze", [x, b.ints([0])]) for x in (q, k, v)]
        scores = b.op("MatMul", [b.op("Mul", [q, b.scalar((dim // heads) ** -0.5)]),
                                 b.op("Transpose", [k], perm=[0, 1, 3, 2])])
        probs = b.op("Softmax", [b.op("Cast", [scores], to=TensorProto.FLOAT)], axis=-1)
        a = b.op("MatMul", [b.op("Cast", [probs], to=TensorProto.FLOAT16), v])
        a = b.op("Reshape", [b.op("Transpose", [a], perm=[0, 2, 1, 3]), b.ints([1, tokens, dim])])
        t = b.op("Add", [t, linear(a, dim, dim)])
        m = linear(layer_norm(t), dim, 2 * dim)
        gelu = b.op("Mul", [b.op("Mul", [m, b.op("Add", [b.op("Erf", [b.op("Div", [m, b.scalar(1.4142135)])]),
                                                         b.scalar(1.0)])]), b.scalar(0.5)])
        t = b.op("Add", [t, linear(gelu, 2 * dim, dim)])

    f = b.op("Slice", [layer_norm(t), b.ints([1]), b.ints([tokens]), b.ints([1])])
    f = b.op("Reshape", [b.op("Transpose", [f], perm=[0, 2, 1]), b.ints([1, dim, grid, grid])])
    f = b.op("Relu", [b.op("Conv", [f, b.weight([16, dim, 3, 3], 0.1), b.weight([16], 0.1)],
                           kernel_shape=[3, 3], pads=[1, 1, 1, 1])])
    f = b.op("Resize", [f, "", "", b.ints([1, 16, SIDE, SIDE])], mode="linear",
             coordinate_transformation_mode="align_corners")
    f = b.op("Conv", [f, b.weight([1, 16, 1, 1], 0.25), b.weight([1], 0.1)], kernel_shape=[1, 1])
    f = b.op("Relu", [f])
    b.nodes.append(helper.make_node("Squeeze", [f, b.ints([1])], ["predicted_depth"]))
    out = helper.make_tensor_value_info("predicted_depth", TensorProto.FLOAT16, [1, SIDE, SIDE])
    graph = helper.make_graph(b.nodes, "half_vit", [pixel_input()], [out], b.inits)
    model = helper.make_model(graph, opset_imports=OPSET, producer_name="tessvane-tests")
    model.ir_version = 8
    model = onnx.shape_inference.infer_shapes(model, strict_mode=True)
    onnx.checker.check_model(model)
    return model


def unconvertible_models(out):
    """Half-precision models the single-precision copy refuses, each with
    f16 arithmetic that f32 would round differently."""
    base = half_vit_model()
    # The larger weights in a file of their own next to the model (shapes stay inline).
    external = onnx.ModelProto()
    external.CopyFrom(base)
    onnx.save(external, os.path.join(out, "depth_half_external.onnx"), save_as_external_data=True,
              all_tensors_to_one_file=True, location="depth_half_external.weights", size_threshold=256)
    # Part of the arithmetic in a function of the model's own.
    scale = helper.make_node("Mul", ["x", "s"], ["y"])
    function = helper.make_function("tessvane.tests", "Scale", ["x", "s"], ["y"], [scale], OPSET)
    local = onnx.ModelProto()
    local.CopyFrom(base)
    graph = local.graph
    last = graph.node[-1]
    squeezed_input = last.input[0]
    graph.node.insert(len(graph.node) - 1, helper.make_node("Scale", [squeezed_input, "third"], ["scaled"],
                                                            domain="tessvane.tests"))
    last.input[0] = "scaled"
    graph.initializer.append(numpy_helper.from_array(np.array(1 / 3, np.float16), "third"))
    local.functions.append(function)
    local.opset_import.append(helper.make_opsetid("tessvane.tests", 1))
    onnx.checker.check_model(local)
    onnx.save(local, os.path.join(out, "depth_half_function.onnx"))


def branches_model(path):
    """y = If(any(r)) then x * c + 1 else x * c + 2, all in f16: weights in both
    stored forms (int32_data and raw bytes), Constants inside the branches,
    a round trip through f32 casts and a declared intermediate type."""
    c = helper.make_tensor("c", TensorProto.FLOAT16, [2], [1.5, -2.0])  # held as int32_data
    r = numpy_helper.from_array(np.array([0.25, 3], np.float16), "r")

    def branch(name, k):
        value = numpy_helper.from_array(np.array([k, k], np.float16), name + "_v")
        return helper.make_graph([helper.make_node("Constant", [], [name + "_k"], value=value),
                                  helper.make_node("Add", ["xc", name + "_k"], [name + "_y"])], name, [],
                                 [helper.make_tensor_value_info(name + "_y", TensorProto.FLOAT16, [2])])
    nodes = [helper.make_node("Mul", ["x", "c"], ["xc"]),
             helper.make_node("Cast", ["r"], ["flags"], to=TensorProto.INT32),
             helper.make_node("ReduceMax", ["flags"], ["any"], keepdims=0),
             helper.make_node("Cast", ["any"], ["cond"], to=TensorProto.BOOL),
             helper.make_node("If", ["cond"], ["z"], then_branch=branch("a", 1), else_branch=branch("b", 2)),
             helper.make_node("Cast", ["z"], ["z32"], to=TensorProto.FLOAT),
             helper.make_node("Cast", ["z32"], ["y"], to=TensorProto.FLOAT16)]
    io = lambda name: helper.make_tensor_value_info(name, TensorProto.FLOAT16, [2])
    graph = helper.make_graph(nodes, "branches", [io("x")], [io("y")], [c, r], value_info=[io("xc")])
    save(graph, path)


def resize_references(out):
    """Random RGB pictures and Pillow's bilinear resize of each to 518 x 518."""
    from PIL import Image
    rng = np.random.default_rng(9)
    for w, h in [(1280, 720), (320, 240), (37, 1000), (1920, 1080)]:
        picture = rng.integers(0, 256, size=(h, w, 3), dtype=np.uint8)
        with open(os.path.join(out, f"resize_{w}x{h}.rgb"), "wb") as f:
            f.write(picture.tobytes())
        resized = Image.fromarray(picture, "RGB").resize((SIDE, SIDE), Image.BILINEAR)
        with open(os.path.join(out, f"resize_{w}x{h}.pillow518.rgb"), "wb") as f:
            f.write(np.asarray(resized, dtype=np.uint8).tobytes())


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-y", "-v", "error", *args], check=True)


def clip(path, seconds, size="320x240", rate=25, audio=True, audio_seconds=None):
    args = ["-f", "lavfi", "-i", f"testsrc2=size={size}:rate={rate}:duration={seconds}"]
    if audio:
        length = audio_seconds or seconds
        args += ["-f", "lavfi", "-i", f"sine=frequency=440:sample_rate=48000:duration={length}"]
    args += ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"]
    if audio:
        args += ["-c:a", "aac", "-b:a", "96k"]
    ffmpeg(*args, path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    j = lambda name: os.path.join(out, name)
    contract_model(j("depth_contract.onnx"))
    contract_model(j("depth_fp32_out.onnx"), out_type=TensorProto.FLOAT)
    contract_model(j("depth_wrong_name.onnx"), out_name="depth")
    for c in range(3):
        plane_model(j(f"depth_plane{c}.onnx"), c)
    plane_model(j("depth_short.onnx"), 0, side=100)
    onnx.save(half_vit_model(), j("depth_half_vit.onnx"))
    unconvertible_models(out)
    branches_model(j("half_branches.onnx"))
    resize_references(out)
    with open(j("not_a_model.onnx"), "wb") as f:
        f.write(b"this is not an ONNX model\n" * 40)
    clip(j("clip_2s.mp4"), 2)
    clip(j("clip_20s.mp4"), 20)
    clip(j("clip_10s.mp4"), 10)
    # A raw H.264 stream: FFmpeg reports "Duration: N/A", so the probe counts 0 frames.
    ffmpeg("-i", j("clip_10s.mp4"), "-map", "0:v", "-c:v", "copy", "-bsf:v", "h264_mp4toannexb", "-f", "h264",
           j("clip_10s.h264"))
    clip(j("clip_3s_30fps.mp4"), 3, rate=30)
    # Picture detail at every scale and motion in every frame, for comparing depth maps.
    ffmpeg("-f", "lavfi", "-i", "mandelbrot=size=320x240:rate=25:start_scale=1.5:end_scale=0.05", "-t", "3",
           "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", j("clip_mandelbrot_3s.mp4"))
    clip(j("clip_6s_audio_1s.mp4"), 6, audio_seconds=1)
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac", j("audio_only.m4a"))


if __name__ == "__main__":
    main()
