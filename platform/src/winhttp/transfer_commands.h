// The commands a request may issue to whatever runs its transfer (the engine), handed to the
// request when it is opened, so that a request never reaches up to the engine itself. Each takes
// effect later, on the transfer's own thread, in the order issued, and calls nothing of the
// request's back before it returns. Each may throw std::bad_alloc; nothing is issued then.
#pragma once

#include <memory>

namespace tavrel::winhttp {

class Request;

class TransferCommands {
  public:
    // Runs the request's transfer.
    virtual void start(std::shared_ptr<Request> request) = 0;
    // Looks at the transfer again after a call changed its flow (report_flow.h): a paused
    // transfer goes on if the request now takes bytes, and the transfer's due time is taken anew.
    virtual void resume(std::shared_ptr<Request> request) = 0;
    // Drops the transfer.
    virtual void cancel(std::shared_ptr<Request> request) = 0;

  protected:
    ~TransferCommands() = default;
};

}  // namespace tavrel::winhttp
