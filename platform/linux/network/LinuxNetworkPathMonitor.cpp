/*
 * Watches for network changes on a background thread and hands each new path to an executor.
 * `start` records the executor and handler and launches the thread, which opens a routing netlink
 * socket and waits in `poll` on it and an eventfd. Netlink messages start a short settle delay,
 * after which LinuxNetworkPathReader reads the path again; it also rereads on a timer when an
 * interval applies. A changed path is stored in `current_` under `mutex_` and posted as a task
 * that checks the shared Delivery before calling the handler. `cancel` clears Delivery, wakes the
 * poll through the eventfd, joins the thread and releases the handler; the destructor calls it.
 */
#include "platform/linux/network/LinuxNetworkPathMonitor.h"

#include "concurrency/ThreadName.h"
#include "platform/linux/network/LinuxNetworkPathReader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace orvane::platform::linux_host {

namespace {

using Clock = std::chrono::steady_clock;

// Opens a non-blocking netlink route socket subscribed to link, IPv4 and IPv6 address, and IPv4
// and IPv6 route changes. Returns -1 when `socket` or `bind` fails, which makes `run` fall back to
// timed reads.
int openRouteSocket() {
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0)
        return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the posted deliveries check, so that nothing reaches the handler after cancel.
struct Delivery {
    std::mutex mutex;
    // Cleared by `cancel` under `mutex`; each posted task reads it under the same mutex.
    bool active = true;
    NetworkPathMonitor::UpdateHandler handler;
};

class LinuxNetworkPathMonitor final : public NetworkPathMonitor {
public:
    using Timing = LinuxNetworkPathMonitorFactory::Timing;

    LinuxNetworkPathMonitor(std::filesystem::path root, Timing timing) : reader_(std::move(root)), timing_(timing) {
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    ~LinuxNetworkPathMonitor() override {
        cancel();
        ::close(wakeFd_);
    }

    // Only the first call takes effect. The executor and handler are set before the thread starts,
    // so the thread's first `evaluate` already sees them.
    void start(concurrency::Executor& executor, UpdateHandler handler) override {
        std::lock_guard lock(mutex_);
        if (started_)
            return;
        started_ = true;
        executor_ = &executor;
        delivery_->handler = std::move(handler);
        thread_ = std::thread([this] {
            concurrency::nameCurrentThread("network-path");
            run();
        });
    }

    void cancel() override {
        {
            std::lock_guard lock(delivery_->mutex);
            delivery_->active = false;
        }
        // The eventfd write wakes the poll, so the thread sees `stopping_` at once rather than at
        // its next timeout.
        stopping_.store(true);
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
        std::thread running;
        {
            // `thread_` is swapped out under `mutex_` and joined only after the lock is dropped,
            // because the thread's `evaluate` takes `mutex_` and would otherwise block the join
            // forever. A later call finds no joinable thread.
            std::lock_guard lock(mutex_);
            running.swap(thread_);
        }
        if (running.joinable())
            running.join();
        // The handler's captures are released here, outside any lock of ours.
        UpdateHandler released;
        {
            std::lock_guard lock(delivery_->mutex);
            released.swap(delivery_->handler);
        }
    }

    // Empty until the thread's first `evaluate` has finished.
    std::optional<NetworkPath> currentPath() const override {
        std::lock_guard lock(mutex_);
        return current_;
    }

private:
    void run() {
        int routes = openRouteSocket();
        // With netlink, timed rereads happen only if `rereadInterval` is set; without netlink,
        // `fallbackInterval` (2000 ms by default) always applies.
        const std::optional<std::chrono::milliseconds> interval =
            routes >= 0 ? timing_.rereadInterval : std::optional(timing_.fallbackInterval);
        evaluate();
        bool settling = false;
        Clock::time_point settleAt{};
        std::optional<Clock::time_point> rereadAt;
        if (interval)
            rereadAt = Clock::now() + *interval;
        while (!stopping_.load()) {
            std::optional<Clock::time_point> due = rereadAt;
            if (settling)
                due = due ? std::min(settleAt, *due) : settleAt;
            // Milliseconds until the earlier of the settle and reread deadlines, rounded up so
            // poll does not wake just short of it and spin. For example, 0.3 ms left gives 1, an
            // overdue deadline gives 0, and no deadline gives -1, an unbounded wait.
            const long long wait =
                due ? std::max<long long>(std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count(), 0)
                    : -1;
            pollfd polled[2] = {{wakeFd_, POLLIN, 0}, {routes, POLLIN, 0}};
            int count = ::poll(polled, routes >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(wait, INT_MAX)));
            // Checked before any work, so a wake from `cancel` exits without another read.
            if (stopping_.load())
                break;
            if (count > 0 && routes >= 0 && (polled[1].revents & (POLLIN | POLLERR))) {
                drain(routes);
                // Only the first message of a burst sets the deadline, and later ones do not push
                // it back. A steady stream of messages therefore still triggers a read every
                // settle period (100 ms by default).
                if (!settling) {
                    settling = true;
                    settleAt = Clock::now() + timing_.settle;
                }
            }
            auto now = Clock::now();
            // A settle read also restarts the reread timer.
            if ((settling && now >= settleAt) || (rereadAt && now >= *rereadAt)) {
                settling = false;
                if (interval)
                    rereadAt = now + *interval;
                evaluate();
            }
        }
        if (routes >= 0)
            ::close(routes);
    }

    // Reads until the socket is empty. A full buffer lost messages (ENOBUFS): the caller rereads the path anyway.
    static void drain(int fd) {
        char buffer[8192];
        for (;;) {
            if (::recv(fd, buffer, sizeof buffer, 0) >= 0)
                continue;
            if (errno != ENOBUFS && errno != EINTR)
                return;
        }
    }

    void evaluate() {
        NetworkPath path = reader_.read();
        {
            std::lock_guard lock(mutex_);
            // Equal paths are dropped, so the handler only sees changes; the first read is always
            // posted because `current_` starts empty.
            if (current_ && *current_ == path)
                return;
            current_ = path;
        }
        // The task holds its own reference to Delivery, so it may run after the monitor is gone.
        // The handler is copied under the lock and called outside it.
        auto delivery = delivery_;
        executor_->post([delivery, path] {
            UpdateHandler handler;
            {
                std::lock_guard lock(delivery->mutex);
                if (!delivery->active)
                    return;
                handler = delivery->handler;
            }
            handler(path);
        });
    }

    LinuxNetworkPathReader reader_;
    const Timing timing_;
    int wakeFd_ = -1;
    mutable std::mutex mutex_;
    bool started_ = false;
    concurrency::Executor* executor_ = nullptr;
    std::optional<NetworkPath> current_;
    std::shared_ptr<Delivery> delivery_ = std::make_shared<Delivery>();
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace

// Default Timing: 100 ms settle, 2000 ms fallback, no timed reread.
LinuxNetworkPathMonitorFactory::LinuxNetworkPathMonitorFactory(std::filesystem::path root)
    : root_(std::move(root)), timing_(Timing{}) {}

std::unique_ptr<NetworkPathMonitor> LinuxNetworkPathMonitorFactory::makeMonitor() {
    return std::make_unique<LinuxNetworkPathMonitor>(root_, timing_);
}

} // namespace orvane::platform::linux_host
