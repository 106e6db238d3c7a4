// This test build's shutdown leaves the socket as it is, as Winsock leaves a
// thread that waits on a socket another thread shuts down: nothing wakes it.
// Linked in place of the platform's definition.
#include <atomic>

#include "held_shutdown.h"
#include "platform/socket.h"

namespace tv {

namespace {
std::atomic<unsigned> held{0};
}

namespace platform {
void shutdown_socket(NativeSocket) { ++held; }
}  // namespace platform

namespace test {
unsigned held_cuts() { return held.load(); }
}  // namespace test

}  // namespace tv
