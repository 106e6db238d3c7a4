#include "convert/model_f32.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "convert/half.h"
#include "convert/protobuf_wire.h"

namespace tv {
namespace {

using pb::Field;
using pb::Wire;

// TensorProto.DataType
constexpr uint64_t FLOAT = 1;
constexpr uint64_t FLOAT16 = 10;
// AttributeProto.AttributeType
constexpr uint64_t ATTRIBUTE_INT = 2;

// Field numbers of the ONNX messages read here.
namespace model_field {
constexpr uint32_t graph = 7, training_info = 20, functions = 25;
}
namespace graph_field {
constexpr uint32_t node = 1, initializer = 5, input = 11, output = 12, value_info = 13, sparse_initializer = 15;
}
namespace node_field {
constexpr uint32_t input = 1, output = 2, name = 3, op_type = 4, attribute = 5, domain = 7;
}
namespace attribute_field {
constexpr uint32_t name = 1, i = 3, t = 5, g = 6, tensors = 10, graphs = 11, tp = 14, type_protos = 15,
                   type = 20, sparse_tensor = 22, sparse_tensors = 23;
}
namespace tensor_field {
constexpr uint32_t dims = 1, data_type = 2, segment = 3, float_data = 4, int32_data = 5, string_data = 6,
                   int64_data = 7, name = 8, raw_data = 9, double_data = 10, uint64_data = 11,
                   external_data = 13, data_location = 14;
}
namespace sparse_field {
constexpr uint32_t values = 1, indices = 2;
}
namespace value_info_field {
constexpr uint32_t name = 1, type = 2;
}
namespace type_field {
// TypeProto's cases; Tensor and SparseTensor keep elem_type in field 1,
// Sequence and Optional their element's TypeProto in field 1, Map its
// value's TypeProto in field 2.
constexpr uint32_t tensor = 1, sequence = 4, map = 5, sparse_tensor = 8, optional = 9;
constexpr uint32_t elem_type = 1, map_value = 2;
}

// Far deeper than any exported model nests graphs or types; keeps hostile
// input from exhausting the stack.
constexpr int MAX_DEPTH = 48;

// The protocol buffer limit on one message, which the runtime enforces.
constexpr size_t MAX_MODEL_BYTES = size_t{std::numeric_limits<int32_t>::max()};

std::string text(std::string_view v) { return std::string(v); }

// Writes `count` halves, from `raw` (little-endian) or else from
// `int32_values`, as little-endian f32 at `to`. Both ends sit at any byte
// offset in their strings, so the values pass through small aligned buffers.
Status put_floats(char* to, std::string_view raw, const std::vector<uint64_t>& int32_values, size_t count) {
  static_assert(std::endian::native == std::endian::little, "the model stores its values little-endian");
  constexpr size_t CHUNK = 4096;
  uint16_t halves[CHUNK];
  float floats[CHUNK];
  for (size_t done = 0; done < count; done += CHUNK) {
    const size_t n = std::min(CHUNK, count - done);
    if (!raw.empty()) {
      std::memcpy(halves, raw.data() + 2 * done, 2 * n);
    } else {
      for (size_t i = 0; i < n; ++i) {
        if (int32_values[done + i] > 0xffff) return error("a half-precision value does not fit in 16 bits");
        halves[i] = static_cast<uint16_t>(int32_values[done + i]);
      }
    }
    halves_to_floats(halves, n, floats);
    std::memcpy(to + 4 * done, floats, 4 * n);
  }
  return ok_status();
}

class Rewriter {
 public:
  SinglePrecisionModel counts;

