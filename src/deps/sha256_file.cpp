#include "deps/sha256_file.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

#include <sodium.h>

#include "platform/c_file.h"

namespace tv {

Result<std::string> sha256_file_hex(const std::filesystem::path& file) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(platform::open_c_file(file, "rb"), std::fclose);
  if (!in) return error(std::generic_category().message(errno));
  crypto_hash_sha256_state state;
  if (crypto_hash_sha256_init(&state) != 0) return error("SHA-256 is not available");
  std::vector<unsigned char> buf(262'144);
  for (;;) {
    const size_t got = std::fread(buf.data(), 1, buf.size(), in.get());
    if (got > 0 && crypto_hash_sha256_update(&state, buf.data(), got) != 0) return error("SHA-256 failed");
    if (got < buf.size()) {
      if (std::ferror(in.get())) return error(std::generic_category().message(errno));
      break;
    }
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  if (crypto_hash_sha256_final(&state, digest) != 0) return error("SHA-256 failed");
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < sizeof digest; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

}  // namespace tv
