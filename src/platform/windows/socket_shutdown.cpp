// Alone in its file: a test build that must see cut connections held open
// (as Winsock leaves them) links its own definition in place of this one.
#include <winsock2.h>

#include "platform/socket.h"

namespace tv::platform {

void shutdown_socket(NativeSocket socket) {
  if (socket != NO_SOCKET) ::shutdown(socket, SD_BOTH);
}

}  // namespace tv::platform
