#pragma once
// Unicode helpers backed by ICU.
#include <optional>
#include <string>
#include <string_view>

namespace tv {

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Full Unicode lower-case mapping of UTF-8 text (locale-independent).
// Ill-formed sequences are replaced by U+FFFD.
std::string unicode_lower(std::string_view utf8);

// True when `utf8` is empty or every code point has the White_Space property.
bool is_blank(std::string_view utf8);

// UTF-16 to UTF-8, unpaired surrogates becoming U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// UTF-16 to UTF-8, or nothing when an unpaired surrogate makes it no text.
std::optional<std::string> utf16_to_exact_utf8(std::u16string_view text);

// UTF-8 to UTF-16, each ill-formed sequence (its maximal valid prefix, at
// least one byte) becoming U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// Replaces each ill-formed sequence by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The code points of `bytes` for which `keep` is true, in order; ill-formed
// sequences are left out.
std::string keep_code_points(std::string_view bytes, bool (*keep)(char32_t));

}  // namespace tv
