// Alone in its file: a test build that must see cut connections held open
// (as Winsock leaves them) links its own definition in place of this one.
#include <sys/socket.h>

#include "platform/socket.h"

namespace tv::platform {

void shutdown_socket(NativeSocket socket) {
  if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
}

}  // namespace tv::platform
