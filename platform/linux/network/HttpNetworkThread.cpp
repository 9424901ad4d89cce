#include "platform/linux/network/HttpNetworkThread.h"

#include "concurrency/ThreadName.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <optional>

namespace orvane::platform::linux_host {

namespace asio = boost::asio;

struct HttpNetworkThread::State {
    asio::io_context io{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{asio::make_work_guard(io)};
    std::vector<Owner*> owners; // network thread only
};

HttpNetworkThread::HttpNetworkThread(concurrency::Clocks& clocks) : clocks_(clocks), state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] {
        concurrency::nameCurrentThread("http");
        state->io.run();
    });
}

HttpNetworkThread::~HttpNetworkThread() {
    // Every owner ends its transfers and closes its connections; once nothing waits any more, the I/O context runs
    // out of work and the thread ends.
    asio::post(state_->io, [state = state_] {
        auto owners = state->owners;
        for (auto* owner : owners)
            if (std::ranges::find(state->owners, owner) != state->owners.end())
                owner->threadStopping();
        state->owners.clear();
        state->work.reset();
    });
    // The last owner may let go from a command running on the thread itself; it cannot wait for itself then, and
    // the thread's own reference keeps the state until it ends.
    if (isCurrent())
        thread_.detach();
    else
        thread_.join();
}

void HttpNetworkThread::post(std::function<void()> command) {
    asio::post(state_->io, std::move(command));
}

asio::io_context& HttpNetworkThread::io() {
    return state_->io;
}

void HttpNetworkThread::attach(Owner& owner) {
    state_->owners.push_back(&owner);
}

void HttpNetworkThread::detach(Owner& owner) {
    std::erase(state_->owners, &owner);
}

} // namespace orvane::platform::linux_host
