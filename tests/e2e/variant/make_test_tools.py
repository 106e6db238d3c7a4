#!/usr/bin/python3
"""Builds the Convert tab tests' inputs at test time (Debian's python3-onnx):
the converters' cheap contract-shaped depth model, padded with an unused
initializer past the 40,000,000-byte minimum so that it counts as installed,
and short test clips.

usage: make_test_tools.py OUT_DIR
"""
import os
import subprocess
import sys

import numpy as np
import onnx
from onnx import numpy_helper

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "convert"))
import make_fixtures  # noqa: E402


def padded_model(path):
    make_fixtures.contract_model(path)
    model = onnx.load(path)
    pad = np.zeros(10_050_000, np.float32)  # 40.2 MB of weights no node reads
    model.graph.initializer.append(numpy_helper.from_array(pad, "unused_padding"))
    onnx.save(model, path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    padded_model(os.path.join(out, "depth_fp16.onnx"))
    make_fixtures.clip(os.path.join(out, "short clip.mp4"), 2)
    make_fixtures.clip(os.path.join(out, "long clip.mp4"), 40)


if __name__ == "__main__":
    main()
