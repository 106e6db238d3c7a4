#pragma once
// UTF-8 one sequence at a time: by ICU where it is linked, by hand on Windows.
#include <cstddef>
#include <string_view>

namespace tv {

inline constexpr char32_t INVALID_UTF8 = 0xFFFFFFFF;

// Decodes the well-formed sequence at `i` and advances `i` past it; for an
// ill-formed one INVALID_UTF8, with `i` past its maximal valid prefix (at
// least one byte), as ICU does.
char32_t next_utf8_code_point(std::string_view text, size_t& i);

}  // namespace tv
