#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

namespace orvane::platform::linux_host {

// One client connection to the PulseAudio sound server (PipeWire serves the same protocol) on a threaded main loop
// of its own: that loop's thread runs every callback of the connection. Callers hold the loop's lock (Lock) around
// every use of the context; the connection is made, and remade after the server went away, on demand.
class PulseConnection {
public:
    struct Options {
        // The server address ("unix:/path/native"); none follows the client library's own rules (PULSE_SERVER,
        // then the per-user runtime folder).
        std::optional<std::string> server;
        std::string clientName = "Orvane";
        // How long one request may take before it counts as failed; a hung server must not hang the caller.
        std::chrono::milliseconds requestLimit{2000};
    };

    // Holds the loop's lock. Never taken on the loop's own thread (callbacks already hold it).
    class Lock {
    public:
        explicit Lock(PulseConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        PulseConnection& connection_;
    };

    explicit PulseConnection(Options options);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    // Under the lock: a ready context, connecting first when there is none; false when no server answers.
    bool ensureConnected();
    // Under the lock: the ready context, or null.
    pa_context* context() const;
    // Under the lock: waits until `operation` has finished, the server went away or the request limit passed, and
    // releases it. True when it finished.
    bool await(pa_operation* operation);
    // Under the lock: waits until `done` holds (re-checked after every signal), the server went away or the request
    // limit passed. True when `done` held.
    bool waitUntil(const std::function<bool()>& done);
    // From a callback on the loop's thread: wakes a waiter.
    void signal();
    // Under the lock: the wait under way and every later one give up at once, and no connection is made any more;
    // for an owner that is going away and must not wait for a server slow to answer.
    void interrupt();
    bool onLoopThread() const;
    // The loop, for streams of this connection.
    pa_threaded_mainloop* mainloop() const { return mainloop_; }

    // Called on the loop's thread once the context is ready (for subscriptions) and when a ready context failed.
    void setConnectedHandler(std::function<void(pa_context*)> handler) { onConnected_ = std::move(handler); }
    void setLostHandler(std::function<void()> handler) { onLost_ = std::move(handler); }

private:
    static void contextStateChanged(pa_context* context, void* self);
    void dropContext();

    Options options_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    bool wasReady_ = false;
    bool interrupted_ = false;
    std::function<void(pa_context*)> onConnected_;
    std::function<void()> onLost_;
};

} // namespace orvane::platform::linux_host
