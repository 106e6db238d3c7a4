#!/usr/bin/python3
"""Floating-point operations per run of an ONNX model, from its graph: the
multiply-adds of MatMul, Gemm, Conv and ConvTranspose (2 operations each),
with shapes from ONNX shape inference. Element-wise work is left out; in a
vision transformer it is a few per cent.

usage: model_flops.py MODEL.onnx    prints: <flops> FLOP per run
"""
import sys

import onnx
from onnx import shape_inference


def dims(vi):
    return [d.dim_value if d.HasField("dim_value") else None for d in vi.type.tensor_type.shape.dim]


def main():
    model = shape_inference.infer_shapes(onnx.load(sys.argv[1]))
    g = model.graph
    shapes = {}
    for vi in list(g.input) + list(g.value_info) + list(g.output):
        shapes[vi.name] = dims(vi)
    for init in g.initializer:
        shapes[init.name] = list(init.dims)

    def prod(xs):
        p = 1
        for x in xs:
            p *= x
        return p

    total = 0
    unknown = []
    for n in g.node:
        ins = [shapes.get(i) for i in n.input]
        out = shapes.get(n.output[0]) if n.output else None
        if n.op_type in ("MatMul", "Gemm"):
            a = ins[0]
            if not a or not out or None in a or None in out:
                unknown.append(n.name or n.op_type)
                continue
            k = a[-1] if n.op_type == "MatMul" else (a[0] if any(at.name == "transA" and at.i for at in n.attribute) else a[-1])
            total += 2 * prod(out) * k
        elif n.op_type in ("Conv", "ConvTranspose"):
            w = ins[1]
            if not w or not out or None in w or None in out:
                unknown.append(n.name or n.op_type)
                continue
            if n.op_type == "Conv":
                # every output value: Cin/group x kernel multiply-adds
                total += 2 * prod(out) * prod(w[1:])
            else:
                x = ins[0]
                # weights [Cin, Cout/group, kh, kw]: every input value feeds
                # Cout/group x kernel outputs
                if not x or None in x:
                    unknown.append(n.name or n.op_type)
                    continue
                total += 2 * prod(x) * prod(w[1:])
    if unknown:
        print(f"shapes unknown for {len(unknown)} nodes", file=sys.stderr)
    print(f"{total} FLOP per run")


if __name__ == "__main__":
    main()
