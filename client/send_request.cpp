// Starting the exchange: split the URL, connect, open the GET request, register the handler
// and send.
#include <cwchar>

#include "tavrel.h"

// The notifications registered for: send complete, headers available, data available, read
// complete, write complete, request error and redirect. StatusCallback ignores write complete
// (never sent for a request without a body) and redirect; it acts on the others.
static const DWORD kNotificationMask = 0x7E4000;

bool Tavrel::SendRequest(LPCWSTR url) {
    WCHAR szHost[kTextChars] = {};
    WCHAR szError[kTextChars];
    URL_COMPONENTS urlComp = {};
    urlComp.dwStructSize = sizeof(urlComp);
    urlComp.lpszHostName = szHost;
    urlComp.dwHostNameLength = kTextChars;
    urlComp.dwSchemeLength = static_cast<DWORD>(-1);
    urlComp.dwUrlPathLength = static_cast<DWORD>(-1);
    bool bSuccess = false;
    DWORD dwFlags = 0;

    do {
        SetApiName(L"WinHttpCrackURL");
        if (!WinHttpCrackUrl(url, 0, 0, &urlComp)) {
            break;
        }
        SetApiName(L"WinHttpConnect");
        hConnect = WinHttpConnect(hSession, szHost, urlComp.nPort, 0);
        if (hConnect == nullptr) {
            break;
        }
        if (urlComp.nScheme == INTERNET_SCHEME_HTTPS) {
            dwFlags = WINHTTP_FLAG_SECURE;
        }
        SetApiName(L"WinHttpOpenRequest");
        // The object name is the rest of the URL from the path on, query and fragment included.
        hRequest = WinHttpOpenRequest(hConnect, L"GET", urlComp.lpszUrlPath, nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, dwFlags);
        if (hRequest == nullptr) {
            break;
        }
        SetApiName(L"WinHttpSetStatusCallback");
        if (WinHttpSetStatusCallback(hRequest, StatusCallback, kNotificationMask, 0) != nullptr) {
            break;
        }
        SetApiName(L"WinHttpSendRequest");
        if (WinHttpSendRequest(hRequest, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                               0, 0, reinterpret_cast<DWORD_PTR>(this))) {
            bSuccess = true;
        }
    } while (false);

    if (bSuccess) {
        // The exchange now belongs to the notification threads and may even have ended.
        return true;
    }
    DWORD dwError = GetLastError();
    swprintf(szError, kTextChars, L"%ls failed with error %d", szApiName,
             static_cast<int>(dwError));
    RecordError(szError);
    Close();
    return false;
}
