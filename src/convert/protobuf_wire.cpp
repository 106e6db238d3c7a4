#include "convert/protobuf_wire.h"

namespace tv::pb {
namespace {

// Reads a varint at `pos`, moving past it; false when truncated or too long.
bool read_varint(std::string_view in, size_t& pos, uint64_t& value) {
  value = 0;
  for (unsigned shift = 0; shift < 64; shift += 7) {
    if (pos >= in.size()) return false;
    const auto byte = static_cast<uint8_t>(in[pos++]);
    // The tenth byte holds only the top bit of 64.
    if (shift == 63 && byte > 1) return false;
    value |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

uint64_t read_fixed(std::string_view in, size_t pos, size_t size) {
  uint64_t v = 0;
  for (size_t i = 0; i < size; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(in[pos + i])) << (8 * i);
  return v;
}

void put_fixed(std::string& out, uint64_t value, size_t size) {
  for (size_t i = 0; i < size; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void put_key(std::string& out, uint32_t number, Wire wire) {
  put_varint(out, (static_cast<uint64_t>(number) << 3) | static_cast<uint64_t>(wire));
}

}  // namespace

Result<std::vector<Field>> parse_message(std::string_view message) {
  std::vector<Field> fields;
  size_t pos = 0;
  while (pos < message.size()) {
    uint64_t key = 0;
    if (!read_varint(message, pos, key)) return error("a field key is cut off");
    const uint64_t number = key >> 3;
    if (number == 0 || number > 0x1fffffff) return error("a field number is out of range");
    Field f;
    f.number = static_cast<uint32_t>(number);
    switch (key & 7) {
      case 0:
        f.wire = Wire::varint;
        if (!read_varint(message, pos, f.value)) return error("a number is cut off");
        break;
      case 1:
      case 5: {
        const size_t size = (key & 7) == 1 ? 8 : 4;
        f.wire = size == 8 ? Wire::fixed64 : Wire::fixed32;
        if (message.size() - pos < size) return error("a fixed-size number is cut off");
        f.value = read_fixed(message, pos, size);
        pos += size;
        break;
      }
      case 2: {
        f.wire = Wire::bytes;
        uint64_t length = 0;
        if (!read_varint(message, pos, length)) return error("a length is cut off");
        if (length > message.size() - pos) return error("a length runs past the end");
        f.bytes = message.substr(pos, static_cast<size_t>(length));
        pos += static_cast<size_t>(length);
        break;
      }
      default:
        return error("unsupported wire type " + std::to_string(key & 7));
    }
    fields.push_back(f);
  }
  return fields;
}

Result<std::vector<uint64_t>> packed_varints(std::string_view bytes) {
  std::vector<uint64_t> values;
  for (size_t pos = 0; pos < bytes.size();)
    if (!read_varint(bytes, pos, values.emplace_back())) return error("a packed number is cut off");
  return values;
}

void put_varint(std::string& out, uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void put_varint_field(std::string& out, uint32_t number, uint64_t value) {
  put_key(out, number, Wire::varint);
  put_varint(out, value);
}

void put_bytes_header(std::string& out, uint32_t number, uint64_t size) {
  put_key(out, number, Wire::bytes);
  put_varint(out, size);
}

void put_bytes_field(std::string& out, uint32_t number, std::string_view bytes) {
  put_bytes_header(out, number, bytes.size());
  out.append(bytes);
}

void put_field(std::string& out, const Field& field) {
  switch (field.wire) {
    case Wire::varint: put_varint_field(out, field.number, field.value); break;
    case Wire::fixed64:
      put_key(out, field.number, field.wire);
      put_fixed(out, field.value, 8);
      break;
    case Wire::fixed32:
      put_key(out, field.number, field.wire);
      put_fixed(out, field.value, 4);
      break;
    case Wire::bytes: put_bytes_field(out, field.number, field.bytes); break;
  }
}

}  // namespace tv::pb
