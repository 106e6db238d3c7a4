#pragma once
// Builds a small 64-bit Windows DLL file that imports the given functions and
// holds nothing else (no code, no entry point), and says where its parts lie,
// so that tests can load it or damage it.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pe_imports.h"

namespace tv::test {

struct PeImage {
  std::vector<uint8_t> bytes;
  // File offsets of the parts the tests damage.
  size_t nt_header = 0x40;
  size_t section_count = 0;     // NumberOfSections
  size_t import_directory = 0;  // the import directory's address (its size follows)
  size_t section_header = 0;
  size_t descriptors = 0;       // the first import descriptor
  size_t stored_end = 0;        // the end of the section's stored bytes (the file's end)
  uint32_t section_rva = 0x1000;
  size_t raw = 0x200;           // where the section's bytes start in the file

  uint32_t rva(size_t file_offset) const { return static_cast<uint32_t>(section_rva + (file_offset - raw)); }
  size_t file_offset(uint32_t address) const { return raw + (address - section_rva); }
  void put16(size_t at, uint16_t v) { std::memcpy(&bytes[at], &v, 2); }
  void put32(size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
  void put64(size_t at, uint64_t v) { std::memcpy(&bytes[at], &v, 8); }
  uint32_t get32(size_t at) const {
    uint32_t v = 0;
    std::memcpy(&v, &bytes[at], 4);
    return v;
  }
};

inline size_t align_up(size_t n, size_t to) { return (n + to - 1) / to * to; }

inline PeImage with_headers(std::vector<uint8_t> section, size_t descriptors);

inline PeImage pe_dll(const std::vector<platform::PeImport>& imports) {
  // The one section's contents: descriptors, then each DLL's lookup and
  // address lists, then the function names (two-byte hint first), then the
  // DLL names. Offsets are relative to the section's start.
  std::vector<uint8_t> section((imports.size() + 1) * 20, 0);
  auto append = [&](const void* data, size_t size) {
    const size_t at = section.size();
    section.resize(at + size);
    if (size > 0) std::memcpy(&section[at], data, size);
    return at;
  };
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&section[at], &v, 4); };
  struct Lists {
    size_t lookup = 0, address = 0;
  };
  std::vector<Lists> lists;
  const uint32_t base = PeImage{}.section_rva;
  for (const auto& dll : imports) {
    const size_t entries = dll.names.size() + dll.ordinals.size() + 1;
    Lists l;
    l.lookup = append(std::vector<uint8_t>(entries * 8).data(), entries * 8);
    l.address = append(std::vector<uint8_t>(entries * 8).data(), entries * 8);
    lists.push_back(l);
  }
  for (size_t d = 0; d < imports.size(); ++d) {
    size_t entry = 0;
    auto put_entry = [&](uint64_t value) {
      std::memcpy(&section[lists[d].lookup + entry * 8], &value, 8);
      std::memcpy(&section[lists[d].address + entry * 8], &value, 8);
      ++entry;
    };
    for (const auto& name : imports[d].names) {
      if (section.size() % 2 != 0) section.push_back(0);
      const size_t at = append("\0\0", 2);
      append(name.c_str(), name.size() + 1);
      put_entry(base + at);
    }
    for (uint16_t ordinal : imports[d].ordinals) put_entry((uint64_t{1} << 63) | ordinal);
  }
  for (size_t d = 0; d < imports.size(); ++d) {
    const size_t name = append(imports[d].dll.c_str(), imports[d].dll.size() + 1);
    put32(d * 20 + 0, static_cast<uint32_t>(base + lists[d].lookup));
    put32(d * 20 + 12, static_cast<uint32_t>(base + name));
    put32(d * 20 + 16, static_cast<uint32_t>(base + lists[d].address));
  }
  return with_headers(std::move(section), imports.size());
}

