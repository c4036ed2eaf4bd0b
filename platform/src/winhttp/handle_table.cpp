#include "winhttp/handle_table.h"

namespace tavrel::winhttp {

InternetHandleTable &internetHandles() {
    static InternetHandleTable table(handles::kInternetHandleNumbers);
    return table;
}

std::shared_ptr<HandleObject> findObject(HINTERNET handle, DWORD &error) {
    std::shared_ptr<HandleObject> object = internetHandles().find(handle);
    if (!object) {
        error = ERROR_INVALID_HANDLE;
    }
    return object;
}

}  // namespace tavrel::winhttp
