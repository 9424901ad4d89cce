/*
 * Wraps one PulseAudio threaded main loop and a context that is made lazily and remade when it is
 * not ready. ensureConnected builds a fresh context, connects without autospawn and blocks in
 * waitUntil until the state callback reports ready, failed or terminated. await builds on
 * waitUntil to wait for one operation. Every wait is bounded by a one-shot timer that sets a
 * Deadline flag and signals, and by the interrupted_ flag. contextStateChanged signals on each
 * state change so any waiter re-checks its condition.
 */
#include "platform/linux/media/PulseConnection.h"

#include <pulse/context.h>
#include <pulse/mainloop-api.h>
#include <pulse/operation.h>
#include <pulse/rtclock.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

#include <stdexcept>

namespace orvane::platform::linux_host {

namespace {

// Lives on the waiting caller's stack; the timer's callback writes to it, so the timer must be
// freed before that frame ends.
struct Deadline {
    PulseConnection* connection;
    bool passed = false;
};

void deadlinePassed(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* deadline = static_cast<Deadline*>(userdata);
    deadline->passed = true;
    deadline->connection->signal();
}

} // namespace

PulseConnection::Lock::Lock(PulseConnection& connection) : connection_(connection) {
    pa_threaded_mainloop_lock(connection_.mainloop_);
}

PulseConnection::Lock::~Lock() {
    pa_threaded_mainloop_unlock(connection_.mainloop_);
}

PulseConnection::PulseConnection(Options options) : options_(std::move(options)) {
    mainloop_ = pa_threaded_mainloop_new();
    // Throwing here means the destructor never runs on a loop that was not started, so the failed
    // loop is freed on this path.
    if (!mainloop_ || pa_threaded_mainloop_start(mainloop_) < 0) {
        if (mainloop_)
            pa_threaded_mainloop_free(mainloop_);
        throw std::runtime_error("cannot start the sound server connection's loop");
    }
}

PulseConnection::~PulseConnection() {
    // Stopping joins the loop's thread, so no callback runs while the context goes away.
    pa_threaded_mainloop_stop(mainloop_);
    dropContext();
    pa_threaded_mainloop_free(mainloop_);
}

void PulseConnection::contextStateChanged(pa_context* context, void* self) {
    auto* connection = static_cast<PulseConnection*>(self);
    const auto state = pa_context_get_state(context);
    // wasReady_ makes both handlers fire only on edges: onConnected_ once per context that reaches
    // READY, and onLost_ only for a context that had been ready. An attempt that fails before
    // READY reports neither.
    if (state == PA_CONTEXT_READY && !connection->wasReady_) {
        connection->wasReady_ = true;
        if (connection->onConnected_)
            connection->onConnected_(context);
    } else if ((state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) && connection->wasReady_) {
        connection->wasReady_ = false;
        if (connection->onLost_)
            connection->onLost_();
    }
    connection->signal();
}

void PulseConnection::dropContext() {
    if (!context_)
        return;
    // Clearing the callbacks first keeps the disconnect's own state changes from reaching
    // contextStateChanged and firing onLost_.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
    // Reset so that the next context's READY fires onConnected_ again.
    wasReady_ = false;
}

bool PulseConnection::ensureConnected() {
    if (interrupted_)
        return false;
    // A context in any other state, including one still connecting, is discarded and rebuilt
    // below.
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY)
        return true;
    dropContext();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), options_.clientName.c_str());
    if (!context_)
        return false;
    pa_context_set_state_callback(context_, &PulseConnection::contextStateChanged, this);
    // NOAUTOSPAWN stops the library from starting a server when none runs; a null address leaves
    // the choice to the library.
    if (pa_context_connect(context_, options_.server ? options_.server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        dropContext();
        return false;
    }
    const bool ready = waitUntil([&] {
        const auto state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
    });
    // The wait also ends on FAILED or TERMINATED, so true alone does not mean the context is
    // ready.
    if (!ready || pa_context_get_state(context_) != PA_CONTEXT_READY) {
        dropContext();
        return false;
    }
    return true;
}

pa_context* PulseConnection::context() const {
    return context_ && pa_context_get_state(context_) == PA_CONTEXT_READY ? context_ : nullptr;
}

// With no context there is no timer to bound the wait and nothing to signal, so `done` is checked
// only once.
bool PulseConnection::waitUntil(const std::function<bool()>& done) {
    if (!context_)
        return done();
    Deadline deadline{this};
    // The default 2000 ms becomes 2,000,000 µs, added to the monotonic clock the timer runs on.
    const auto limit = static_cast<pa_usec_t>(std::chrono::microseconds(options_.requestLimit).count());
    pa_time_event* timer = pa_context_rttime_new(context_, pa_rtclock_now() + limit, &deadlinePassed, &deadline);
    bool result = done();
    while (!result && !deadline.passed && !interrupted_) {
        const auto state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
            break;
        // Releases the loop's lock while asleep and retakes it on any signal, so every wake only
        // re-checks the loop's conditions.
        pa_threaded_mainloop_wait(mainloop_);
        result = done();
    }
    // Freed whether it fired or not, so its callback can never write to the Deadline after this
    // frame ends.
    if (timer)
        pa_threaded_mainloop_get_api(mainloop_)->time_free(timer);
    return result;
}

bool PulseConnection::await(pa_operation* operation) {
    if (!operation)
        return false;
    // A cancelled or failed operation also stops RUNNING, so the second test keeps only one that
    // is DONE.
    const bool finished = waitUntil([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }) &&
                          pa_operation_get_state(operation) == PA_OPERATION_DONE;
    // After a timeout or an interrupt the request is still pending; cancelling it stops its
    // callback from writing into the caller's query later.
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return finished;
}

void PulseConnection::interrupt() {
    interrupted_ = true;
    signal();
}

void PulseConnection::signal() {
    pa_threaded_mainloop_signal(mainloop_, 0);
}

bool PulseConnection::onLoopThread() const {
    return pa_threaded_mainloop_in_thread(mainloop_) != 0;
}

} // namespace orvane::platform::linux_host
