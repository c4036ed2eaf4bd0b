#include "winhttp/engine.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "winhttp/request.h"
#include "winhttp/transfer.h"

namespace tavrel::winhttp {

namespace {

constexpr int kIdlePollMs = 1000;

class EngineCommands final : public TransferCommands {
  public:
    void start(std::shared_ptr<Request> request) override {
        Engine::instance().start(std::move(request));
    }
    void resume(std::shared_ptr<Request> request) override {
        Engine::instance().resume(std::move(request));
    }
    void cancel(std::shared_ptr<Request> request) override {
        Engine::instance().cancel(std::move(request));
    }
};

}  // namespace

Engine &Engine::instance() {
    // Built by the first caller, with others waiting; if the constructor throws, the next call
    // tries again.
    static Engine engine;
    return engine;
}

TransferCommands &Engine::commands() {
    static EngineCommands commands;
    return commands;
}

Engine::Engine() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        throw std::runtime_error("curl_global_init");
    }
    multi_ = curl_multi_init();
    if (multi_ == nullptr) {
        // The destructor does not run for a constructor that throws, so the global initialisation
        // is undone here.
        curl_global_cleanup();
        throw std::runtime_error("curl_multi_init");
    }
}

Engine::~Engine() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so that no later post() can start a thread or queue a command.
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            // The process is ending from inside a notification: the loop is still on this
            // stack, so leave libcurl as it is.
            thread_.detach();
            return;
        }
        // Joined before the cleanup, because run() destroys the remaining transfers on its way out
        // and they were made with multi_.
        thread_.join();
    }
    curl_multi_cleanup(multi_);
    curl_global_cleanup();
}

void Engine::start(std::shared_ptr<Request> request) {
    post(CommandKind::Start, std::move(request));
}

void Engine::resume(std::shared_ptr<Request> request) {
    post(CommandKind::Resume, std::move(request));
}

void Engine::cancel(std::shared_ptr<Request> request) {
    post(CommandKind::Cancel, std::move(request));
}

void Engine::post(CommandKind kind, std::shared_ptr<Request> request) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            return;
        }
        commands_.reserve(commands_.size() + 1);  // may throw; nothing is changed then
        if (!thread_.joinable()) {
            // The new thread's first step is to take mutex_, held here, so it finds the command
            // pushed below.
            thread_ = std::thread(&Engine::run, this);
        }
        commands_.push_back(Command{kind, std::move(request)});
    }
    // A wake-up sent while the engine is not polling makes its next poll return at once, so the
    // command is not left waiting.
    curl_multi_wakeup(multi_);
}

void Engine::run() {
    for (;;) {
        std::vector<Command> commands;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                break;
            }
            commands.swap(commands_);
        }
        for (Command &command : commands) {
            apply(command);
        }
        int running = 0;
        curl_multi_perform(multi_, &running);
        collectFinished();
        runDueTransfers();
        deliverAll();
        curl_multi_poll(multi_, nullptr, 0, pollTimeoutMs(), nullptr);
    }
    transfers_.clear();
    deliveries_.clear();
}

void Engine::apply(Command &command) {
    Request *request = command.request.get();
    switch (command.kind) {
        case CommandKind::Start: {
            // A closed request or a second start is ignored, without queueing a delivery.
            if (request->closed() || transfers_.count(request) != 0) {
                return;
            }
            try {
                auto transfer =
                    std::make_unique<Transfer>(command.request, multi_, sockets_, deliveries_);
                Transfer &started = *transfer;
                // In the map before begin(), so each failure below is undone by drop(); when the
                // constructor itself threw, drop() finds nothing to erase.
                transfers_.emplace(request, std::move(transfer));
                if (!started.begin()) {
                    command.request->transferFailed(ERROR_WINHTTP_INTERNAL_ERROR);
                    drop(request);
                }
            } catch (const std::bad_alloc &) {
                command.request->transferFailed(ERROR_NOT_ENOUGH_MEMORY);
                drop(request);
            } catch (...) {
                command.request->transferFailed(ERROR_WINHTTP_INTERNAL_ERROR);
                drop(request);
            }
            // Reached after a failure too, so that a failed start is also delivered.
            deliveries_.push_back(command.request);
            break;
        }
        case CommandKind::Resume: {
            auto it = transfers_.find(request);
            if (it != transfers_.end()) {
                it->second->resume();
            }
            break;
        }
        case CommandKind::Cancel:
            transfers_.erase(request);
            break;
    }
}

void Engine::drop(Request *request) {
    transfers_.erase(request);
}

void Engine::collectFinished() {
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        CURL *easy = message->easy_handle;
        const CURLcode code = message->data.result;  // read before the handle is removed
        char *privateData = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &privateData);
        auto *transfer = reinterpret_cast<Transfer *>(privateData);
        // False means the transfer is over; on true it stays in the map.
        if (!transfer->finished(code)) {
            drop(&transfer->request());
        }
    }
}

void Engine::runDueTransfers() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<Request *> expired;
    for (auto &[request, transfer] : transfers_) {
        if (transfer->runDue(now)) {
            expired.push_back(request);
        }
    }
    for (Request *request : expired) {
        drop(request);
    }
}

void Engine::deliverAll() {
    // A notification may post commands, open requests or close them; each round takes what
    // was queued before it, and what its notifications queue waits for the next turn.
    std::vector<std::shared_ptr<Request>> requests;
    requests.swap(deliveries_);
    for (auto &request : requests) {
        request->deliver();
    }
}

int Engine::pollTimeoutMs() const {
    if (!deliveries_.empty()) {
        return 0;
    }
    const auto now = std::chrono::steady_clock::now();
    long timeout = kIdlePollMs;
    for (const auto &entry : transfers_) {
        if (const auto due = entry.second->due()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - now);
            timeout = std::min<long>(timeout, std::max<long>(0, left.count() + 1));
        }
    }
    return static_cast<int>(timeout);
}

}  // namespace tavrel::winhttp
