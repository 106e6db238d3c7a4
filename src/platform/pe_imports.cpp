#include "platform/pe_imports.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

namespace tv::platform {
namespace {

// Far more than any real file has; a damaged count stops here.
constexpr size_t kMaxDlls = 4096;
constexpr size_t kMaxFunctions = 65536;

// Little-endian numbers at offsets into a span; `has` before every read.
struct Bytes {
  std::span<const uint8_t> data;

  bool has(uint64_t offset, uint64_t size) const { return offset <= data.size() && size <= data.size() - offset; }
  uint64_t number(uint64_t at, int size) const {
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | data[static_cast<size_t>(at) + static_cast<size_t>(i)];
    return value;
  }
  uint16_t u16(uint64_t at) const { return static_cast<uint16_t>(number(at, 2)); }
  uint32_t u32(uint64_t at) const { return static_cast<uint32_t>(number(at, 4)); }
};

struct Section {
  uint64_t rva = 0;
  uint64_t raw_offset = 0;
  uint64_t raw_size = 0;
};

// Addresses as the loaded image has them (relative virtual addresses),
// found in the file through the section table.
class Image {
 public:
  Image(std::span<const uint8_t> file, uint64_t header_size, std::vector<Section> sections)
      : file_(file), header_size_(header_size), sections_(std::move(sections)) {}

  // The file's bytes from `rva` to the end of the part holding it (its
  // section's stored bytes, or the headers), never past the file's end.
  std::optional<Bytes> at(uint64_t rva) const {
    for (const Section& s : sections_)
      if (rva >= s.rva && rva - s.rva < s.raw_size) return bytes(s.raw_offset + (rva - s.rva), s.raw_offset + s.raw_size);
    if (rva < header_size_) return bytes(rva, header_size_);
    return std::nullopt;
  }

  // The text at `rva` up to its terminating zero byte.
  std::optional<std::string> text(uint64_t rva) const {
    const std::optional<Bytes> from = at(rva);
    if (!from) return std::nullopt;
    const auto* end = static_cast<const uint8_t*>(std::memchr(from->data.data(), 0, from->data.size()));
    if (end == nullptr) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(from->data.data()), static_cast<size_t>(end - from->data.data()));
  }

 private:
  std::optional<Bytes> bytes(uint64_t begin, uint64_t end) const {
    end = std::min<uint64_t>(end, file_.size());
    if (begin >= end) return std::nullopt;
    return Bytes{file_.subspan(static_cast<size_t>(begin), static_cast<size_t>(end - begin))};
  }

  std::span<const uint8_t> file_;
  uint64_t header_size_;
  std::vector<Section> sections_;
};

Error damaged(std::string_view what) { return error("the file is damaged: " + std::string(what)); }

// In a sound file every list entry, name and descriptor the table names is
// stored once, so all of them together fit in the file. Damaged entries that
// all point at the same list and name could otherwise ask for billions of
// names from a small file; this counts what is read against the file's size.
class ReadBudget {
 public:
  explicit ReadBudget(size_t file_size) : left_(file_size) {}
  // False once more has been read than the file holds.
  bool take(uint64_t bytes) {
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }

 private:
  uint64_t left_;
};

Error more_than_the_file_holds() { return damaged("its import table names more entries than the file holds"); }

// The functions one DLL entry names, from its list of 4- or 8-byte entries.
Status read_functions(const Image& image, uint64_t list_rva, bool wide, PeImport& into, ReadBudget& budget) {
  const std::optional<Bytes> list = image.at(list_rva);
  if (!list) return damaged("the function list of " + into.dll + " lies outside it");
  const int entry_size = wide ? 8 : 4;
  const uint64_t by_number = uint64_t{1} << (entry_size * 8 - 1);
  for (size_t i = 0;; ++i) {
    const uint64_t at = uint64_t{i} * static_cast<uint64_t>(entry_size);
    if (i == kMaxFunctions || !list->has(at, static_cast<uint64_t>(entry_size)))
      return damaged("the function list of " + into.dll + " has no end");
    if (!budget.take(static_cast<uint64_t>(entry_size))) return more_than_the_file_holds();
    const uint64_t entry = list->number(at, entry_size);
    if (entry == 0) return ok_status();
    if (entry & by_number) {
      into.ordinals.push_back(static_cast<uint16_t>(entry & 0xFFFF));
      continue;
    }
    // A two-byte hint, then the name.
    std::optional<std::string> name = image.text((entry & 0x7FFFFFFF) + 2);
    if (!name) return damaged("a function name of " + into.dll + " lies outside it or has no end");
    if (!budget.take(name->size() + 3)) return more_than_the_file_holds();  // hint, name, zero byte
    into.names.push_back(std::move(*name));
  }
}

}  // namespace

