/*
 * Builds the data that scripts the fake platform. The smallest builders make one Notice, others
 * wrap notices into the Answer to one asynchronous call, and Exchange strings answers together in
 * the order of a whole transfer. Answers that are accepted go through Accepted, while Refuse fills
 * in its own and leaves the notices empty. Script's two methods append answers or pick the
 * delivery and return the script itself, so calls can be chained.
 */
#include "fake_platform/script.h"

#include <utility>

namespace tavrel::fake {

const char *CallName(Call call) {
    switch (call) {
        case Call::Open:
            return "WinHttpOpen";
        case Call::SetOption:
            return "WinHttpSetOption";
        case Call::CrackUrl:
            return "WinHttpCrackUrl";
        case Call::Connect:
            return "WinHttpConnect";
        case Call::OpenRequest:
            return "WinHttpOpenRequest";
        case Call::SetStatusCallback:
            return "WinHttpSetStatusCallback";
        case Call::SendRequest:
            return "WinHttpSendRequest";
        case Call::ReceiveResponse:
            return "WinHttpReceiveResponse";
        case Call::QueryHeaders:
            return "WinHttpQueryHeaders";
        case Call::QueryDataAvailable:
            return "WinHttpQueryDataAvailable";
        case Call::ReadData:
            return "WinHttpReadData";
        case Call::CloseHandle:
            return "WinHttpCloseHandle";
    }
    // Reached only by a value outside the enumeration. With no default case above, a compiler can
    // warn when a new enumerator has no name here.
    return "?";
}

const char *DeliveryName(Delivery delivery) {
    return delivery == Delivery::Nested ? "Nested" : "EngineThread";
}

Notice SendComplete() {
    Notice n;
    n.status = WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE;
    return n;
}

Notice HeadersAvailable() {
    Notice n;
    n.status = WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE;
    return n;
}

Notice DataAvailable(DWORD count) {
    Notice n;
    n.status = WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE;
    n.available = count;
    return n;
}

Notice ReadComplete(std::string bytes) {
    Notice n;
    n.status = WINHTTP_CALLBACK_STATUS_READ_COMPLETE;
    n.bytes = std::move(bytes);
    return n;
}

Notice Redirect() {
    Notice n;
    n.status = WINHTTP_CALLBACK_STATUS_REDIRECT;
    return n;
}

Notice RequestError(DWORD_PTR result, DWORD error) {
    Notice n;
    n.status = WINHTTP_CALLBACK_STATUS_REQUEST_ERROR;
    n.result.dwResult = result;
    n.result.dwError = error;
    return n;
}

Notice WithNullContext(Notice notice) {
    notice.nullContext = true;
    return notice;
}

// Relies on Answer's defaults, accept true and error 0, so only the call and its notices are set.
static Answer Accepted(Call call, std::vector<Notice> notices) {
    Answer a;
    a.call = call;
    a.notices = std::move(notices);
    return a;
}

Answer Send() {
    return Accepted(Call::SendRequest, {SendComplete()});
}
Answer Receive() {
    return Accepted(Call::ReceiveResponse, {HeadersAvailable()});
}
Answer Available(DWORD count) {
    return Accepted(Call::QueryDataAvailable, {DataAvailable(count)});
}
Answer Read(std::string bytes) {
    return Accepted(Call::ReadData, {ReadComplete(std::move(bytes))});
}

Answer Refuse(Call call, DWORD error) {
    Answer a;
    a.call = call;
    a.accept = false;
    a.error = error;
    return a;
}

Answer FailLater(Call call, DWORD_PTR result, DWORD error) {
    return Accepted(call, {RequestError(result, error)});
}

Answer Pending(Call call) {
    return Accepted(call, {});
}

Answer Then(Answer answer, std::vector<Notice> notices) {
    // Replaces the notices instead of adding to them: Then(Send(), {Redirect()}) no longer
    // delivers the send's completion unless the new list names it again.
    answer.notices = std::move(notices);
    return answer;
}

// Chunks "ab" and "cde" give Send, Receive, Available(2), Read("ab"), Available(3), Read("cde")
// and, with `end`, Available(0). An empty chunk also reports 0 bytes, just like the end.
std::vector<Answer> Exchange(const std::vector<std::string> &chunks, bool end) {
    std::vector<Answer> answers{Send(), Receive()};
    for (const std::string &chunk : chunks) {
        answers.push_back(Available(static_cast<DWORD>(chunk.size())));
        answers.push_back(Read(chunk));
    }
    if (end) {
        answers.push_back(Available(0));
    }
    return answers;
}

Script &Script::With(std::vector<Answer> more) {
    // `more` is this call's own copy, so its answers can be moved out; they go after those already
    // scripted.
    for (Answer &a : more) {
        answers.push_back(std::move(a));
    }
    return *this;
}

Script &Script::DeliveredBy(Delivery how) {
    delivery = how;
    return *this;
}

}  // namespace tavrel::fake
