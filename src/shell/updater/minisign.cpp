// Verification of minisign signatures: Ed25519 over the file ("Ed") or over its
// BLAKE2b-512 digest ("ED"), plus the signature over the trusted comment.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <sodium.h>

#include "shell/updater/updater.h"

namespace tv {
namespace {

constexpr size_t KEY_ID_BYTES = 8;

struct PublicKey {
  unsigned char key_id[KEY_ID_BYTES];
  unsigned char key[crypto_sign_PUBLICKEYBYTES];
};

struct Signature {
  bool prehashed = false;
  unsigned char key_id[KEY_ID_BYTES];
  unsigned char sig[crypto_sign_BYTES];
  std::string trusted_comment;
  unsigned char global_sig[crypto_sign_BYTES];
};

bool sodium_ready() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = sodium_init() >= 0; });
  return ok;
}

std::optional<std::vector<unsigned char>> base64_decode(std::string_view text) {
  std::vector<unsigned char> out(text.size() / 4 * 3 + 3);
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \r\n\t", &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = nl + 1;
  }
  return lines;
}

// Either the Base64 of a whole minisign text file, or that text itself.
std::optional<std::string> unwrap_text(const std::string& given) {
  if (given.rfind("untrusted comment:", 0) == 0) return given;
  auto raw = base64_decode(given);
  if (!raw) return std::nullopt;
  return std::string(raw->begin(), raw->end());
}

Result<PublicKey> parse_public_key(const std::string& pubkey_base64) {
  std::optional<std::string> key_line;
  if (auto bare = base64_decode(pubkey_base64); bare && bare->size() == 42) {
    key_line = pubkey_base64;  // just the key line
  } else if (auto text = unwrap_text(pubkey_base64)) {
    for (const auto& line : lines_of(*text))
      if (!line.empty() && line.rfind("untrusted comment:", 0) != 0) {
        key_line = line;
        break;
      }
  }
  if (!key_line) return error("the update public key is not a minisign public key");
  auto raw = base64_decode(*key_line);
  if (!raw || raw->size() != 2 + KEY_ID_BYTES + crypto_sign_PUBLICKEYBYTES ||
      std::memcmp(raw->data(), "Ed", 2) != 0)
    return error("the update public key is not a minisign Ed25519 public key");
  PublicKey pk;
  std::memcpy(pk.key_id, raw->data() + 2, KEY_ID_BYTES);
  std::memcpy(pk.key, raw->data() + 2 + KEY_ID_BYTES, sizeof pk.key);
  return pk;
}

Result<Signature> parse_signature(const std::string& given) {
  auto text = unwrap_text(given);
  if (!text) return error("the update signature is not valid Base64");
  const auto lines = lines_of(*text);
  const std::string_view trusted_prefix = "trusted comment: ";
  if (lines.size() < 4 || lines[0].rfind("untrusted comment:", 0) != 0 ||
      lines[2].rfind(trusted_prefix, 0) != 0)
    return error("the update signature is not a minisign signature");
  auto raw = base64_decode(lines[1]);
  if (!raw || raw->size() != 2 + KEY_ID_BYTES + crypto_sign_BYTES)
    return error("the update signature is not a minisign signature");
  Signature s;
  if (std::memcmp(raw->data(), "ED", 2) == 0)
    s.prehashed = true;
  else if (std::memcmp(raw->data(), "Ed", 2) == 0)
    s.prehashed = false;
  else
    return error("the update signature uses an unknown algorithm");
  std::memcpy(s.key_id, raw->data() + 2, KEY_ID_BYTES);
  std::memcpy(s.sig, raw->data() + 2 + KEY_ID_BYTES, crypto_sign_BYTES);
  s.trusted_comment = lines[2].substr(trusted_prefix.size());
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES)
    return error("the update signature's trusted comment is not signed");
  std::memcpy(s.global_sig, global->data(), crypto_sign_BYTES);
  return s;
}

Result<std::vector<unsigned char>> blake2b_512_of_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return error("cannot read the downloaded update");
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<char> buf(1 << 16);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const auto got = in.gcount();
    if (got > 0)
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buf.data()),
                                static_cast<unsigned long long>(got));
  }
  if (in.bad()) return error("cannot read the downloaded update");
  std::vector<unsigned char> digest(crypto_generichash_BYTES_MAX);
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

Result<std::vector<unsigned char>> whole_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return error("cannot read the downloaded update");
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return error("cannot read the downloaded update");
  return data;
}

}  // namespace

Status verify_minisign_file(const std::filesystem::path& file, const std::string& signature,
                            const std::string& pubkey_base64) {
  if (!sodium_ready()) return error("the signature library could not start");
  auto pk = parse_public_key(pubkey_base64);
  if (!pk) return error(pk.error());
  auto sig = parse_signature(signature);
  if (!sig) return error(sig.error());
  const PublicKey& key = pk.value();
  const Signature& s = sig.value();
  if (std::memcmp(key.key_id, s.key_id, KEY_ID_BYTES) != 0)
    return error("the update was signed with a different key");

  auto message = s.prehashed ? blake2b_512_of_file(file) : whole_file(file);
  if (!message) return error(message.error());
  if (crypto_sign_verify_detached(s.sig, message.value().data(), message.value().size(),
                                  key.key) != 0)
    return error("the update's signature does not verify");

  std::vector<unsigned char> global(s.sig, s.sig + crypto_sign_BYTES);
  global.insert(global.end(), s.trusted_comment.begin(), s.trusted_comment.end());
  if (crypto_sign_verify_detached(s.global_sig, global.data(), global.size(), key.key) != 0)
    return error("the update signature's trusted comment does not verify");
  return ok_status();
}

}  // namespace tv