// The file around one import section whose first bytes are `descriptors`
// import descriptors and their zero end.
inline PeImage with_headers(std::vector<uint8_t> section, size_t descriptors) {
  PeImage image;
  const uint32_t base = image.section_rva;
  const size_t content = section.size();
  section.resize(align_up(content, 0x200), 0);

  image.bytes.assign(image.raw + section.size(), 0);
  image.put16(0, 0x5A4D);  // "MZ"
  image.put32(0x3C, static_cast<uint32_t>(image.nt_header));
  const size_t nt = image.nt_header;
  image.put32(nt, 0x00004550);  // "PE\0\0"
  image.put16(nt + 4, 0x8664);  // x64
  image.section_count = nt + 6;
  image.put16(nt + 6, 1);
  image.put16(nt + 20, 240);     // optional header size
  image.put16(nt + 22, 0x2022);  // executable, large addresses, DLL
  const size_t opt = nt + 24;
  image.put16(opt, 0x20B);  // PE32+
  image.put32(opt + 8, static_cast<uint32_t>(section.size()));
  image.put32(opt + 20, base);
  image.put64(opt + 24, 0x7FF6A0000000ull);  // preferred address
  image.put32(opt + 32, 0x1000);              // section alignment
  image.put32(opt + 36, 0x200);               // file alignment
  image.put16(opt + 40, 6);
  image.put16(opt + 48, 6);
  image.put32(opt + 56, static_cast<uint32_t>(base + align_up(content, 0x1000)));  // image size
  image.put32(opt + 60, static_cast<uint32_t>(image.raw));                       // header size
  image.put16(opt + 68, 3);       // console subsystem
  image.put16(opt + 70, 0x0100);  // NX compatible
  image.put64(opt + 72, 0x100000);
  image.put64(opt + 80, 0x1000);
  image.put64(opt + 88, 0x100000);
  image.put64(opt + 96, 0x1000);
  image.put32(opt + 108, 16);  // data directories
  image.import_directory = opt + 112 + 8;
  image.put32(image.import_directory, base);
  image.put32(image.import_directory + 4, static_cast<uint32_t>((descriptors + 1) * 20));
  image.section_header = opt + 240;
  const size_t s = image.section_header;
  std::memcpy(&image.bytes[s], ".idata\0", 8);
  image.put32(s + 8, static_cast<uint32_t>(content));
  image.put32(s + 12, base);
  image.put32(s + 16, static_cast<uint32_t>(section.size()));
  image.put32(s + 20, static_cast<uint32_t>(image.raw));
  image.put32(s + 36, 0xC0000040);  // initialised data, read, write
  std::memcpy(&image.bytes[image.raw], section.data(), section.size());
  image.descriptors = image.raw;
  image.stored_end = image.bytes.size();
  return image;
}

// `dlls` import descriptors that all name one DLL and one list of
// `functions` entries, each entry the same name: a small file whose table
// reads as dlls x functions names.
inline PeImage pe_dll_sharing_one_list(size_t dlls, size_t functions) {
  const uint32_t base = PeImage{}.section_rva;
  std::vector<uint8_t> section((dlls + 1) * 20, 0);
  const size_t list = section.size();
  section.resize(list + (functions + 1) * 8, 0);
  const size_t name = section.size();
  for (const char c : std::string_view("\0\0a\0", 4)) section.push_back(static_cast<uint8_t>(c));
  const size_t dll = section.size();
  for (const char c : std::string_view("KERNEL32.dll\0", 13)) section.push_back(static_cast<uint8_t>(c));
  const uint64_t entry = base + name;
  for (size_t i = 0; i < functions; ++i) std::memcpy(&section[list + i * 8], &entry, 8);
  for (size_t d = 0; d < dlls; ++d) {
    const uint32_t fields[] = {static_cast<uint32_t>(base + list), static_cast<uint32_t>(base + dll),
                               static_cast<uint32_t>(base + list)};
    std::memcpy(&section[d * 20 + 0], &fields[0], 4);
    std::memcpy(&section[d * 20 + 12], &fields[1], 4);
    std::memcpy(&section[d * 20 + 16], &fields[2], 4);
  }
  return with_headers(std::move(section), dlls);
}

