#!/usr/bin/env python3
"""Writes the small uint8 models the simulated board and the tests run.

They have the tensor shapes and quantisation of the scanner's models, but
each is a few pooling operators, so what they answer follows the image:

- detector: the view of 384 x 384 is cut into five stripes of 76 columns
  (the last 4 columns are unused); score k is the mean of stripe k / 255,
  in the order background, pregnant, horn, ovary, fluid.
- encoders: block means of the view (192 or 288 bytes).
- pregnancy head: the mean of the 192 x 192 encodings block.
- ageing head: input 0 is the depth byte, input 1 the 64 x 288 encodings;
  ordinal i is the mean of the columns 5i to 5i + 42 of the encodings plus
  the depth (in millimetres per two pixels, so a depth byte of 0 adds
  nothing).

Usage: make_test_models.py <generated python dir> <output dir>
"""
import os
import sys

sys.path.insert(0, sys.argv[1])
out_dir = sys.argv[2]

import flatbuffers  # noqa: E402
from tflite import (Model, SubGraph, Tensor, Operator, OperatorCode, Buffer,  # noqa: E402
                    QuantizationParameters, Pool2DOptions, ReshapeOptions, AddOptions)
from tflite.BuiltinOperator import BuiltinOperator  # noqa: E402
from tflite.BuiltinOptions import BuiltinOptions  # noqa: E402
from tflite.TensorType import TensorType  # noqa: E402
from tflite.Padding import Padding  # noqa: E402


def int_vector(b, start, values):
    start(b, len(values))
    for v in reversed(values):
        b.PrependInt32(v)
    return b.EndVector()


def offset_vector(b, start, offsets):
    start(b, len(offsets))
    for o in reversed(offsets):
        b.PrependUOffsetTRelative(o)
    return b.EndVector()


