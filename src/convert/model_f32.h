#pragma once
// A single-precision copy of a half-precision ONNX model, made in memory for
// runtimes with few half-precision kernels (the CPU provider converts around
// nearly every node otherwise). Stored half-precision tensors become f32,
// casts and type attributes that name f16 name f32, and every declared f16
// type becomes f32; the top graph's f16 inputs and outputs keep their names
// and types, with a cast at each edge, so callers feed and read the same
// tensors as before. Works on the protocol buffer bytes alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tv {

struct SinglePrecisionModel {
  std::string bytes;     // the serialised copy
  size_t tensors = 0;    // stored half-precision tensors converted
  size_t attributes = 0; // "to" / "dtype" attributes that named f16
  size_t types = 0;      // declared f16 types changed
  size_t edges = 0;      // casts added at the top graph's inputs and outputs
};

// An error (readable text) for anything the copy cannot stand for exactly:
// malformed bytes, tensors stored outside the file or in segments, model-local
// functions, training information, nesting deeper than any real model's, or
// a model without half-precision values.
Result<SinglePrecisionModel> single_precision_model(std::string_view model);

// Refuses a model of `size` bytes that no copy can be made of (over 2 GB, the
// limit on one protocol buffer message), before it is read.
Status single_precision_model_fits(uint64_t size);

}  // namespace tv
