// The client's error record.
#pragma once

#include <string>

#include "tavrel/platform.h"

// Holds the outcome of an exchange: kind 0 while nothing has failed, 1 once a failure has been
// recorded (nothing resets it), and the last failure's message.
class ErrorInfo {
  public:
    ErrorInfo() = default;

    // Stores both fields. Never throws: when memory for the message runs out the kind is
    // still stored, with an empty message, so a failure is never mistaken for success.
    void SetError(const int &kind, LPCWSTR message);
    int GetKind() const { return kind; }
    std::wstring GetErrorMessage() const { return message; }

  private:
    int kind = 0;
    std::wstring message;
};