  Result<std::string> model(std::string_view bytes) {
    auto fields = pb::parse_message(bytes);
    if (!fields) return error(fields.error());
    size_t graphs = 0;
    for (const Field& f : fields.value()) {
      if (f.number == model_field::functions) return error("the model defines functions of its own");
      if (f.number == model_field::training_info) return error("the model holds training information");
      if (f.number == model_field::graph) ++graphs;
    }
    if (graphs != 1) return error(graphs == 0 ? "the model has no graph" : "the model has several graphs");
    // The graph is nearly all of the model: the fields around it are put
    // around it in place rather than the graph copied once more.
    std::string head, graph, tail;
    bool after_graph = false;
    for (const Field& f : fields.value()) {
      if (f.number == model_field::graph && f.wire == Wire::bytes) {
        auto g = top_graph(f.bytes);
        if (!g) return error(g.error());
        graph = std::move(g.value());
        pb::put_bytes_header(head, f.number, graph.size());
        after_graph = true;
      } else if (f.number == model_field::graph) {
        return error("the model's graph is not a message");
      } else {
        pb::put_field(after_graph ? tail : head, f);
      }
    }
    graph.insert(0, head);
    graph += tail;
    return graph;
  }

 private:
  std::unordered_map<std::string, std::string> renames_;  // edge values: original name -> f32 name
  int depth_ = 0;

  struct Deeper {
    int& depth;
    explicit Deeper(int& d) : depth(++d) {}
    ~Deeper() { --depth; }
    Deeper(const Deeper&) = delete;
    Deeper& operator=(const Deeper&) = delete;
  };

  std::string renamed(std::string_view name) const {
    auto it = renames_.find(text(name));
    return it == renames_.end() ? text(name) : it->second;
  }

  // ---- stored tensors

  Result<std::string> tensor(std::string_view bytes) {
    auto fields = pb::parse_message(bytes);
    if (!fields) return error(fields.error());
    uint64_t type = 0;
    for (const Field& f : fields.value())
      if (f.number == tensor_field::data_type && f.wire == Wire::varint) type = f.value;
    if (type != FLOAT16) return text(bytes);

    std::vector<uint64_t> dims;
    std::vector<uint64_t> int32_values;
    std::string_view raw;
    bool has_raw = false;
    for (const Field& f : fields.value()) {
      switch (f.number) {
        case tensor_field::dims:
        case tensor_field::int32_data: {
          auto& into = f.number == tensor_field::dims ? dims : int32_values;
          if (f.wire == Wire::varint) {
            into.push_back(f.value);
          } else if (f.wire == Wire::bytes) {
            auto packed = pb::packed_varints(f.bytes);
            if (!packed) return error(packed.error());
            into.insert(into.end(), packed.value().begin(), packed.value().end());
          } else {
            return error("a tensor field has the wrong wire type");
          }
          break;
        }
        case tensor_field::raw_data:
          if (f.wire != Wire::bytes) return error("a tensor field has the wrong wire type");
          raw = f.bytes;
          has_raw = true;
          break;
        case tensor_field::segment: return error("a half-precision tensor is stored in segments");
        case tensor_field::external_data: return error("a half-precision tensor is stored outside the model file");
        case tensor_field::data_location:
          if (f.value != 0) return error("a half-precision tensor is stored outside the model file");
          break;
        case tensor_field::float_data:
        case tensor_field::string_data:
        case tensor_field::int64_data:
        case tensor_field::double_data:
        case tensor_field::uint64_data: return error("a half-precision tensor holds values of another type");
        default: break;
      }
    }

    // Element count from the dimensions, bounded by what the bytes can hold.
    uint64_t count = 1;
    for (uint64_t d : dims) {
      if (d > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return error("a tensor has a negative size");
      if (d != 0 && count > MAX_MODEL_BYTES / d) return error("a tensor is larger than a model can be");
      count *= d;
    }
    if (has_raw && !int32_values.empty()) return error("a half-precision tensor holds its values twice");
    const uint64_t held = has_raw ? raw.size() / 2 : int32_values.size();
    if ((has_raw && raw.size() % 2 != 0) || held != count)
      return error("a half-precision tensor holds " + std::to_string(held) + " values for " + std::to_string(count) +
                   " elements");
    if (count * 4 > MAX_MODEL_BYTES) return error("a tensor is larger than a model can be");

    std::string out;
    out.reserve(static_cast<size_t>(count) * 4 + bytes.size() / 4 + 16);
    for (const Field& f : fields.value()) {
      if (f.number == tensor_field::data_type || f.number == tensor_field::int32_data ||
          f.number == tensor_field::raw_data)
        continue;
      pb::put_field(out, f);
    }
    pb::put_varint_field(out, tensor_field::data_type, FLOAT);
    pb::put_bytes_header(out, tensor_field::raw_data, count * 4);
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(count) * 4);
    if (auto s = put_floats(out.data() + at, raw, int32_values, static_cast<size_t>(count)); !s)
      return error(s.error());
    ++counts.tensors;
    return out;
  }

