#pragma once

#include "server/connection_stream.h"
#include "server/scripted_server.h"
#include "server/stop_signal.h"

namespace tavrel::test {

// Plays the reply's steps on `stream`, in order. False when the connection has ended meanwhile:
// the reply closed, reset or hung it, the peer went away, or the server stopped (which cuts a
// pause or a trickle short). Steps after a close, reset or hang are not played.
bool playReply(const Reply &reply, ConnectionStream &stream, const StopSignal &stop);

}  // namespace tavrel::test
