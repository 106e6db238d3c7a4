// The single-precision rewriter of ONNX models on any bytes: an error with a
// text, or a copy that parses again as a message and says what it changed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert/model_f32.h"
#include "convert/protobuf_wire.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto copy = tv::single_precision_model(bytes);
  if (!copy) {
    FUZZ_CHECK(!copy.error().empty());
    return 0;
  }
  const tv::SinglePrecisionModel& m = copy.value();
  FUZZ_CHECK(m.tensors + m.attributes + m.types + m.edges > 0);
  FUZZ_CHECK(!m.bytes.empty());
  FUZZ_CHECK(tv::pb::parse_message(m.bytes).ok());
  return 0;
}