  Result<std::string> sparse_tensor(std::string_view bytes) {
    return rewrite_fields(bytes, [&](const Field& f, std::string& out) -> Status {
      if ((f.number == sparse_field::values || f.number == sparse_field::indices) && f.wire == Wire::bytes)
        return put_rewritten(out, f.number, tensor(f.bytes));
      pb::put_field(out, f);
      return ok_status();
    });
  }

  // ---- declared types

  Result<std::string> type_proto(std::string_view bytes) {
    if (depth_ >= MAX_DEPTH) return error("types are nested too deeply");
    Deeper deeper(depth_);
    return rewrite_fields(bytes, [&](const Field& f, std::string& out) -> Status {
      if (f.wire != Wire::bytes) {
        pb::put_field(out, f);
        return ok_status();
      }
      switch (f.number) {
        case type_field::tensor:
        case type_field::sparse_tensor: return put_rewritten(out, f.number, tensor_type(f.bytes));
        case type_field::sequence:
        case type_field::optional: return put_rewritten(out, f.number, holder_type(f.bytes, type_field::elem_type));
        case type_field::map: return put_rewritten(out, f.number, holder_type(f.bytes, type_field::map_value));
        default: pb::put_field(out, f); return ok_status();
      }
    });
  }

  Result<std::string> tensor_type(std::string_view bytes) {
    return rewrite_fields(bytes, [&](const Field& f, std::string& out) -> Status {
      if (f.number == type_field::elem_type && f.wire == Wire::varint && f.value == FLOAT16) {
        pb::put_varint_field(out, f.number, FLOAT);
        ++counts.types;
      } else {
        pb::put_field(out, f);
      }
      return ok_status();
    });
  }

  // A Sequence, Optional or Map type: the TypeProto in field `inner`.
  Result<std::string> holder_type(std::string_view bytes, uint32_t inner) {
    return rewrite_fields(bytes, [&](const Field& f, std::string& out) -> Status {
      if (f.number == inner && f.wire == Wire::bytes) return put_rewritten(out, f.number, type_proto(f.bytes));
      pb::put_field(out, f);
      return ok_status();
    });
  }

  // A ValueInfoProto; `keep` leaves its type as declared (the edges).
  Result<std::string> value_info(std::string_view bytes, bool keep) {
    return rewrite_fields(bytes, [&](const Field& f, std::string& out) -> Status {
      if (f.wire != Wire::bytes || keep) {
        pb::put_field(out, f);
        return ok_status();
      }
      if (f.number == value_info_field::name) {
        pb::put_bytes_field(out, f.number, renamed(f.bytes));
        return ok_status();
      }
      if (f.number == value_info_field::type) return put_rewritten(out, f.number, type_proto(f.bytes));
      pb::put_field(out, f);
      return ok_status();
    });
  }

  // ---- nodes and graphs

