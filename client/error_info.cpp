/*
 * Stores the kind before the message copy, which may throw.
 */
#include "error_info.h"

void ErrorInfo::SetError(const int &newKind, LPCWSTR newMessage) {
    kind = newKind;
    try {
        message = newMessage;
    } catch (...) {
        message.clear();
    }
}
