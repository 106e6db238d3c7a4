#!/usr/bin/python3
"""A model of one f32 matrix product c = a x b, both N x N, for measuring the
CPU's peak through the runtime's own kernels.

usage: make_matmul.py OUT.onnx N
"""
import sys

import onnx
from onnx import TensorProto, helper


def main():
    out, n = sys.argv[1], int(sys.argv[2])
    io = lambda name: helper.make_tensor_value_info(name, TensorProto.FLOAT, [n, n])
    graph = helper.make_graph([helper.make_node("MatMul", ["a", "b"], ["c"])], "matmul", [io("a"), io("b")], [io("c")])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)], producer_name="tessvane-bench")
    model.ir_version = 8
    onnx.checker.check_model(model)
    onnx.save(model, out)


if __name__ == "__main__":
    main()