  Result<std::string> node(std::string_view bytes) {
    auto fields = pb::parse_message(bytes);
    if (!fields) return error(fields.error());
    std::string_view op, domain;
    for (const Field& f : fields.value()) {
      if (f.wire != Wire::bytes) continue;
      if (f.number == node_field::op_type) op = f.bytes;
      if (f.number == node_field::domain) domain = f.bytes;
    }
    const bool standard = domain.empty() || domain == "ai.onnx";
    std::string out;
    for (const Field& f : fields.value()) {
      if ((f.number == node_field::input || f.number == node_field::output) && f.wire == Wire::bytes) {
        pb::put_bytes_field(out, f.number, renamed(f.bytes));
      } else if (f.number == node_field::attribute && f.wire == Wire::bytes) {
        if (auto s = put_rewritten(out, f.number, attribute(f.bytes, standard && op == "Cast", standard)); !s)
          return error(s.error());
      } else {
        pb::put_field(out, f);
      }
    }
    return out;
  }

  // Cast's "to" and the "dtype" of the standard operators that make values
  // (random numbers, EyeLike) name an element type.
  Result<std::string> attribute(std::string_view bytes, bool cast, bool standard) {
    auto fields = pb::parse_message(bytes);
    if (!fields) return error(fields.error());
    std::string_view name;
    for (const Field& f : fields.value())
      if (f.number == attribute_field::name && f.wire == Wire::bytes) name = f.bytes;
    const bool names_type = (cast && name == "to") || (standard && name == "dtype");
    std::string out;
    for (const Field& f : fields.value()) {
      Status s = ok_status();
      if (f.number == attribute_field::i && f.wire == Wire::varint && names_type && f.value == FLOAT16) {
        pb::put_varint_field(out, f.number, FLOAT);
        ++counts.attributes;
      } else if (f.wire != Wire::bytes) {
        pb::put_field(out, f);
      } else if (f.number == attribute_field::t || f.number == attribute_field::tensors) {
        s = put_rewritten(out, f.number, tensor(f.bytes));
      } else if (f.number == attribute_field::g || f.number == attribute_field::graphs) {
        s = put_rewritten(out, f.number, graph(f.bytes, {}));
      } else if (f.number == attribute_field::tp || f.number == attribute_field::type_protos) {
        s = put_rewritten(out, f.number, type_proto(f.bytes));
      } else if (f.number == attribute_field::sparse_tensor || f.number == attribute_field::sparse_tensors) {
        s = put_rewritten(out, f.number, sparse_tensor(f.bytes));
      } else {
        pb::put_field(out, f);
      }
      if (!s) return error(s.error());
    }
    return out;
  }

  // A graph with every f16 type made f32, except the values named in `kept`
  // (the top graph's edges), whose declarations stay as they are.
  Result<std::string> graph(std::string_view bytes, const std::unordered_set<std::string>& kept,
                            const std::string& nodes_before = {}, const std::string& nodes_after = {}) {
    if (depth_ >= MAX_DEPTH) return error("graphs are nested too deeply");
    Deeper deeper(depth_);
    auto fields = pb::parse_message(bytes);
    if (!fields) return error(fields.error());
    size_t last_node = fields.value().size();
    for (size_t i = 0; i < fields.value().size(); ++i)
      if (fields.value()[i].number == graph_field::node) last_node = i;
    std::string out;
    out.reserve(bytes.size() * 2);
    out += nodes_before;
    for (size_t i = 0; i < fields.value().size(); ++i) {
      const Field& f = fields.value()[i];
      Status s = ok_status();
      if (f.wire != Wire::bytes) {
        pb::put_field(out, f);
      } else if (f.number == graph_field::node) {
        s = put_rewritten(out, f.number, node(f.bytes));
      } else if (f.number == graph_field::initializer) {
        s = put_rewritten(out, f.number, tensor(f.bytes));
      } else if (f.number == graph_field::sparse_initializer) {
        s = put_rewritten(out, f.number, sparse_tensor(f.bytes));
      } else if (f.number == graph_field::input || f.number == graph_field::output ||
                 f.number == graph_field::value_info) {
        const bool keep = f.number != graph_field::value_info && kept.count(value_name(f.bytes)) > 0;
        s = put_rewritten(out, f.number, value_info(f.bytes, keep));
      } else {
        pb::put_field(out, f);
      }
      if (!s) return error(s.error());
      if (i == last_node) out += nodes_after;
    }
    if (last_node == fields.value().size()) out += nodes_after;
    return out;
  }

