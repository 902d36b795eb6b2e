#!/usr/bin/python3
"""Writes the tiny ONNX models that the inference-layer and runner tests load.

Usage: gen_test_model.py KIND OUT.onnx [options]

Kinds (all tensors are float32; dims given as "1,3,h,w", a name is a dynamic dim):
  identity     one input copied to one output (layout from --layout)
  conv1x1      1x1 convolution: out[c] = sum_k weights[c*Cin+k] * in[k] + bias[c];
               with all weights 0 it is a constant model (bias broadcast per channel)
  multi        several NHWC inputs (--inputs a,b,c) summed into one output
  heads        image -> global mean -> two 1x1 convolutions, each followed by an
               activation (--heads "name:Sigmoid:w0,w1,w2:b" ...), one output each
  reshape      input reshaped to the fixed --target dims (runs only when the sizes agree)
  unknown-op   a graph with an operator no engine knows (loads, gives no session)
  upsample     nearest-neighbour enlargement by --scale in both directions
  lut          image -> global mean -> two constant heads: "lut" (3x33x33x33 values,
               per output channel the constant of --lut-const) and "anc" (3x32 widths,
               --anc: one value for all, three (one per channel) or all 96)

Stand-in networks with hand-set weights (the model folder's filter/*.data; the
designed ones are described in standin_networks.py):
  skin-mask, spot-remove, even-tone, dodge-burn, wrinkle-layer, contour-light,
  relight, eyelid, smile, teeth (--layout nchw or nhwc), hair-mask, hair-colour
  (--inputs), enlarge
  adaptive-lut "img" -> "lut" (3 x 33^3 identity table) and "anc" (3 x 32 equal widths)
  upscale      0..1 RGB -> bilinear four-times enlargement in -1..1

Options:
  --input NAME          input name (default "input")
  --output NAME         output name (default "output")
  --shape DIMS          input dims (default 1,3,h,w)
  --layout nchw|nhwc    recorded in the model's metadata for every 4-D input and output
  --out-channels N      conv1x1 output channels (default: input channels)
  --weights LIST        conv1x1 weights, row-major [out][in] (default identity)
  --bias LIST           conv1x1 bias (default zeros)
  --inputs LIST         multi: input names
  --heads SPEC ...      heads: name:activation:weights:bias per output
  --target DIMS         reshape: target dims
  --scale N             upsample: factor (default 4)
  --lut-const LIST      lut: three table values, for output channels R, G, B
  --anc LIST            lut: interval widths (default 1/32 each)
"""
import argparse
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

import standin_networks

OPSET = 11


def dims_of(text):
    out = []
    for d in text.split(","):
        d = d.strip()
        out.append(int(d) if d.lstrip("-").isdigit() else d)
    return out


def floats(text):
    return [float(v) for v in text.split(",")] if text else []


def value_info(name, dims):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, dims)


def channels(dims, layout):
    return dims[3] if layout == "nhwc" else dims[1]


def const(name, values):
    return numpy_helper.from_array(np.asarray(values, dtype=np.float32), name)


def conv(name, x, out, w, b, **attrs):
    """A convolution node and its weight and bias initialisers."""
    return ([helper.make_node("Conv", [x, name + "_w", name + "_b"], [out], name=name, **attrs)],
            [const(name + "_w", w), const(name + "_b", b)])


# The 3D LUT runner's grid and its output scale (sum of corner weights 2^24
# times 1.53e-5).
LUT_GRID = 33
LUT_SCALE = float(2 ** 24) * 1.53e-5


