// The notification handler: each notification answers the one outstanding call and starts at
// most one more, as its last access to the client.
#include <cwchar>

#include "tavrel.h"

static void OnDataAvailable(Tavrel *client, DWORD dwAvailable) {
    client->dwChunkSize = dwAvailable;
    if (dwAvailable != 0) {
        if (!client->ReadData()) {
            client->Close();
        }
        return;
    }
    if (client->dwTotalSize != 0) {
        client->FinishBody();
    }
    client->Close();
}

static void OnReadComplete(Tavrel *client, LPVOID lpChunk, DWORD dwRead) {
    if (dwRead == 0) {
        // The body ended without a zero availability report: the chunk is empty and the
        // gathered bytes are complete.
        client->FreePendingChunk();
        if (client->dwTotalSize != 0) {
            client->FinishBody();
        }
        client->Close();
        return;
    }
    if (!client->AppendData(lpChunk, dwRead) || !client->QueryData()) {
        client->Close();
    }
}

static void OnRequestError(Tavrel *client, WCHAR (&szBuffer)[kTextChars],
                           const WINHTTP_ASYNC_RESULT *result) {
    // The failure ends the outstanding call. A chunk is pending only while that call is a read
    // (the record names API_READ_DATA): the read is over, the platform writes no more into the
    // chunk, and it is the client's to free.
    client->FreePendingChunk();
    swprintf(szBuffer, kTextChars, L"%ls: REQUEST_ERROR - error %d, result %ls", client->szApiName,
             static_cast<int>(result->dwError), ApiResultName(result->dwResult));
    client->RecordError(szBuffer);
    client->Close();
}

static void Dispatch(Tavrel *client, WCHAR (&szBuffer)[kTextChars], DWORD dwInternetStatus,
                     LPVOID lpvStatusInformation, DWORD dwStatusInformationLength) {
    switch (dwInternetStatus) {
        case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
            if (!WinHttpReceiveResponse(client->hRequest, nullptr)) {
                client->Close();
            }
            break;
        case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
            client->QueryHeaders();
            client->dwChunkSize = 0;
            client->dwTotalSize = 0;
            if (!client->QueryData()) {
                client->Close();
            }
            break;
        case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
            OnDataAvailable(client, *static_cast<const DWORD *>(lpvStatusInformation));
            break;
        case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
            OnReadComplete(client, lpvStatusInformation, dwStatusInformationLength);
            break;
        case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
            OnRequestError(client, szBuffer,
                           static_cast<const WINHTTP_ASYNC_RESULT *>(lpvStatusInformation));
            break;
        case WINHTTP_CALLBACK_STATUS_REDIRECT:
        default:
            break;
    }
}

void CALLBACK StatusCallback(HINTERNET hInternet, DWORD_PTR dwContext, DWORD dwInternetStatus,
                             LPVOID lpvStatusInformation, DWORD dwStatusInformationLength) {
    (void)hInternet;
    WCHAR szBuffer[kTextChars] = {};
    if (dwContext == 0) {
        return;
    }
    Tavrel *client = reinterpret_cast<Tavrel *>(dwContext);
    // The client's own steps never throw; only the owner's completion callback, the last
    // thing Close does, could. It must not unwind into the platform.
    try {
        Dispatch(client, szBuffer, dwInternetStatus, lpvStatusInformation,
                 dwStatusInformationLength);
    } catch (...) {
    }
}

LPCWSTR ApiResultName(DWORD_PTR code) {
    switch (code) {
        case API_RECEIVE_RESPONSE:
            return L"API_RECEIVE_RESPONSE";
        case API_QUERY_DATA_AVAILABLE:
            return L"API_QUERY_DATA_AVAILABLE";
        case API_READ_DATA:
            return L"API_READ_DATA";
        case API_WRITE_DATA:
            return L"API_WRITE_DATA";
        case API_SEND_REQUEST:
            return L"API_SEND_REQUEST";
        default:
            return L"Unknown function";
    }
}
