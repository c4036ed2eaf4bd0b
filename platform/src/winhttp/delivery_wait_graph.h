// Which thread runs which request's notifications, and which thread waits for which delivery.
//
// Closing or unregistering a request waits until its notification running on another thread
// has returned. When that notification is itself waiting, directly or through a chain of such
// waits, for the thread that would wait (two callbacks closing each other's request), the wait
// would never end. Every wait is recorded here first, under one lock, and refused when it would
// close such a cycle: the notification it would wait for then waits on the caller, which is as
// if the caller were running inside it, and a call from inside a request's own notification does
// not wait either.
//
// Lock order: a delivery's own lock, then this graph's; never the other way round.
#pragma once

namespace tavrel::winhttp {

struct WaitNode;

// One per delivery: the thread running it, or null.
struct DelivererSlot {
    WaitNode *node = nullptr;
};

namespace delivery_wait_graph {

// The calling thread now runs (enter) or no longer runs (leave) the delivery of `slot`.
void enter(DelivererSlot &slot);
void leave(DelivererSlot &slot);
// Records that the calling thread waits for the delivery of `slot` to go idle; false, with
// nothing recorded, when that delivery's thread is the caller or waits for it.
bool beginWait(const DelivererSlot &slot);
// The calling thread's wait is over.
void endWait();

}  // namespace delivery_wait_graph

}  // namespace tavrel::winhttp
