// The states of a request as its caller sees them, how far its transfer has come, and what
// moves the one by the other (Request::advance). The pending call is implied by the state:
// Sending (WinHttpSendRequest), WaitingHead (WinHttpReceiveResponse), Querying
// (WinHttpQueryDataAvailable) and Reading (WinHttpReadData); every other state has none.
#pragma once

namespace tavrel::winhttp {

enum class RequestState {
    Idle,          // opened, not sent
    Sending,       // send pending: connecting, proxy, TLS, writing the request
    SendComplete,  // SENDREQUEST_COMPLETE posted; WinHttpReceiveResponse is allowed
    WaitingHead,   // receive pending: redirects followed, final head awaited
    HeadReady,     // HEADERS_AVAILABLE posted; no call pending; body calls allowed
    Querying,      // data query pending: waiting for a batch or the end of the body
    Reading,       // read pending: the caller's buffer is lent to us until it completes
    Failed,        // REQUEST_ERROR posted; every later call is out of order
    Closed,        // handle closed: nothing is delivered or written any more
};

// How far the transfer has come, across its hops, as the engine has told the request. A
// failure is a fact of its own: it can come at any point before Ended, and what came before it
// is still handed over first.
enum class TransferProgress {
    Started,  // the request is not written yet
    Sent,     // the request has been written
    HeadIn,   // the final response's head is in; its body follows
    Ended,    // the body is complete
};

enum class RequestEvent {
    Send,             // WinHttpSendRequest
    SendRefused,      // the engine did not take the transfer
    ReceiveResponse,  // WinHttpReceiveResponse
    QueryData,        // WinHttpQueryDataAvailable
    ReadData,         // WinHttpReadData
    Close,            // WinHttpCloseHandle
    TransferNews,     // the transfer brought something: progress, bytes, a redirect, a failure
};

}  // namespace tavrel::winhttp
