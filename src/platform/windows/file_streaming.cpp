#include "platform/file_streaming.h"

namespace tv::platform {

// The library reads file bodies itself here and ends a transfer at the end of the file.
void end_file_transfers_at_end_of_file() {}

}  // namespace tv::platform
