// The replies behind the transcript's proxied sequences: route "/<sequence>" for each.
#pragma once

#include "server/scripted_server.h"

namespace tavrel::transcript {

// Routes every proxied sequence of the transcript program on `server`; anything else gets a
// 500 whose body names the missing route, so a sequence without a reply shows in the output.
void routeTranscriptSequences(tavrel::test::ScriptedServer &server);

}  // namespace tavrel::transcript