def lut_heads(args, dims, table, anc):
    """The colour model's graph: image -> global mean -> "lut" and "anc",
    each a constant (zero weights, the values as bias)."""
    cin = dims[1]
    nodes = [helper.make_node("GlobalAveragePool", [args.input], ["pooled"], name="pool"),
             helper.make_node("Flatten", ["pooled"], ["flat"], name="flat", axis=1)]
    inits, outputs = [], []
    for name, values in (("lut", table), ("anc", anc)):
        inits += [numpy_helper.from_array(np.zeros((values.size, cin), dtype=np.float32), name + "_w"),
                  numpy_helper.from_array(np.asarray(values, dtype=np.float32), name + "_b")]
        nodes.append(helper.make_node("Gemm", ["flat", name + "_w", name + "_b"], [name], name=name, transB=1))
        outputs.append(value_info(name, [1, values.size]))
    return nodes, inits, [value_info(args.input, dims)], outputs


def standin_adaptive_lut(args, dims):
    # Vertex k of every channel at k / 32; the table entry of a vertex gives
    # the byte 8k (its position on the runner's 0..256 weight scale), so the
    # table maps every colour to itself within one step.
    k = np.arange(LUT_GRID, dtype=np.float64) * 8.0 / LUT_SCALE
    lut = np.zeros((3, LUT_GRID, LUT_GRID, LUT_GRID))
    lut[0] = k[np.newaxis, np.newaxis, :]
    lut[1] = k[np.newaxis, :, np.newaxis]
    lut[2] = k[:, np.newaxis, np.newaxis]
    return lut_heads(args, dims, lut.flatten(), np.full(3 * (LUT_GRID - 1), 1.0 / (LUT_GRID - 1)))


def standin_upscale(args, dims):
    n1, i1 = conv("range", args.input, "signed", 2.0 * np.eye(3).reshape(3, 3, 1, 1), [-1.0] * 3,
                  kernel_shape=[1, 1])
    node = helper.make_node("Resize", ["signed", "roi", "scales"], [args.output], name="enlarge", mode="linear",
                            coordinate_transformation_mode="half_pixel")
    inits = i1 + [const("roi", []), const("scales", [1, 1, 4, 4])]
    out = value_info(args.output, [dims[0], 3, "h4", "w4"])
    return n1 + [node], inits, [value_info(args.input, dims)], [out]


STANDIN = {"adaptive-lut": standin_adaptive_lut, "upscale": standin_upscale}
STANDIN.update(standin_networks.KINDS)


