// The states of a request as its caller sees them. The pending call is implied by the state:
// Sending (WinHttpSendRequest), WaitingHead (WinHttpReceiveResponse), Querying
// (WinHttpQueryDataAvailable) and Reading (WinHttpReadData); every other state has none.
#pragma once

namespace tavrel::standin {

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

}  // namespace tavrel::standin
