#pragma once
// Numbers written as text for machines and logs. GTK applies the user's
// locale at start-up, after which printf-style float formatting writes a
// decimal comma under many locales; these never depend on the locale.
#include <string>

namespace tv {

// Fixed-point notation with exactly `digits` digits after a "." (rounded to
// nearest, an exact tie to even), e.g. fixed_decimals(23.94, 1) == "23.9".
std::string fixed_decimals(double value, int digits);

}  // namespace tv
