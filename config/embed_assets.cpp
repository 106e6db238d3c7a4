// Build tool: writes a C++ source holding files as byte arrays.
//   tv_embed_assets assets <dist dir> <out.cpp>   every file under dist, zlib-compressed,
//                                                 as the shell's asset table
//   tv_embed_assets blob <name> <file> <out.cpp>  one file as raw bytes
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(std::ostream& out, const std::string& name, const std::string& bytes) {
  out << "alignas(16) const unsigned char " << name << "[] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) out << "\n  ";
    out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ',';
  }
  if (bytes.empty()) out << "0";
  out << "\n};\n";
}

// Only rewrite when the text changed, so an unchanged UI does not relink everything.
int write_if_changed(const fs::path& out_path, const std::string& text) {
  if (fs::exists(out_path) && read_file(out_path) == text) return 0;
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  out << text;
  return out.flush() ? 0 : 1;
}

int embed_assets(const fs::path& dist, const fs::path& out_path) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dist))
    if (e.is_regular_file() && e.path().filename().string().front() != '.') files.push_back(e.path());
  std::sort(files.begin(), files.end());
  if (std::none_of(files.begin(), files.end(),
                   [&](const fs::path& p) { return p == dist / "index.html"; })) {
    std::fprintf(stderr, "tv_embed_assets: %s has no index.html\n", dist.c_str());
    return 1;
  }
  std::ostringstream out;
  out << "// Generated from the built web UI; do not edit.\n#include \"config/embedded.h\"\n\n"
         "namespace {\n";
  std::vector<std::string> rows;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string raw = read_file(files[i]);
    uLongf len = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(len, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &len,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
      return 1;
    packed.resize(len);
    const std::string name = "asset_" + std::to_string(i);
    write_bytes(out, name, packed);
    std::string request = "/" + fs::relative(files[i], dist).generic_string();
    rows.push_back("  {\"" + request + "\", " + name + ", " + std::to_string(packed.size()) +
                   ", " + std::to_string(raw.size()) + "},");
  }
  out << "const tv::shell::EmbeddedAsset table[] = {\n";
  for (const auto& r : rows) out << r << "\n";
  out << "};\n}  // namespace\n\nnamespace tv::config {\n"
         "shell::AssetTable embedded_assets() { return table; }\n}  // namespace tv::config\n";
  return write_if_changed(out_path, out.str());
}

int embed_blob(const std::string& name, const fs::path& file, const fs::path& out_path) {
  const std::string raw = read_file(file);
  std::ostringstream out;
  out << "// Generated; do not edit.\n#include <cstddef>\n#include <span>\n\nnamespace {\n";
  write_bytes(out, "bytes", raw);
  out << "}  // namespace\n\nnamespace tv::config {\nstd::span<const unsigned char> " << name
      << "() { return {bytes, " << raw.size() << "}; }\n}  // namespace tv::config\n";
  return write_if_changed(out_path, out.str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "assets" && argc == 4) return embed_assets(argv[2], argv[3]);
  if (mode == "blob" && argc == 5) return embed_blob(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: tv_embed_assets assets <dist> <out.cpp> | blob <name> <file> <out.cpp>\n");
  return 2;
}