def build(args):
    layout = args.layout or "nchw"
    dims = dims_of(args.shape)
    nodes, inits, inputs, outputs = [], [], [], []
    if args.kind == "identity":
        inputs = [value_info(args.input, dims)]
        outputs = [value_info(args.output, dims)]
        nodes = [helper.make_node("Identity", [args.input], [args.output], name="copy")]
    elif args.kind == "conv1x1":
        cin = channels(dims, "nchw")
        cout = args.out_channels or cin
        w = np.array(floats(args.weights) or np.eye(cout, cin).flatten(), dtype=np.float32)
        b = np.array(floats(args.bias) or [0.0] * cout, dtype=np.float32)
        if w.size != cout * cin or b.size != cout:
            sys.exit("conv1x1: weights need %d values and bias %d" % (cout * cin, cout))
        inits = [numpy_helper.from_array(w.reshape(cout, cin, 1, 1), "conv_w"),
                 numpy_helper.from_array(b, "conv_b")]
        inputs = [value_info(args.input, dims)]
        outputs = [value_info(args.output, [dims[0], cout] + dims[2:])]
        nodes = [helper.make_node("Conv", [args.input, "conv_w", "conv_b"], [args.output],
                                  name="conv", kernel_shape=[1, 1])]
    elif args.kind == "multi":
        names = args.inputs.split(",")
        inputs = [value_info(n, dims) for n in names]
        outputs = [value_info(args.output, dims)]
        nodes = [helper.make_node("Sum", names, [args.output], name="sum")]
    elif args.kind == "heads":
        inputs = [value_info(args.input, dims)]
        nodes = [helper.make_node("GlobalAveragePool", [args.input], ["pooled"], name="pool")]
        cin = dims[1]
        for i, spec in enumerate(args.heads):
            name, act, w, b = spec.split(":")
            w = np.array(floats(w), dtype=np.float32).reshape(1, cin, 1, 1)
            inits += [numpy_helper.from_array(w, "head%d_w" % i),
                      numpy_helper.from_array(np.array([float(b)], dtype=np.float32), "head%d_b" % i)]
            nodes += [helper.make_node("Conv", ["pooled", "head%d_w" % i, "head%d_b" % i],
                                       ["head%d" % i], name="head%d" % i, kernel_shape=[1, 1]),
                      helper.make_node(act, ["head%d" % i], [name], name=name)]
            outputs.append(value_info(name, [1, 1, 1, 1]))
    elif args.kind == "reshape":
        target = dims_of(args.target)
        inits = [numpy_helper.from_array(np.array(target, dtype=np.int64), "target")]
        inputs = [value_info(args.input, dims)]
        outputs = [value_info(args.output, target)]
        nodes = [helper.make_node("Reshape", [args.input, "target"], [args.output], name="reshape")]
    elif args.kind == "upsample":
        inputs = [value_info(args.input, dims)]
        outputs = [value_info(args.output, [dims[0], dims[1], "oh", "ow"])]
        scales = np.array([1, 1, args.scale, args.scale], dtype=np.float32)
        inits = [numpy_helper.from_array(np.array([], dtype=np.float32), "roi"),
                 numpy_helper.from_array(scales, "scales")]
        nodes = [helper.make_node("Resize", [args.input, "roi", "scales"], [args.output], name="resize",
                                  mode="nearest", coordinate_transformation_mode="asymmetric",
                                  nearest_mode="floor")]
    elif args.kind == "lut":
        consts = floats(args.lut_const) or [0.0, 0.0, 0.0]
        anc = floats(args.anc) or [1.0 / 32]
        if len(consts) != 3 or len(anc) not in (1, 3, 96):
            sys.exit("lut: --lut-const needs 3 values, --anc 1, 3 or 96")
        anc = np.repeat(np.array(anc, dtype=np.float32), 96 // len(anc))
        table = np.repeat(np.array(consts, dtype=np.float32), 33 ** 3)
        nodes, inits, inputs, outputs = lut_heads(args, dims, table, anc)
    elif args.kind == "unknown-op":
        inputs = [value_info(args.input, dims)]
        outputs = [value_info(args.output, dims)]
        nodes = [helper.make_node("ZorvNoSuchOperator", [args.input], [args.output], name="nosuch")]
    elif args.kind in STANDIN:
        nodes, inits, inputs, outputs = STANDIN[args.kind](args, dims)
    graph = helper.make_graph(nodes, "zorv_test", inputs, outputs, inits)
    model = helper.make_model(graph, producer_name="zorv-gen", opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 6
    if args.layout:
        meta = {}
        for vi in list(inputs) + list(outputs):
            if len(vi.type.tensor_type.shape.dim) == 4:
                meta["layout:" + vi.name] = layout.upper()
        helper.set_model_props(model, meta)
    return model


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("kind", choices=["identity", "conv1x1", "multi", "heads", "reshape", "unknown-op", "upsample",
                                    "lut"] + list(STANDIN))
    p.add_argument("out")
    p.add_argument("--input", default="input")
    p.add_argument("--output", default="output")
    p.add_argument("--shape", default="1,3,h,w")
    p.add_argument("--layout", choices=["nchw", "nhwc"])
    p.add_argument("--out-channels", type=int, default=0)
    p.add_argument("--weights", default="")
    p.add_argument("--bias", default="")
    p.add_argument("--inputs", default="a_inputs,b_inputs")
    p.add_argument("--heads", nargs="+", default=[])
    p.add_argument("--target", default="1,3,4,4")
    p.add_argument("--scale", type=int, default=4)
    p.add_argument("--lut-const", default="")
    p.add_argument("--anc", default="")
    args = p.parse_args()
    model = build(args)
    if args.kind != "unknown-op":
        onnx.checker.check_model(model)
    onnx.save(model, args.out)


if __name__ == "__main__":
    main()
