// tavrel: fetches one fixed page and writes it to standard output.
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

// The client's completion callback. Runs on the thread that closes the exchange, usually a
// platform notification thread; it reads the client only before signalling, since the main
// thread destroys the client as soon as the wait returns.
static int OnRequestComplete(Tavrel *client) {
    try {
        if (client->errorInfo.GetKind() == 1) {
            std::wstring message = client->errorInfo.GetErrorMessage();
            printf("%ls", message.c_str());
        } else {
            std::string response;
            client->GetResponseBody(response);
            // Up to the first zero byte, as "%s" would write it.
            fwrite(response.c_str(), 1, strlen(response.c_str()), stdout);
        }
    } catch (...) {
        // Out of memory for the copy: nothing to show, but the wait must still end.
    }
    return SetEvent(hRequestDone);
}

int wmain(int argc, wchar_t **argv, wchar_t **envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    hRequestDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (hRequestDone == nullptr) {
        // Without the event the exchange could not be waited for: start none.
        printf("CreateEventW failed with error %d", static_cast<int>(GetLastError()));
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
