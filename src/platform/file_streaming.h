#pragma once
// Streaming a file body straight from its descriptor to a socket.

namespace tv::platform {

// The HTTP library sends file bodies with sendfile and simply calls again
// when a call sent nothing, which is what sendfile does at the end of a file
// that shrank under a transfer: the connection's thread then spins for ever.
// Once this has run, such a call reports an input error instead, on which the
// library reads the file itself, finds its end and closes the connection.
void end_file_transfers_at_end_of_file();

}  // namespace tv::platform
