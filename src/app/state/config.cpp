#include "app/state/config.h"

namespace tv {
// Filled in by the settings work.
}  // namespace tv
