#pragma once
// Extension and name-order rules of the media route and the catalogue.
#include <optional>
#include <string>
#include <string_view>

namespace tv {

// The text after the last "."; none without a "." or when the only "." is the
// first character (".mp4"); empty for a name that ends in ".".
std::optional<std::string_view> name_extension(std::string_view name);

// The extension lower-cased with the Unicode mapping; none when there is no
// extension or it is not valid UTF-8.
std::optional<std::string> lower_extension(std::string_view name);

// The Unicode lower-case form used to order names (ASCII without a round trip through ICU).
std::string name_sort_key(std::string_view name);

}  // namespace tv
