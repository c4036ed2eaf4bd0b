#include "winhttp/delivery_wait_graph.h"

#include <mutex>

namespace tavrel::winhttp {

// A thread's place in the graph: the delivery it waits for, or null.
struct WaitNode {
    const DelivererSlot *waitingFor = nullptr;
};

namespace delivery_wait_graph {

namespace {

std::mutex &graphMutex() {
    static std::mutex mutex;
    return mutex;
}

WaitNode *self() {
    static thread_local WaitNode node;
    return &node;
}

}  // namespace

void enter(DelivererSlot &slot) {
    std::lock_guard<std::mutex> lock(graphMutex());
    slot.node = self();
}

void leave(DelivererSlot &slot) {
    std::lock_guard<std::mutex> lock(graphMutex());
    slot.node = nullptr;
}

// Each thread waits for at most one delivery and the graph never holds a cycle, so the chain
// from any slot ends.
bool beginWait(const DelivererSlot &slot) {
    WaitNode *const me = self();
    std::lock_guard<std::mutex> lock(graphMutex());
    for (const DelivererSlot *s = &slot; s != nullptr && s->node != nullptr;
         s = s->node->waitingFor) {
        if (s->node == me) {
            return false;
        }
    }
    me->waitingFor = &slot;
    return true;
}

void endWait() {
    std::lock_guard<std::mutex> lock(graphMutex());
    self()->waitingFor = nullptr;
}

}  // namespace delivery_wait_graph

}  // namespace tavrel::winhttp
