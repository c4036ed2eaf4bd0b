#pragma once

#include "server/scripted_server.h"

namespace tavrel::test {

// Whether the connection can carry another request after `reply` has been played in answer to
// `request`: neither side asked for "Connection: close", and the reply's response is delimited
// by its head (Content-Length, chunked, or a status without a body). A reply whose response
// ends only when the connection does (or that is not a response at all) must be followed by a
// close, or the client would wait for the end of its body forever.
bool connectionReusableAfter(const RecordedRequest &request, const Reply &reply);

}  // namespace tavrel::test