  // The top graph: f16 inputs are cast to f32 on the way in and f16 outputs
  // back to f16 on the way out, under their own names.
  Result<std::string> top_graph(std::string_view bytes) {
    auto fields = pb::parse_message(bytes);
    if (!fields) return error(fields.error());
    std::unordered_set<std::string> names;
    if (auto s = collect_names(bytes, names); !s) return error(s.error());

    std::unordered_set<std::string> stored, inputs, produced;
    std::vector<std::string> half_inputs, half_outputs;
    for (const Field& f : fields.value()) {
      if (f.wire != Wire::bytes) continue;
      const bool initializer = f.number == graph_field::initializer;
      if (!initializer && f.number != graph_field::node) continue;
      auto found = strings(f.bytes, initializer ? tensor_field::name : node_field::output);
      if (!found) return error(found.error());
      (initializer ? stored : produced).insert(found.value().begin(), found.value().end());
    }
    for (const Field& f : fields.value()) {
      if (f.wire != Wire::bytes || (f.number != graph_field::input && f.number != graph_field::output)) continue;
      auto half = declares_half(f.bytes);
      if (!half) return error(half.error());
      const std::string name = value_name(f.bytes);
      // An empty name stands for an absent optional value in node inputs.
      if (name.empty()) return error("the graph has an input or output without a name");
      if (f.number == graph_field::input) {
        inputs.insert(name);
        // Inputs with a stored default become f32 along with it.
        if (half.value() && !stored.count(name)) half_inputs.push_back(name);
      } else if (half.value()) {
        half_outputs.push_back(name);
      }
    }

    std::unordered_set<std::string> kept;
    std::string before, after;
    for (const auto& name : half_inputs) {
      if (renames_.count(name)) continue;
      renames_[name] = fresh_name(name, names);
      kept.insert(name);
      before += cast_node(name, renames_[name], FLOAT);
    }
    for (const auto& name : half_outputs) {
      if (renames_.count(name) || inputs.count(name) || stored.count(name) || !produced.count(name))
        return error("the output `" + name + "` is not computed by the graph");
      renames_[name] = fresh_name(name, names);
      kept.insert(name);
      after += cast_node(renames_[name], name, FLOAT16);
    }
    counts.edges = half_inputs.size() + half_outputs.size();
    return graph(bytes, kept, before, after);
  }

  // ---- helpers

  template <class Each>
  Result<std::string> rewrite_fields(std::string_view bytes, Each each) {
    auto fields = pb::parse_message(bytes);
    if (!fields) return error(fields.error());
    std::string out;
    out.reserve(bytes.size());
    for (const Field& f : fields.value())
      if (auto s = each(f, out); !s) return error(s.error());
    return out;
  }

  static Status put_rewritten(std::string& out, uint32_t number, const Result<std::string>& part) {
    if (!part) return error(part.error());
    pb::put_bytes_field(out, number, part.value());
    return ok_status();
  }

  // The length-delimited fields numbered `number` of a message, as text.
  static Result<std::vector<std::string>> strings(std::string_view message, uint32_t number) {
    auto fields = pb::parse_message(message);
    if (!fields) return error(fields.error());
    std::vector<std::string> found;
    for (const Field& f : fields.value())
      if (f.number == number && f.wire == Wire::bytes) found.push_back(text(f.bytes));
    return found;
  }

  static std::string value_name(std::string_view value_info_bytes) {
    auto fields = pb::parse_message(value_info_bytes);
    std::string name;
    if (fields)
      for (const Field& f : fields.value())
        if (f.number == value_info_field::name && f.wire == Wire::bytes) name = text(f.bytes);
    return name;
  }

