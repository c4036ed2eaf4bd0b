// Events: auto and manual reset, the initial state, bounded waits that time out, bad handles.
#include <chrono>

#include "sequences.h"
#include "transcript_text.h"

namespace tavrel::transcript {

namespace {

const std::string kSequence = "events";

std::string waitText(DWORD result) {
    switch (result) {
        case WAIT_OBJECT_0:
            return "WAIT_OBJECT_0";
        case WAIT_TIMEOUT:
            return "WAIT_TIMEOUT";
        case WAIT_FAILED:
            return format("WAIT_FAILED error=%lu", static_cast<unsigned long>(GetLastError()));
        default:
            return format("0x%lx", static_cast<unsigned long>(result));
    }
}

void printWait(const char *label, HANDLE event, DWORD milliseconds) {
    SetLastError(0);
    printLine(kSequence,
              format("%s: %s", label, waitText(WaitForSingleObject(event, milliseconds)).c_str()));
}

void printResult(const char *label, BOOL ok) {
    const DWORD error = ok ? 0 : GetLastError();
    printLine(kSequence,
              format("%s: %s error=%lu", label, boolText(ok), static_cast<unsigned long>(error)));
}

void autoReset() {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    printLine(kSequence, event != nullptr ? "auto-reset: created" : "auto-reset: null");
    printWait("auto-reset unsignalled, wait 0", event, 0);
    printResult("auto-reset SetEvent", SetEvent(event));
    printResult("auto-reset SetEvent again", SetEvent(event));
    printWait("auto-reset signalled, wait 0", event, 0);
    printWait("auto-reset after the released wait, wait 0", event, 0);
    printResult("auto-reset CloseHandle", CloseHandle(event));

    event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    printWait("auto-reset created signalled, wait 0", event, 0);
    printWait("auto-reset created signalled, wait 0 again", event, 0);
    CloseHandle(event);
}

void manualReset() {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    printLine(kSequence, event != nullptr ? "manual-reset: created" : "manual-reset: null");
    printWait("manual-reset unsignalled, wait 0", event, 0);
    printResult("manual-reset SetEvent", SetEvent(event));
    printWait("manual-reset signalled, wait 0", event, 0);
    printWait("manual-reset signalled, wait 0 again", event, 0);
    printWait("manual-reset signalled, wait INFINITE", event, INFINITE);
    printResult("manual-reset CloseHandle", CloseHandle(event));

    event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    printWait("manual-reset created signalled, wait 0", event, 0);
    printWait("manual-reset created signalled, wait 0 again", event, 0);
    CloseHandle(event);
}

void timedWait() {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const auto start = std::chrono::steady_clock::now();
    const DWORD result = WaitForSingleObject(event, 100);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    // The bound only says that the wait waited and came back: timing is the machine's.
    printLine(kSequence, format("unsignalled, wait 100 ms: %s, %s", waitText(result).c_str(),
                                elapsed >= 90 ? "waited at least 90 ms" : "returned early"));
    printNote(kSequence, format("the 100 ms wait took %ld ms", static_cast<long>(elapsed)));
    CloseHandle(event);
}

void badHandles() {
    printWait("wait on null", nullptr, 0);
    printWait("wait on an invented handle",
              reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ff0)), 0);
    SetLastError(0);
    printResult("SetEvent null", SetEvent(nullptr));
    SetLastError(0);
    printResult("CloseHandle null", CloseHandle(nullptr));
    SetLastError(1234);
    printLine(kSequence, format("SetLastError 1234, GetLastError: %lu",
                                static_cast<unsigned long>(GetLastError())));
}

}  // namespace

void runEvents() {
    autoReset();
    manualReset();
    timedWait();
    badHandles();
}

}  // namespace tavrel::transcript
