// What the scripted fake observed: every call with its arguments, the handles closed, and any
// breach of the platform's rules by its caller.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "fake_platform/script.h"
#include "tavrel/platform.h"

namespace tavrel::fake {

struct CallRecord {
    Call call = Call::Open;
    HINTERNET handle = nullptr;  // the handle passed (for Open: the one returned)
    std::wstring text;           // agent, URL, host, object name, or the verb "GET"
    std::wstring verb;           // OpenRequest
    DWORD flags = 0;             // Open, OpenRequest; SetStatusCallback: the mask
    DWORD value = 0;             // SetOption: option; Connect: port; ReadData: count
    DWORD optionValue = 0;       // SetOption: the 32-bit value
    DWORD length = 0;            // SetOption: the buffer length
    LPVOID buffer = nullptr;     // ReadData / QueryHeaders: the buffer passed
    DWORD_PTR context = 0;       // SendRequest
    WINHTTP_STATUS_CALLBACK callback = nullptr;  // SetStatusCallback
    bool defaultsPassed = true;                  // every "none"/"default" argument was null or 0
};

struct Conversion {
    UINT codePage = 0;
    DWORD flags = 0;
    int sourceBytes = 0;
    int destinationChars = 0;
    LPWSTR destination = nullptr;
};

// CreateEventW's arguments.
struct EventRecord {
    BOOL manualReset = FALSE;
    BOOL initialState = FALSE;
};

struct Journal {
    std::vector<CallRecord> calls;
    std::vector<HINTERNET> closed;  // WinHttpCloseHandle, in order
    HINTERNET session = nullptr;    // the handles the fake handed out
    HINTERNET connect = nullptr;
    HINTERNET request = nullptr;
    std::vector<Conversion> conversions;
    std::vector<std::thread::id> deliveryThreads;  // one per notification delivered
    bool pendingReadAtClose = false;  // the request closed while a read held its buffer
    int eventsCreated = 0;
    std::vector<EventRecord> events;  // one per event created, in order
    int eventsClosed = 0;
    std::vector<std::string> violations;  // breaches of the platform's contract by the caller

    std::vector<Call> CallSequence() const;
    int Count(Call call) const;
};

}  // namespace tavrel::fake
