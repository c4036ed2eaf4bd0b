// tavrel: fetches one fixed page and writes it to standard output.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tavrel.h"
#include "tavrel/platform.h"

namespace {

const WCHAR kTargetUrl[] = L"http://www.example.com";
const DWORD kConnectTimeoutMs = 180000;

}  // namespace

// Auto-reset, signalled once, by OnRequestComplete. A set event stays signalled until a wait
// takes it, so a completion that runs inside SendRequest, before the wait begins, still
// releases the wait; being auto-reset, the event is reset by that wait.
static HANDLE hRequestDone = nullptr;

// True when a write to standard output failed because its reader went away (a closed pipe):
// EPIPE. Windows' C runtime gives EPIPE for WriteFile's ERROR_BROKEN_PIPE but EINVAL for its
// ERROR_NO_DATA ("The pipe is being closed") and ERROR_PIPE_NOT_CONNECTED (Wine's), so there
// the thread's last error tells.
static bool ReaderWentAway(int reason) {
#ifdef _WIN32
    const DWORD lastError = GetLastError();
    if (lastError == ERROR_BROKEN_PIPE || lastError == ERROR_NO_DATA ||
        lastError == ERROR_PIPE_NOT_CONNECTED)
        return true;
#endif
    return reason == EPIPE;
}

// Pushes what standard output still holds to its file and, when a write to it failed (this
// push, a write since errno was last cleared on this thread, or an earlier one that left the
// stream's error flag), says so in one line on standard error. A reader that went away (a
// closed pipe: `tavrel | head -c 10`) is not told, as console tools do not tell it. The exit
// status stays 0 either way.
static void TellFailedStandardOutput() {
    const int beforeFlush = errno;
    errno = 0;
    const bool flushed = fflush(stdout) == 0;
    const int reason = errno != 0 ? errno : beforeFlush;
    if ((flushed && !ferror(stdout)) || ReaderWentAway(reason))
        return;
    fprintf(stderr, "tavrel: standard output: %s\n",
            reason != 0 ? strerror(reason) : "write failed");
}

// The client's completion callback. Runs on the thread that closes the exchange, usually a
// platform notification thread; it reads the client only before signalling, since the main
// thread destroys the client as soon as the wait returns.
static int OnRequestComplete(Tavrel *client) {
    try {
        if (client->errorInfo.GetKind() == 1) {
            std::wstring message = client->errorInfo.GetErrorMessage();
            errno = 0;
            printf("%ls", message.c_str());
        } else {
            std::string response;
            client->GetResponseBody(response);
            // Up to the first zero byte, as "%s" would write it.
            errno = 0;
            fwrite(response.c_str(), 1, strlen(response.c_str()), stdout);
        }
    } catch (...) {
        // Out of memory for the copy: nothing to show, but the wait must still end.
    }
    TellFailedStandardOutput();
    return SetEvent(hRequestDone);
}

int wmain(int argc, wchar_t **argv, wchar_t **envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    hRequestDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (hRequestDone == nullptr) {
        // Without the event the exchange could not be waited for: start none.
        errno = 0;
        printf("CreateEventW failed with error %d", static_cast<int>(GetLastError()));
        TellFailedStandardOutput();
        return 0;
    }
    Tavrel http;
    http.Initialize(OnRequestComplete);
    http.SetTimeout(kConnectTimeoutMs);
    http.SendRequest(kTargetUrl);
    WaitForSingleObject(hRequestDone, INFINITE);
    CloseHandle(hRequestDone);
    hRequestDone = nullptr;
    return 0;
}
