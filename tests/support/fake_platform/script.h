// What the scripted fake platform answers. A test describes one exchange as data: the results
// of the synchronous calls, and for each asynchronous call, in order, whether the fake accepts
// it and which notifications follow.
#pragma once

#include <string>
#include <vector>

#include "tavrel/platform.h"

namespace tavrel::fake {

enum class Call {
    Open,
    SetOption,
    CrackUrl,
    Connect,
    OpenRequest,
    SetStatusCallback,
    SendRequest,
    ReceiveResponse,
    QueryHeaders,
    QueryDataAvailable,
    ReadData,
    CloseHandle,
};

const char *CallName(Call call);

// One notification delivered after an accepted call.
struct Notice {
    DWORD status = 0;
    DWORD available = 0;            // DATA_AVAILABLE: the count that its information points at
    std::string bytes;              // READ_COMPLETE: written into the read buffer; its size is
                                    // the notification's length
    WINHTTP_ASYNC_RESULT result{};  // REQUEST_ERROR: the record that its information points at
    bool nullContext = false;       // delivered with context 0 instead of the send's context
};

Notice SendComplete();
Notice HeadersAvailable();
Notice DataAvailable(DWORD count);
Notice ReadComplete(std::string bytes);
Notice Redirect();
Notice RequestError(DWORD_PTR result, DWORD error);
Notice WithNullContext(Notice notice);

// The fake's answer to one asynchronous call (send, receive, data query, read).
struct Answer {
    Call call = Call::SendRequest;
    bool accept = true;
    DWORD error = 0;              // the last error when refused
    std::vector<Notice> notices;  // delivered in order once accepted; none: stays pending
};

Answer Send();
Answer Receive();
Answer Available(DWORD count);
Answer Read(std::string bytes);
Answer Refuse(Call call, DWORD error);
// Accepted, then answered by a REQUEST_ERROR notification.
Answer FailLater(Call call, DWORD_PTR result, DWORD error);
// Accepted and never completed (until the request is closed).
Answer Pending(Call call);
Answer Then(Answer answer, std::vector<Notice> notices);

// A whole exchange up to the availability report of `chunks` (one read each); `end` appends
// the final report of 0 bytes.
std::vector<Answer> Exchange(const std::vector<std::string> &chunks, bool end = true);

// Where notifications run: nested inside the call that they complete, on the caller's thread,
// or on the fake's own engine thread, concurrently with the caller's return.
enum class Delivery { Nested, EngineThread };

const char *DeliveryName(Delivery delivery);

struct Script {
    std::vector<Answer> answers;  // the asynchronous calls, in order
    Delivery delivery = Delivery::Nested;

    // Synchronous calls: 0 means success, anything else is the call's error number.
    DWORD openError = 0;
    BOOL setOptionResult = TRUE;
    DWORD setOptionError = 0;
    DWORD crackError = 0;
    DWORD connectError = 0;
    DWORD openRequestError = 0;
    // What registering a status callback returns, and the last error that it leaves.
    WINHTTP_STATUS_CALLBACK previousCallback = nullptr;
    DWORD callbackError = 0;
    std::wstring headers = L"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    DWORD headersProbeError = 0;  // 0: the usual ERROR_INSUFFICIENT_BUFFER probe
    DWORD headersQueryError = 0;  // the second (filling) query
    DWORD conversionError = 0;    // MultiByteToWideChar fails with it
    // The code page gets an escape, as stateful ones have: "~0" is U+0000 (see
    // fake_conversion.cpp).
    bool escapedZero = false;
    // '*' is two characters, '*' and U+0301, as in code pages where one byte gives several
    // characters (see fake_conversion.cpp).
    bool expandingStar = false;
    // The "ANSI code page" is UTF-8 instead of the fake's double-byte one: characters beyond
    // U+FFFF become a UTF-16 surrogate pair where WCHAR has 2 bytes (Windows), one WCHAR here.
    bool utf8CodePage = false;
    DWORD createEventError = 0;  // CreateEventW fails with it

    Script &With(std::vector<Answer> more);
    Script &DeliveredBy(Delivery how);
};

}  // namespace tavrel::fake
