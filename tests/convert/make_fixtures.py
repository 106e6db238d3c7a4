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
    clip(j("clip_6s_audio_1s.mp4"), 6, audio_seconds=1)
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "aac", j("audio_only.m4a"))


if __name__ == "__main__":
    main()