  // Whether a ValueInfoProto declares a tensor of f16.
  static Result<bool> declares_half(std::string_view value_info_bytes) {
    auto fields = pb::parse_message(value_info_bytes);
    if (!fields) return error(fields.error());
    bool half = false;
    for (const Field& f : fields.value()) {
      if (f.number != value_info_field::type || f.wire != Wire::bytes) continue;
      auto type = pb::parse_message(f.bytes);
      if (!type) return error(type.error());
      for (const Field& tf : type.value()) {
        if (tf.number != type_field::tensor || tf.wire != Wire::bytes) continue;
        auto tensor = pb::parse_message(tf.bytes);
        if (!tensor) return error(tensor.error());
        for (const Field& e : tensor.value())
          if (e.number == type_field::elem_type && e.wire == Wire::varint) half = e.value == FLOAT16;
      }
    }
    return half;
  }

  // Every value name of a graph and the graphs inside it.
  Status collect_names(std::string_view graph_bytes, std::unordered_set<std::string>& names) {
    if (depth_ >= MAX_DEPTH) return error("graphs are nested too deeply");
    Deeper deeper(depth_);
    auto fields = pb::parse_message(graph_bytes);
    if (!fields) return error(fields.error());
    for (const Field& f : fields.value()) {
      if (f.wire != Wire::bytes) continue;
      if (f.number == graph_field::input || f.number == graph_field::output || f.number == graph_field::value_info) {
        names.insert(value_name(f.bytes));
      } else if (f.number == graph_field::initializer) {
        auto found = strings(f.bytes, tensor_field::name);
        if (!found) return error(found.error());
        names.insert(found.value().begin(), found.value().end());
      } else if (f.number == graph_field::node) {
        auto n = pb::parse_message(f.bytes);
        if (!n) return error(n.error());
        for (const Field& nf : n.value()) {
          if (nf.wire != Wire::bytes) continue;
          if (nf.number == node_field::input || nf.number == node_field::output) names.insert(text(nf.bytes));
          if (nf.number != node_field::attribute) continue;
          auto a = pb::parse_message(nf.bytes);
          if (!a) return error(a.error());
          for (const Field& af : a.value()) {
            if ((af.number != attribute_field::g && af.number != attribute_field::graphs) || af.wire != Wire::bytes)
              continue;
            if (auto s = collect_names(af.bytes, names); !s) return s;
          }
        }
      }
    }
    return ok_status();
  }

  static std::string fresh_name(const std::string& base, std::unordered_set<std::string>& names) {
    std::string name = base + "_f32";
    while (names.count(name)) name += "_";
    names.insert(name);
    return name;
  }

  static std::string cast_node(const std::string& from, const std::string& to, uint64_t type) {
    std::string attr;
    pb::put_bytes_field(attr, attribute_field::name, "to");
    pb::put_varint_field(attr, attribute_field::i, type);
    pb::put_varint_field(attr, attribute_field::type, ATTRIBUTE_INT);
    std::string n;
    pb::put_bytes_field(n, node_field::input, from);
    pb::put_bytes_field(n, node_field::output, to);
    pb::put_bytes_field(n, node_field::name, to + "_cast");
    pb::put_bytes_field(n, node_field::op_type, "Cast");
    pb::put_bytes_field(n, node_field::attribute, attr);
    std::string field;
    pb::put_bytes_field(field, graph_field::node, n);
    return field;
  }
};

}  // namespace

Status single_precision_model_fits(uint64_t size) {
  if (size > MAX_MODEL_BYTES) return error("single-precision copy: the model is larger than 2 GB");
  return ok_status();
}

Result<SinglePrecisionModel> single_precision_model(std::string_view model) {
  if (auto fits = single_precision_model_fits(model.size()); !fits) return error(fits.error());
  Rewriter r;
  auto bytes = r.model(model);
  if (!bytes) return error("single-precision copy: " + bytes.error());
  SinglePrecisionModel out = r.counts;
  if (out.tensors + out.attributes + out.types + out.edges == 0) return error("single-precision copy: no half-precision values");
  if (bytes.value().size() > MAX_MODEL_BYTES) return error("single-precision copy: larger than 2 GB");
  out.bytes = std::move(bytes.value());
  return out;
}

}  // namespace tv
