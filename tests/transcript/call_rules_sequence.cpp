// Calls made out of order or on bad handles: no request here reaches the network.
#include "exchange_transcript.h"
#include "sequences.h"
#include "transcript_text.h"

namespace tavrel::transcript {

namespace {

const std::string kSequence = "call-rules";

// Does nothing when called; its address is what requestBeforeSend compares the returned callbacks
// with.
void CALLBACK ignoreStatus(HINTERNET, DWORD_PTR, DWORD, LPVOID, DWORD) {}

// The WinHTTP call is made while the arguments are evaluated, so its error code must be read here
// before anything else can overwrite it. A call that succeeds prints error=0, whatever code it
// left.
void printResult(const char *call, BOOL ok) {
    const DWORD error = ok ? 0 : GetLastError();
    printLine(kSequence,
              format("%s: %s error=%lu", call, boolText(ok), static_cast<unsigned long>(error)));
}

void printHandle(const char *call, HINTERNET handle) {
    const DWORD error = handle != nullptr ? 0 : GetLastError();
    printLine(kSequence, format("%s: %s error=%lu", call, handle != nullptr ? "handle" : "null",
                                static_cast<unsigned long>(error)));
}

void sessionOptions(HINTERNET session) {
    DWORD timeout = 180000;
    // Cleared before the call, here and below, so that a call that fails without setting a code
    // prints error=0 and not the code of an earlier call.
    SetLastError(0);
    printResult("SetOption CONNECT_TIMEOUT 4 bytes",
                WinHttpSetOption(session, WINHTTP_OPTION_CONNECT_TIMEOUT, &timeout, 4));
    SetLastError(0);
    printResult("SetOption RECEIVE_TIMEOUT 4 bytes",
                WinHttpSetOption(session, WINHTTP_OPTION_RECEIVE_TIMEOUT, &timeout, 4));
    SetLastError(0);
    // The same four-byte variable with only the stated length changed, so a difference from the
    // first line comes from the length alone.
    printResult("SetOption CONNECT_TIMEOUT 3 bytes",
                WinHttpSetOption(session, WINHTTP_OPTION_CONNECT_TIMEOUT, &timeout, 3));
    SetLastError(0);
    printResult("SetOption CONNECT_TIMEOUT null session",
                WinHttpSetOption(nullptr, WINHTTP_OPTION_CONNECT_TIMEOUT, &timeout, 4));
    SetLastError(0);
    printHandle("WinHttpConnect null session", WinHttpConnect(nullptr, L"host.test", 80, 0));
}

void requestBeforeSend(HINTERNET request) {
    // Each registration returns the callback it replaces: the second and third calls should
    // therefore give back ignoreStatus, and the third, passing null, leaves the request without a
    // callback for the calls that follow.
    const WINHTTP_STATUS_CALLBACK first =
        WinHttpSetStatusCallback(request, ignoreStatus, 0x7E4000, 0);
    const WINHTTP_STATUS_CALLBACK second =
        WinHttpSetStatusCallback(request, ignoreStatus, 0x7E4000, 0);
    const WINHTTP_STATUS_CALLBACK third = WinHttpSetStatusCallback(request, nullptr, 0, 0);
    printLine(kSequence, format("SetStatusCallback: first %s, again %s, unregister %s",
                                first == nullptr ? "null" : "not null",
                                second == ignoreStatus ? "the earlier callback" : "other",
                                third == ignoreStatus ? "the earlier callback" : "other"));

    SetLastError(0);
    printResult("QueryDataAvailable before send", WinHttpQueryDataAvailable(request, nullptr));
    // With no buffer and a size of 0 this is the usual question for the length needed, so the code
    // printed shows whether the call got as far as the buffer or was refused for the request's
    // state.
    DWORD size = 0;
    SetLastError(0);
    printResult(
        "QueryHeaders before send",
        WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                            nullptr, &size, WINHTTP_NO_HEADER_INDEX));
    SetLastError(0);
    printResult("ReceiveResponse before send", WinHttpReceiveResponse(request, nullptr));
    char buffer[16];
    SetLastError(0);
    printResult("ReadData before send", WinHttpReadData(request, buffer, sizeof buffer, nullptr));
}

}  // namespace

// Opens session, connection and request in turn, printing a line for each, and tries the bad calls
// while the handles they need are still open. Without a session it ends after the first line.
void runCallRules() {
    HINTERNET session = openClientSession();
    printHandle("WinHttpOpen", session);
    if (session == nullptr) {
        return;
    }
    sessionOptions(session);
    HINTERNET connection = WinHttpConnect(session, L"transcript.invalid", 80, 0);
    printHandle("WinHttpConnect", connection);
    // Without a connection the request stays null: its line is still printed, and the block that
    // uses it is skipped.
    HINTERNET request = connection == nullptr ? nullptr
                                              : WinHttpOpenRequest(connection, L"GET", nullptr,
                                                                   nullptr, WINHTTP_NO_REFERER,
                                                                   WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
    printHandle("WinHttpOpenRequest null object", request);
    if (request != nullptr) {
        requestBeforeSend(request);
        printResult("CloseHandle request", WinHttpCloseHandle(request));
        SetLastError(0);
        // The closed handle's value is used on purpose here and in the next call. No other handle
        // is opened in between, so the value cannot have come to name a newer one of this
        // sequence.
        printResult("CloseHandle request again", WinHttpCloseHandle(request));
        SetLastError(0);
        printResult("QueryDataAvailable on the closed request",
                    WinHttpQueryDataAvailable(request, nullptr));
    }
    SetLastError(0);
    printResult("QueryDataAvailable null handle", WinHttpQueryDataAvailable(nullptr, nullptr));
    SetLastError(0);
    // A live handle of the wrong kind, unlike the null and closed ones above, so this has to come
    // before the session is closed.
    printResult("QueryDataAvailable on a session", WinHttpQueryDataAvailable(session, nullptr));
    if (connection != nullptr) {
        printResult("CloseHandle connection", WinHttpCloseHandle(connection));
    }
    printResult("CloseHandle session", WinHttpCloseHandle(session));
    SetLastError(0);
    printResult("CloseHandle null", WinHttpCloseHandle(nullptr));
}

}  // namespace tavrel::transcript
