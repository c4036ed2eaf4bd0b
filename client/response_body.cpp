// Gathering the body: the data query, the read, appending a completed read, and the end of
// the body.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "tavrel.h"

// The largest count that leaves room for the terminating zero byte in a 32-bit size.
static const DWORD kMaxBodyBytes = 0xFFFFFFFEu;

bool Tavrel::QueryData() {
    SetApiName(L"WinHttpQueryDataAvailable");
    if (WinHttpQueryDataAvailable(hRequest, nullptr)) {
        return true;
    }
    RecordCallError(GetLastError());
    return false;
}

bool Tavrel::ReadData() {
    // The chunk (plus its zero byte) and the body it will join must both stay countable.
    if (dwChunkSize > kMaxBodyBytes - dwTotalSize) {
        RecordOutOfMemory();
        return false;
    }
    LPSTR lpChunk = new (std::nothrow) char[static_cast<size_t>(dwChunkSize) + 1]();
    if (lpChunk == nullptr) {
        RecordOutOfMemory();
        return false;
    }
    SetApiName(L"WinHttpReadData");
    // Lent to the platform before the call: its completion may run before the call returns.
    lpPendingChunk = lpChunk;
    if (WinHttpReadData(hRequest, lpChunk, dwChunkSize, nullptr)) {
        return true;
    }
    DWORD dwError = GetLastError();
    FreePendingChunk();
    RecordCallError(dwError);
    return false;
}

bool Tavrel::AppendData(LPVOID chunk, DWORD length) {
    LPSTR lpChunk = static_cast<LPSTR>(chunk);
    lpPendingChunk = nullptr;  // taken back: the completed read handed the chunk over
    dwChunkSize = length;
    if (lpBuffer == nullptr) {
        // Zero-filled one byte beyond the count requested, so already terminated.
        lpBuffer = lpChunk;
    } else {
        LPSTR lpJoined = nullptr;
        if (length <= kMaxBodyBytes - dwTotalSize) {
            lpJoined = new (std::nothrow) char[static_cast<size_t>(dwTotalSize) + length + 1];
        }
        if (lpJoined == nullptr) {
            delete[] lpChunk;
            RecordOutOfMemory();
            return false;
        }
        memcpy(lpJoined, lpBuffer, dwTotalSize);
        memcpy(lpJoined + dwTotalSize, lpChunk, length);
        lpJoined[static_cast<size_t>(dwTotalSize) + length] = '\0';
        delete[] lpBuffer;
        delete[] lpChunk;
        lpBuffer = lpJoined;
    }
    dwTotalSize += length;
    return true;
}

bool Tavrel::FinishBody() {
    delete pResponseBody;
    pResponseBody = nullptr;
    try {
        pResponseBody = new std::string(lpBuffer, dwTotalSize);
    } catch (...) {
        RecordOutOfMemory();
        return false;
    }
    if (!MakeWideCopy()) {
        RecordOutOfMemory();
        return false;
    }
    // The console shows the body up to its first zero byte, without a newline.
    const void *lpZero = memchr(lpBuffer, '\0', dwTotalSize);
    const size_t cbBeforeZero =
        lpZero != nullptr ? static_cast<size_t>(static_cast<const char *>(lpZero) - lpBuffer)
                          : dwTotalSize;
    fwrite(lpBuffer, 1, cbBeforeZero, stdout);
    delete[] lpBuffer;
    lpBuffer = nullptr;
    return true;
}
