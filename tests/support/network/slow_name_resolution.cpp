// Name resolution that takes its time, for tests of the time-outs around it: a host name of the
// form "resolve-in-<ms>ms.tavrel.test" resolves to 127.0.0.1 after <ms> milliseconds; every
// other name goes to the system's resolver. Linked into a test program, this getaddrinfo takes
// the place of the C library's for the whole process (libcurl's resolver thread included).
#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using GetAddrInfo = int (*)(const char *, const char *, const addrinfo *, addrinfo **);

GetAddrInfo systemGetAddrInfo() {
    static const auto next = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next;
}

// The delay a test name asks for, or -1 for any other name.
long requestedDelayMs(const char *node) {
    unsigned long ms = 0;
    int consumed = 0;
    if (node == nullptr ||
        std::sscanf(node, "resolve-in-%lums.tavrel.test%n", &ms, &consumed) != 1 ||
        node[consumed] != '\0' || ms > 60000) {
        return -1;
    }
    return static_cast<long>(ms);
}

}  // namespace

extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints,
                           addrinfo **result) {
    const GetAddrInfo next = systemGetAddrInfo();
    if (next == nullptr) {
        return EAI_FAIL;
    }
    const long delayMs = requestedDelayMs(node);
    if (delayMs < 0) {
        return next(node, service, hints, result);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    return next("127.0.0.1", service, hints, result);
}
