// Wide text written through narrow formatted output ("%ls", "%S") in the charset of CP_ACP, for
// runs where the C library's locale would encode it in another charset or not at all.
#pragma once

#include <string>

namespace tavrel::entry {

// True when LC_CTYPE, as the process has set it, encodes wide text in `charset`.
bool localeEncodes(const std::string &charset);

// From now on, printf and its narrow relatives write each "%ls" and "%S" argument encoded in
// the charset of CP_ACP (read at each call, as CP_ACP is), through iconv. A character that
// charset cannot hold fails the call with -1, as with a locale of that charset. A precision
// counts bytes, the shift back to the charset's initial state included, and what is written
// always ends in that state: a character that does not fit together with its shift back is
// left out, with every character after it. Wide formatting (swprintf) is untouched. glibc
// only; call once, before any other thread starts. False when the C library offers no such
// hook.
bool encodeWideOutputAsAnsi();

}  // namespace tavrel::entry