class Graph:
    def __init__(self):
        self.tensors = []   # (name, shape, type, scale, zero point)
        self.ops = []       # (opcode, inputs, outputs, options kind, options)
        self.inputs = []
        self.outputs = []

    def tensor(self, name, shape, ttype=TensorType.UINT8, scale=1.0 / 255, zero_point=0):
        self.tensors.append((name, shape, ttype, scale, zero_point))
        return len(self.tensors) - 1

    def pool(self, src, dst, fh, fw, sh, sw):
        self.ops.append((BuiltinOperator.AVERAGE_POOL_2D, [src], [dst], "pool", (fh, fw, sh, sw)))

    def reshape(self, src, dst, shape):
        self.ops.append((BuiltinOperator.RESHAPE, [src], [dst], "reshape", shape))

    def add(self, a, c, dst):
        self.ops.append((BuiltinOperator.ADD, [a, c], [dst], "add", None))

    def write(self, path):
        b = flatbuffers.Builder(4096)
        codes = sorted({op[0] for op in self.ops})
        names = [b.CreateString(t[0]) for t in self.tensors]
        tensors = []
        for i, (name, shape, ttype, scale, zero_point, *rest) in enumerate(self.tensors):
            buffer = rest[0] if rest else 0
            quant = None
            if scale is not None:
                scales = scale if isinstance(scale, list) else [scale]
                zero_points = zero_point if isinstance(zero_point, list) else [zero_point]
                QuantizationParameters.StartScaleVector(b, len(scales))
                for v in reversed(scales):
                    b.PrependFloat32(v)
                scales_v = b.EndVector()
                QuantizationParameters.StartZeroPointVector(b, len(zero_points))
                for v in reversed(zero_points):
                    b.PrependInt64(v)
                zps = b.EndVector()
                QuantizationParameters.Start(b)
                QuantizationParameters.AddScale(b, scales_v)
                QuantizationParameters.AddZeroPoint(b, zps)
                quant = QuantizationParameters.End(b)
            shape_v = int_vector(b, Tensor.StartShapeVector, shape)
            Tensor.Start(b)
            Tensor.AddShape(b, shape_v)
            Tensor.AddType(b, ttype)
            Tensor.AddBuffer(b, buffer)
            Tensor.AddName(b, names[i])
            if quant is not None:
                Tensor.AddQuantization(b, quant)
            tensors.append(Tensor.End(b))
        ops = []
        for opcode, ins, outs, kind, opts in self.ops:
            if kind == "pool":
                fh, fw, sh, sw = opts
                Pool2DOptions.Start(b)
                Pool2DOptions.AddPadding(b, Padding.VALID)
                Pool2DOptions.AddStrideW(b, sw)
                Pool2DOptions.AddStrideH(b, sh)
                Pool2DOptions.AddFilterWidth(b, fw)
                Pool2DOptions.AddFilterHeight(b, fh)
                options = Pool2DOptions.End(b)
                options_type = BuiltinOptions.Pool2DOptions
            elif kind == "add" and opts == "bare":
                options = None
                options_type = BuiltinOptions.NONE
            elif kind == "add":
                AddOptions.Start(b)
                options = AddOptions.End(b)
                options_type = BuiltinOptions.AddOptions
            else:
                shape_v = int_vector(b, ReshapeOptions.StartNewShapeVector, opts)
                ReshapeOptions.Start(b)
                ReshapeOptions.AddNewShape(b, shape_v)
                options = ReshapeOptions.End(b)
                options_type = BuiltinOptions.ReshapeOptions
            in_v = int_vector(b, Operator.StartInputsVector, ins)
            out_v = int_vector(b, Operator.StartOutputsVector, outs)
            Operator.Start(b)
            Operator.AddOpcodeIndex(b, codes.index(opcode))
            Operator.AddInputs(b, in_v)
            Operator.AddOutputs(b, out_v)
            Operator.AddBuiltinOptionsType(b, options_type)
            if options is not None:
                Operator.AddBuiltinOptions(b, options)
            ops.append(Operator.End(b))
        tensors_v = offset_vector(b, SubGraph.StartTensorsVector, tensors)
        inputs_v = int_vector(b, SubGraph.StartInputsVector, self.inputs)
        outputs_v = int_vector(b, SubGraph.StartOutputsVector, self.outputs)
        ops_v = offset_vector(b, SubGraph.StartOperatorsVector, ops)
        sg_name = b.CreateString("main")
        SubGraph.Start(b)
        SubGraph.AddTensors(b, tensors_v)
        SubGraph.AddInputs(b, inputs_v)
        SubGraph.AddOutputs(b, outputs_v)
        SubGraph.AddOperators(b, ops_v)
        SubGraph.AddName(b, sg_name)
        subgraph = SubGraph.End(b)
        code_offsets = []
        for c in codes:
            OperatorCode.Start(b)
            OperatorCode.AddBuiltinCode(b, c)
            OperatorCode.AddVersion(b, 1)
            code_offsets.append(OperatorCode.End(b))
        codes_v = offset_vector(b, Model.StartOperatorCodesVector, code_offsets)
        subgraphs_v = offset_vector(b, Model.StartSubgraphsVector, [subgraph])
        Buffer.Start(b)
        empty = Buffer.End(b)
        buffers_v = offset_vector(b, Model.StartBuffersVector, [empty])
        desc = b.CreateString("quellmar test model")
        Model.Start(b)
        Model.AddVersion(b, 3)
        Model.AddOperatorCodes(b, codes_v)
        Model.AddSubgraphs(b, subgraphs_v)
        Model.AddDescription(b, desc)
        Model.AddBuffers(b, buffers_v)
        b.Finish(Model.End(b), file_identifier=b"TFL3")
        with open(os.path.join(out_dir, path), "wb") as f:
            f.write(b.Output())


def detector(width=384, height=384, two_outputs=False):
    g = Graph()
    x = g.tensor("image", [1, height, width, 1])
    p = g.tensor("stripes", [1, 1, 5, 1])
    y = g.tensor("scores", [1, 5])
    g.pool(x, p, height, 76, height, 76)
    g.reshape(p, y, [1, 5])
    g.inputs = [x]
    g.outputs = [y, p] if two_outputs else [y]
    return g


