// The engine: one thread of ours that runs libcurl's multi interface for every request of the
// process. Other threads never touch libcurl; they post commands (start, resume, cancel) and
// wake the engine with curl_multi_wakeup.
//
// On the engine thread, libcurl's callbacks only record into the request (Transfer); the
// caller's notifications are delivered afterwards, in deliverAll, with no libcurl callback on
// the stack and no engine lock held.
//
// The thread starts on the first request and is stopped and joined, and libcurl cleaned up,
// when the process ends (static destruction); a request still running then is dropped.
#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <curl/curl.h>

#include "winhttp/socket_registry.h"
#include "winhttp/transfer_commands.h"

namespace tavrel::winhttp {

class Request;
class Transfer;

class Engine {
  public:
    // Throws when libcurl cannot be initialised (the C calls report ERROR_WINHTTP_INTERNAL_ERROR).
    static Engine &instance();
    // The commands that each request is opened with: the engine's own, the engine being made
    // on the first of them (so that opening a request initialises nothing).
    static TransferCommands &commands();
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // Commands, from any thread; they take effect on the engine thread, in the order posted.
    void start(std::shared_ptr<Request> request);
    void resume(std::shared_ptr<Request> request);
    void cancel(std::shared_ptr<Request> request);

  private:
    enum class CommandKind { Start, Resume, Cancel };
    struct Command {
        CommandKind kind;
        std::shared_ptr<Request> request;
    };

    Engine();
    void post(CommandKind kind, std::shared_ptr<Request> request);
    void run();
    void apply(Command &command);
    void collectFinished();
    void runDueTransfers();  // time-outs, and data queries whose hold has ended
    void deliverAll();
    int pollTimeoutMs() const;
    void drop(Request *request);

    SocketRegistry sockets_;  // outlives multi_: its cleanup closes the cached connections
    CURLM *multi_ = nullptr;

    std::mutex mutex_;  // guards commands_, stopping_, thread_
    std::vector<Command> commands_;
    bool stopping_ = false;
    std::thread thread_;

    // Engine thread only.
    std::unordered_map<Request *, std::unique_ptr<Transfer>> transfers_;
    std::vector<std::shared_ptr<Request>> deliveries_;  // requests with notifications queued
};

}  // namespace tavrel::winhttp
