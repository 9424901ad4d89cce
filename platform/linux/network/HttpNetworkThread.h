#pragma once

#include "concurrency/Clocks.h"

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace boost::asio {
class io_context;
} // namespace boost::asio

namespace orvane::platform::linux_host {

// The one thread on which every HTTP session of a factory does its I/O: an Asio I/O context that runs the sessions'
// connections, timers and name lookups, and commands posted from other threads. Nothing else may touch the objects
// of a session's network side.
class HttpNetworkThread {
public:
    // The network side of one session, told when the thread is about to end.
    class Owner {
    public:
        virtual ~Owner() = default;
        // End every transfer and close every connection: nothing of the owner may wait on the I/O context after this.
        virtual void threadStopping() = 0;
    };

    explicit HttpNetworkThread(concurrency::Clocks& clocks);
    ~HttpNetworkThread();
    HttpNetworkThread(const HttpNetworkThread&) = delete;
    HttpNetworkThread& operator=(const HttpNetworkThread&) = delete;

    // Runs `command` on the network thread, in posting order. Thread-safe.
    void post(std::function<void()> command);
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
    concurrency::Clocks& clocks() const { return clocks_; }
    boost::asio::io_context& io();

    // On the network thread only.
    void attach(Owner& owner);
    void detach(Owner& owner);

private:
    struct State;

    concurrency::Clocks& clocks_;
    // Shared with the thread's own function, so that a thread told to end from within itself still ends cleanly.
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace orvane::platform::linux_host
