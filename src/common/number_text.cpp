#include "common/number_text.h"

#include <charconv>

namespace tv {

std::string fixed_decimals(double value, int digits) {
  char text[400];  // the longest double in fixed notation, with room for the digits
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
  if (ec != std::errc()) return "0";
  return std::string(text, end);
}

}  // namespace tv