// A DLL importing two functions of one DLL and one of another, damaged in
// each way a reader must survive; `says` is part of the error it should give.
struct DamagedPe {
  const char* label;
  std::vector<uint8_t> bytes;
  const char* says;
  bool headers = false;  // the headers themselves: a system loader refuses it before its imports
};

inline std::vector<DamagedPe> damaged_pe_images() {
  const std::vector<platform::PeImport> imports = {{"KERNEL32.dll", {"GetTickCount", "Sleep"}, {}},
                                                   {"MSVCP140.dll", {"?_Xlength_error@std@@YAXPEBD@Z"}, {}}};
  std::vector<DamagedPe> out;
  auto add = [&](const char* label, const char* says, auto damage) {
    PeImage image = pe_dll(imports);
    damage(image);
    const bool headers = image.bytes.size() < image.raw || std::string_view(label).starts_with("PE header");
    out.push_back({label, std::move(image.bytes), says, headers});
  };
  auto fill = [](PeImage& image, size_t from, size_t to, uint8_t value) {
    std::memset(&image.bytes[from], value, to - from);
  };
  add("empty", "no MZ header", [](PeImage& i) { i.bytes.clear(); });
  add("cut inside the headers", "optional header lies past its end", [](PeImage& i) { i.bytes.resize(100); });
  add("cut inside the import table", "import table has no end",
      [](PeImage& i) { i.bytes.resize(i.descriptors + 10); });
  add("cut before the names", "name", [](PeImage& i) { i.bytes.resize(i.descriptors + 60); });
  add("PE header offset near 4 GiB", "PE header lies past its end", [](PeImage& i) { i.put32(0x3C, 0xFFFFFFF0); });
  add("PE header offset at the last bytes", "PE header lies past its end",
      [](PeImage& i) { i.put32(0x3C, static_cast<uint32_t>(i.bytes.size() - 2)); });
  add("65,535 sections", "section table runs past its end", [](PeImage& i) { i.put16(i.section_count, 0xFFFF); });
  add("import table outside every section", "import table lies outside",
      [](PeImage& i) { i.put32(i.import_directory, 0x7FFFFFF0); });
  add("descriptors running past the section's end", "import table has no end", [&](PeImage& i) {
    fill(i, i.stored_end - 10, i.stored_end, 0x11);
    i.put32(i.import_directory, i.rva(i.stored_end - 10));
  });
  add("DLL name without an end", "DLL name in its import table lies outside it or has no end", [&](PeImage& i) {
    fill(i, i.stored_end - 4, i.stored_end, 'a');
    i.put32(i.descriptors + 12, i.rva(i.stored_end - 4));
  });
  add("DLL name outside every section", "DLL name", [](PeImage& i) { i.put32(i.descriptors + 12, 0xFFFFFFFF); });
  add("function name without an end", "function name of KERNEL32.dll", [&](PeImage& i) {
    fill(i, i.stored_end - 6, i.stored_end, 'a');
    i.put64(i.file_offset(i.get32(i.descriptors)), i.rva(i.stored_end - 6));
  });
  add("function name address near 2 GiB", "function name of KERNEL32.dll",
      [](PeImage& i) { i.put64(i.file_offset(i.get32(i.descriptors)), 0x7FFFFFFF); });
  add("function list running past the section's end", "function list of KERNEL32.dll has no end", [&](PeImage& i) {
    i.put64(i.stored_end - 8, (uint64_t{1} << 63) | 7);  // an ordinal, then the end of the file
    i.put32(i.descriptors, i.rva(i.stored_end - 8));
  });
  add("section stored past the file's end", "import table lies outside",
      [](PeImage& i) { i.put32(i.section_header + 20, 0x7FFFFF00); });
  add("section longer than the file, names cut off", "name", [](PeImage& i) {
    i.put32(i.section_header + 16, 0xFFFFFF00);
    i.bytes.resize(i.descriptors + 100);
  });
  // 600 KB asking for 268 million names.
  PeImage shared = pe_dll_sharing_one_list(4096, 65536);
  out.push_back({"4,096 DLL entries sharing one list of 65,536 functions", std::move(shared.bytes),
                 "names more entries than the file holds"});
  return out;
}

}  // namespace tv::test
