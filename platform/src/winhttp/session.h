// Session and connection objects: what a request inherits from its parents. A request copies
// these settings when it is opened, so closing the parents afterwards changes nothing for it.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "winhttp/handle_table.h"

namespace tavrel::winhttp {

// Time-outs in milliseconds; kNoTimeout means none.
struct Timeouts {
    static constexpr DWORD kNoTimeout = 0xFFFFFFFF;
    DWORD connectMs = 60000;
    DWORD receiveMs = 30000;
};

// Applies a time-out option to `timeouts`; returns 0 or the error of a refused option.
DWORD applyTimeoutOption(Timeouts &timeouts, DWORD option, const void *buffer, DWORD length);

class Session : public HandleObject {
  public:
    static constexpr HandleKind kKind = HandleKind::Session;
    explicit Session(std::string agent) : HandleObject(kKind), agent_(std::move(agent)) {}

    const std::string &agent() const { return agent_; }
    Timeouts timeouts() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return timeouts_;
    }
    DWORD setOption(DWORD option, const void *buffer, DWORD length) {
        std::lock_guard<std::mutex> lock(mutex_);
        return applyTimeoutOption(timeouts_, option, buffer, length);
    }

  private:
    const std::string agent_;  // UTF-8; empty means no User-Agent header
    mutable std::mutex mutex_;
    Timeouts timeouts_;
};

class Connection : public HandleObject {
  public:
    static constexpr HandleKind kKind = HandleKind::Connection;
    Connection(std::shared_ptr<Session> session, std::string host, INTERNET_PORT port)
        : HandleObject(kKind), session_(std::move(session)), host_(std::move(host)), port_(port) {}

    const Session &session() const { return *session_; }
    const std::string &host() const { return host_; }
    INTERNET_PORT port() const { return port_; }

  private:
    const std::shared_ptr<Session> session_;
    const std::string host_;  // UTF-8, without brackets around an IPv6 literal
    const INTERNET_PORT port_;
};

}  // namespace tavrel::winhttp
