// Tavrel: an asynchronous HTTP client built on WinHTTP.
//
// Nothing in client/ may depend on the operating system it runs on. Beyond the C++ standard
// library it uses "tavrel/platform.h" alone, with no #ifdef for a platform, and the build links
// one implementation behind that header: the system's WinHTTP on Windows, the project's POSIX
// stand-in elsewhere, or the unit tests' scripted fake. Code that must know the system belongs
// behind the header, in platform/.
//
// Threads: the caller's thread builds the client and runs Initialize, SetTimeout and
// SendRequest. Once the platform has accepted the send, StatusCallback runs every later step,
// on a platform thread or nested inside the platform call that it completes; the caller must
// leave the client alone until the completion callback has run. There is no lock: at most one
// platform call is outstanding, and every step touches the client no more once the platform
// has accepted the call that it starts, because that call's completion may already be running.
// Each notification reports on that one call, so when its handler runs the call has ended and
// no other notification can touch the client. Close relies on the same, not on unregistering
// the handler (the platform does not synchronise that with a notification in flight): it runs
// only when no call is outstanding, except when a caller breaks the rule above by closing or
// destroying the client during its exchange; the client can then only keep clear of what the
// platform may still write (see lpPendingChunk).
#pragma once

#include <cstddef>
#include <string>

#include "error_info.h"
#include "tavrel/platform.h"

class Tavrel;

// Called at most once per Initialize, from Close (a second Initialize before Close replaces
// the one stored); the result is ignored.
typedef int (*CompletionCallback)(Tavrel *client);

// Capacity, in wide characters with the terminator, of every fixed text buffer.
constexpr int kTextChars = 256;

class Tavrel {
  public:
    Tavrel() = default;
    Tavrel(const Tavrel &) = delete;
    Tavrel &operator=(const Tavrel &) = delete;
    // Runs Close (which fires a completion callback still stored), then releases the body copy
    // and the session.
    virtual ~Tavrel();

    // Stores the callback, then opens an asynchronous session. False when it cannot be opened;
    // nothing is recorded then.
    bool Initialize(CompletionCallback callback);
    // Sets the session's connect time-out. False without a session (nothing is called) or when
    // the platform refuses.
    bool SetTimeout(DWORD milliseconds);
    // Starts a GET of `url`. True: the send is under way and the exchange will end in Close.
    // False: the failure is recorded and Close has already run, on this thread.
    bool SendRequest(LPCWSTR url);
    // Releases the request, the connection and the gathered bytes still held (AppendData frees
    // a buffer it replaces and a chunk it cannot join, FinishBody the gathered bytes once they
    // are printed; a read chunk still pending stays with the platform: see lpPendingChunk);
    // then fires the completion callback, if stored, and touches nothing after it. Safe to run
    // any number of times.
    void Close();

    void GetResponseBody(std::string &out) const;
    void GetHeaders(std::wstring &out) const;
    void GetResponse(std::wstring &out) const;

    // Steps of the exchange, run by StatusCallback; none of them closes. QueryData and ReadData
    // return true when the platform accepted the call, or record the failure and return
    // false. QueryHeaders returns true when headersText has been filled; it returns false after
    // recording a failed size probe or a failed allocation, and false without recording
    // anything when the second query fails.
    bool QueryHeaders();
    bool QueryData();
    bool ReadData();
    // Takes over a completed read's chunk (the first one becomes lpBuffer itself). False, with
    // the failure recorded and the chunk freed, when the body would outgrow memory or 32 bits.
    bool AppendData(LPVOID chunk, DWORD length);
    // Once the platform reports the end of a non-empty body: the narrow and wide copies, the
    // console output, and the release of the gathered bytes. False, with the failure recorded,
    // when memory runs out; lpBuffer is then left for Close to free.
    bool FinishBody();

    // Writes a call name into szApiName.
    void SetApiName(LPCWSTR name);
    // Records a failure message with kind 1.
    void RecordError(LPCWSTR message);
    // Records "<szApiName>: Error <dwError> encountered.": the call named in szApiName failed
    // with that error.
    void RecordCallError(DWORD dwError);
    // Records "<szApiName>: Error 8 encountered." for an allocation that failed or a size that
    // would not fit the 32-bit counters.
    void RecordOutOfMemory();
    // Frees the pending chunk once its read has ended without handing it over (the platform
    // refused the read, or a completion of no bytes or a failure notification ended it).
    void FreePendingChunk();
    // Fills responseText with the conversion of the dwTotalSize gathered bytes from the ANSI
    // code page, up to its first zero character (empty when the conversion fails, none for a
    // body above INT_MAX bytes); false when memory runs out.
    bool MakeWideCopy();
    // Converts the dwTotalSize bytes of lpBuffer in one call straight into responseText's
    // storage of cchCapacity characters; returns the characters written, or 0 when the
    // conversion fails (with its error in dwError), or -1 when memory runs out.
    int ConvertIntoResponseText(int cchCapacity, DWORD &dwError);

    ErrorInfo errorInfo;
    HINTERNET hSession = nullptr;
    HINTERNET hConnect = nullptr;
    HINTERNET hRequest = nullptr;
    DWORD dwChunkSize = 0;
    DWORD dwTotalSize = 0;
    // Owned array: dwTotalSize bytes, then a zero byte. It may be longer: an adopted first
    // chunk keeps the size of its read (the count requested + 1) when the read delivered fewer.
    LPSTR lpBuffer = nullptr;
    WCHAR szApiName[kTextChars] = {};
    CompletionCallback pfnCompletion = nullptr;
    std::wstring responseText;
    std::wstring headersText;
    std::string *pResponseBody = nullptr;
    // The chunk of the read in flight, remembered before the read starts. The platform may
    // write into it until the read has ended, and only a notification says that it has: the
    // completion, which hands the chunk back, or a failure notification. ReadData lends it to
    // the platform, and each read ends in one of two hands: AppendData takes back a
    // completion's bytes, or FreePendingChunk frees it when the platform refused the read or a
    // completion with no bytes or a failure notification ended it. Close finds it set only when
    // the client is closed or destroyed with the read still in flight; closing the request does
    // not tell when the platform stops writing into the chunk, so Close forgets it without
    // freeing it.
    LPSTR lpPendingChunk = nullptr;
};

// The notification handler registered on the request; `dwContext` is the client. Runs on a
// platform thread or nested inside a platform call; never unwinds into the platform.
void CALLBACK StatusCallback(HINTERNET hInternet, DWORD_PTR dwContext, DWORD dwInternetStatus,
                             LPVOID lpvStatusInformation, DWORD dwStatusInformationLength);

// The name of the call that an asynchronous result record's dwResult designates.
LPCWSTR ApiResultName(DWORD_PTR code);
