// bench_callback_floor: the copying of tavrel's data model inside WinHTTP's notifications, as a
// second yardstick for tavrel.exe under Wine (bench/wine/run.sh).
//
//   bench_callback_floor BODY_BYTES
//
// It makes the client's calls (a session with the default proxy settings, a GET of
// http://www.example.com/, then the data query and the read, one after the other, each from
// the notification of the one before) and, for every read, the copying of bench_copy_floor: a
// zeroed chunk, and the body so far joined with it into the other of two arrays allocated once
// and reused. What it leaves out against tavrel.exe is the allocation of those arrays and the
// end of the body (the narrow and wide copies, the output). It prints the body's length and a
// checksum of it; exit status 1 when the exchange fails or the body is longer than BODY_BYTES.
#include <windows.h>
#include <winhttp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct Gathering {
    HANDLE done = nullptr;
    HINTERNET request = nullptr;
    size_t capacity = 0;
    char *arrays[2] = {nullptr, nullptr};
    int current = 0;
    char *chunk = nullptr;
    size_t chunkCapacity = 0;
    size_t gathered = 0;
    bool failed = false;
};

Gathering gGathering;

void Finish(bool failed) {
    gGathering.failed = failed;
    SetEvent(gGathering.done);
}

void Read(DWORD available) {
    Gathering &g = gGathering;
    if (available > g.chunkCapacity) {
        delete[] g.chunk;
        g.chunk = new (std::nothrow) char[static_cast<size_t>(available) + 1];
        g.chunkCapacity = g.chunk != nullptr ? available : 0;
    }
    if (g.chunk == nullptr || g.gathered + available > g.capacity) {
        Finish(true);
        return;
    }
    std::memset(g.chunk, 0, static_cast<size_t>(available) + 1);
    if (!WinHttpReadData(g.request, g.chunk, available, nullptr)) {
        Finish(true);
    }
}

void Join(DWORD length) {
    Gathering &g = gGathering;
    char *joined = g.arrays[1 - g.current];
    std::memcpy(joined, g.arrays[g.current], g.gathered);
    std::memcpy(joined + g.gathered, g.chunk, length);
    joined[g.gathered + length] = '\0';
    g.gathered += length;
    g.current = 1 - g.current;
}

void CALLBACK OnStatus(HINTERNET, DWORD_PTR, DWORD status, LPVOID information, DWORD length) {
    Gathering &g = gGathering;
    switch (status) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            if (!WinHttpReceiveResponse(g.request, nullptr)) {
                Finish(true);
            }
            break;
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            if (!WinHttpQueryDataAvailable(g.request, nullptr)) {
                Finish(true);
            }
            break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: {
            const DWORD available = *static_cast<const DWORD *>(information);
            if (available == 0) {
                Finish(false);
            } else {
                Read(available);
            }
            break;
        }
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            if (length == 0) {
                Finish(false);
                break;
            }
            Join(length);
            if (!WinHttpQueryDataAvailable(g.request, nullptr)) {
                Finish(true);
            }
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            Finish(true);
            break;
        default:
            break;
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_callback_floor BODY_BYTES\n");
        return 2;
    }
    Gathering &g = gGathering;
    g.capacity = std::strtoull(argv[1], nullptr, 10);
    g.arrays[0] = new (std::nothrow) char[g.capacity + 1];
    g.arrays[1] = new (std::nothrow) char[g.capacity + 1];
    g.done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (g.arrays[0] == nullptr || g.arrays[1] == nullptr || g.done == nullptr) {
        std::fprintf(stderr, "bench_callback_floor: out of memory\n");
        return 1;
    }
    HINTERNET session =
        WinHttpOpen(L"Tavrel/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
    HINTERNET connection =
        session != nullptr ? WinHttpConnect(session, L"www.example.com", 80, 0) : nullptr;
    g.request = connection != nullptr
                    ? WinHttpOpenRequest(connection, L"GET", L"/", nullptr, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                    : nullptr;
    const bool started =
        g.request != nullptr &&
        WinHttpSetStatusCallback(g.request, OnStatus, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS, 0) !=
            WINHTTP_INVALID_STATUS_CALLBACK &&
        WinHttpSendRequest(g.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                           0, 0);
    const bool finished = started && WaitForSingleObject(g.done, 600000) == WAIT_OBJECT_0;
    if (!finished || g.failed) {
        std::fprintf(stderr, "bench_callback_floor: the exchange failed\n");
        return 1;
    }
    unsigned long long checksum = 0;
    for (size_t i = 0; i < g.gathered; i += 64) {
        checksum = checksum * 31 + static_cast<unsigned char>(g.arrays[g.current][i]);
    }
    std::printf("%zu %llu\n", g.gathered, checksum);
    // The handles and arrays end with the process: a notification may still be on its way.
    return 0;
}
