#pragma once
// The protocol buffer wire format, without a schema: a message as its list of
// fields, and writers for fields. Every length and varint is checked against
// the bytes at hand; nothing here trusts its input.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tv::pb {

enum class Wire : uint8_t { varint = 0, fixed64 = 1, bytes = 2, fixed32 = 5 };

struct Field {
  uint32_t number = 0;
  Wire wire = Wire::varint;
  uint64_t value = 0;      // varint, fixed64 and fixed32 fields
  std::string_view bytes;  // length-delimited fields: a view into the parsed message
};

// The fields of one message in their order. Groups (wire types 3 and 4),
// field number 0, varints longer than 10 bytes and lengths past the end are
// errors.
Result<std::vector<Field>> parse_message(std::string_view message);

// The varints of a packed repeated field (or one varint field's value).
Result<std::vector<uint64_t>> packed_varints(std::string_view bytes);

void put_varint(std::string& out, uint64_t value);
void put_varint_field(std::string& out, uint32_t number, uint64_t value);
void put_bytes_field(std::string& out, uint32_t number, std::string_view bytes);
// The key and length of a bytes field whose `size` bytes the caller appends.
void put_bytes_header(std::string& out, uint32_t number, uint64_t size);
// The field as it was read.
void put_field(std::string& out, const Field& field);

}  // namespace tv::pb