Result<std::vector<PeImport>> pe_imports(std::span<const uint8_t> file) {
  const Bytes b{file};
  if (!b.has(0, 64) || b.u16(0) != 0x5A4D) return error("not a Windows program file (no MZ header)");
  const uint64_t nt = b.u32(0x3C);
  if (!b.has(nt, 24)) return damaged("its PE header lies past its end");
  if (b.u32(nt) != 0x00004550) return error("not a Windows program file (no PE signature)");
  const uint64_t section_count = b.u16(nt + 6);
  const uint64_t optional_size = b.u16(nt + 20);
  const uint64_t opt = nt + 24;
  if (!b.has(opt, optional_size) || optional_size < 2) return damaged("its optional header lies past its end");
  const uint16_t magic = b.u16(opt);
  if (magic != 0x10B && magic != 0x20B) return error("not a Windows program file (unknown optional header)");
  const bool wide = magic == 0x20B;
  // Where the two layouts differ: the data directories and their count.
  const uint64_t directories = wide ? 112 : 96;
  if (optional_size < directories) return damaged("its optional header is too short");
  const uint64_t header_size = b.u32(opt + 60);
  const uint64_t directory_count = b.u32(opt + directories - 4);
  if (directory_count < 2 || optional_size < directories + 16) return std::vector<PeImport>{};  // nothing imported
  const uint64_t import_rva = b.u32(opt + directories + 8);
  if (import_rva == 0) return std::vector<PeImport>{};

  const uint64_t table = opt + optional_size;
  if (!b.has(table, section_count * 40)) return damaged("its section table runs past its end");
  std::vector<Section> sections;
  for (uint64_t i = 0; i < section_count; ++i) {
    const uint64_t s = table + i * 40;
    sections.push_back(Section{b.u32(s + 12), b.u32(s + 20), b.u32(s + 16)});
  }
  const Image image(file, header_size, std::move(sections));

  const std::optional<Bytes> descriptors = image.at(import_rva);
  if (!descriptors) return damaged("its import table lies outside it");
  ReadBudget budget(file.size());
  std::vector<PeImport> out;
  for (size_t i = 0;; ++i) {
    // 20 bytes each: function list, time stamp, forwarder chain, name, address table; a zero name ends them.
    const uint64_t d = uint64_t{i} * 20;
    if (i == kMaxDlls || !descriptors->has(d, 20)) return damaged("its import table has no end");
    const uint64_t name_rva = descriptors->u32(d + 12);
    if (name_rva == 0) return out;
    std::optional<std::string> dll = image.text(name_rva);
    if (!dll) return damaged("a DLL name in its import table lies outside it or has no end");
    if (!budget.take(20 + dll->size() + 1)) return more_than_the_file_holds();
    PeImport entry{std::move(*dll), {}, {}};
    // The address table holds the same list until the loader fills it in.
    const uint64_t lookup = descriptors->u32(d);
    const uint64_t list = lookup != 0 ? lookup : descriptors->u32(d + 16);
    if (list != 0)
      if (Status read = read_functions(image, list, wide, entry, budget); !read) return error(read.error());
    out.push_back(std::move(entry));
  }
}

}  // namespace tv::platform