def encoder(fh, fw, rows, cols):
    g = Graph()
    x = g.tensor("image", [1, 384, 384, 1])
    p = g.tensor("blocks", [1, rows, cols, 1])
    y = g.tensor("encoding", [1, rows * cols])
    g.pool(x, p, fh, fw, fh, fw)
    g.reshape(p, y, [1, rows * cols])
    g.inputs = [x]
    g.outputs = [y]
    return g


def pregnancy_head():
    g = Graph()
    x = g.tensor("encodings", [1, 192, 192, 1])
    p = g.tensor("mean", [1, 1, 1, 1])
    y = g.tensor("verdict", [1, 1])
    g.pool(x, p, 192, 192, 192, 192)
    g.reshape(p, y, [1, 1])
    g.inputs = [x]
    g.outputs = [y]
    return g


def ageing_head(ordinals=50):
    g = Graph()
    d = g.tensor("depth", [1])
    x = g.tensor("encodings", [1, 64, 288])
    x4 = g.tensor("encodings4", [1, 64, 288, 1])
    width = 288 - 5 * (ordinals - 1)
    d4 = g.tensor("depth4", [1, 1, 1, 1])
    p = g.tensor("pooled", [1, 1, ordinals, 1])
    s = g.tensor("shifted", [1, 1, ordinals, 1])
    y = g.tensor("ordinals", [1, ordinals])
    g.reshape(x, x4, [1, 64, 288, 1])
    g.pool(x4, p, 64, width, 64, 5)
    g.reshape(d, d4, [1, 1, 1, 1])
    g.add(p, d4, s)
    g.reshape(s, y, [1, ordinals])
    g.inputs = [d, x]
    g.outputs = [y]
    return g


os.makedirs(out_dir, exist_ok=True)
detector().write("qvm_768_det_384_v15_2026-02-09_q_edgetpu.tflite")
encoder(384, 2, 1, 192).write("qvm_768_fe_384_v2_2026-02-09_q_edgetpu.tflite")
pregnancy_head().write("qvm_192_192_bp_v2_2026-02-09_edgetpu.tflite")
detector().write("qvm_384_det_384_v17_2026-08-10_q_edgetpu.tflite")
encoder(32, 16, 12, 24).write("qvm_384_fe_age_v2_2026-08-21_q_edgetpu.tflite")
ageing_head().write("qvm_50_fa_v2_2026-08-21_q_edgetpu.tflite")
# Faulty ones for the interpreters' checks.
detector(two_outputs=True).write("test_det_two_outputs.tflite")
detector(width=384, height=500).write("test_det_384x500.tflite")
with open(os.path.join(out_dir, "test_not_a_model.tflite"), "wb") as f:
    f.write(b"not a flat buffer")


# Well-formed files that would crash the engine: each is refused before it
# reads them.
def corrupt(change):
    g = detector()
    change(g)
    return g


POOL = BuiltinOperator.AVERAGE_POOL_2D
corrupt(lambda g: g.ops.__setitem__(0, (POOL, [0], [1], "pool", (384, 76, 0, 76)))).write(
    "test_bad_pool_stride.tflite")
corrupt(lambda g: g.tensors.__setitem__(0, ("image", [1, 384, 384, 1], TensorType.UINT8, [1.0 / 255, 2.0 / 255],
                                            [0, 0]))).write("test_bad_scales.tflite")
corrupt(lambda g: g.tensors.__setitem__(0, ("image", [1, 4096, 4096, 128], TensorType.UINT8, 1.0 / 255,
                                            0))).write("test_bad_huge_tensor.tflite")
corrupt(lambda g: g.ops.__setitem__(0, (POOL, [99], [1], "pool", (384, 76, 384, 76)))).write(
    "test_bad_tensor_index.tflite")
corrupt(lambda g: g.tensors.__setitem__(1, ("stripes", [1, 1, 5, 1], TensorType.UINT8, 1.0 / 255, 0,
                                            7))).write("test_bad_buffer_index.tflite")
# An ADD without its options: the engine's parser reads them all the same.
bare_add = ageing_head()
bare_add.ops = [op if op[3] != "add" else op[:4] + ("bare",) for op in bare_add.ops]
bare_add.write("test_bad_add_options.tflite")
