#pragma once

#include <string>

namespace tavrel::test {

// The standard reason phrase of a common status code ("OK", "Not Found"), else "Status".
std::string reasonPhrase(int status);

}  // namespace tavrel::test
