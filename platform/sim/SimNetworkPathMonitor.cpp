/*
 * Simulates network path monitoring: the factory keeps the current path and weak references to the
 * shared state of each monitor it made, and setPath pushes each new path to every live one. Each
 * state is owned by its NetworkPathMonitor wrapper and, while a delivery is queued, by that posted
 * task; the wrapper's destructor cancels it. Deliveries go through the executor given at start,
 * and a cancel before the task runs suppresses it.
 */
#include "platform/sim/SimNetworkPathMonitor.h"

namespace orvane::platform::sim {

// Shared by a wrapper, the factory's weak list and queued delivery tasks; every field is guarded
// by mutex_.
class SimNetworkPathMonitorFactory::Monitor : public std::enable_shared_from_this<Monitor> {
public:
    void start(concurrency::Executor& executor, NetworkPathMonitor::UpdateHandler handler, NetworkPath initial) {
        std::lock_guard lock(mutex_);
        // Only the first start counts; a later one keeps the first executor and handler.
        if (started_)
            return;
        started_ = true;
        executor_ = &executor;
        handler_ = std::move(handler);
        running_ = true;
        deliverLocked(std::move(initial));
    }

    void update(NetworkPath path) {
        std::lock_guard lock(mutex_);
        // Paths arriving before start or after cancel are dropped, as is a path equal to the last
        // one posted.
        if (running_ && (!current_ || *current_ != path))
            deliverLocked(std::move(path));
    }

    void cancel() {
        // Declared before the lock so the old handler, and whatever it captures, is destroyed
        // after the mutex is released.
        NetworkPathMonitor::UpdateHandler released; // dies after the lock is released
        std::lock_guard lock(mutex_);
        running_ = false;
        released.swap(handler_);
    }

    bool isRunning() const {
        std::lock_guard lock(mutex_);
        return running_;
    }

    std::optional<NetworkPath> current() const {
        std::lock_guard lock(mutex_);
        return current_;
    }

private:
    void deliverLocked(NetworkPath path) {
        // current_ records the path when it is posted, not when the handler sees it.
        current_ = path;
        auto self = shared_from_this();
        // The task holds `self`, so the state outlives the wrapper until the task has run.
        executor_->post([self, path = std::move(path)] {
            NetworkPathMonitor::UpdateHandler handler;
            {
                std::lock_guard lock(self->mutex_);
                if (!self->running_)
                    return;
                // The handler is copied here and called outside the lock, so it may call cancel or
                // currentPath on this monitor without deadlocking.
                handler = self->handler_;
            }
            handler(path);
        });
    }

    mutable std::mutex mutex_;
    concurrency::Executor* executor_ = nullptr;
    NetworkPathMonitor::UpdateHandler handler_;
    std::optional<NetworkPath> current_;
    bool started_ = false;
    bool running_ = false;
};

namespace {

class SimNetworkPathMonitor final : public NetworkPathMonitor {
public:
    SimNetworkPathMonitor(SimNetworkPathMonitorFactory& factory,
                          std::shared_ptr<SimNetworkPathMonitorFactory::Monitor> state)
        : factory_(factory), state_(std::move(state)) {}
    ~SimNetworkPathMonitor() override { state_->cancel(); }

    void start(concurrency::Executor& executor, UpdateHandler handler) override {
        // The first path delivered is the factory's path at the moment start is called.
        state_->start(executor, std::move(handler), factory_.path());
    }
    void cancel() override { state_->cancel(); }
    std::optional<NetworkPath> currentPath() const override { return state_->current(); }

private:
    SimNetworkPathMonitorFactory& factory_;
    std::shared_ptr<SimNetworkPathMonitorFactory::Monitor> state_;
};

} // namespace

SimNetworkPathMonitorFactory::SimNetworkPathMonitorFactory() : path_(wifi()) {}

SimNetworkPathMonitorFactory::SimNetworkPathMonitorFactory(NetworkPath initial) : path_(std::move(initial)) {}

std::unique_ptr<NetworkPathMonitor> SimNetworkPathMonitorFactory::makeMonitor() {
    auto state = std::make_shared<Monitor>();
    {
        std::lock_guard lock(mutex_);
        // Expired entries are pruned on each new monitor so the list does not keep growing with
        // dead ones.
        std::erase_if(monitors_, [](const auto& weak) { return weak.expired(); });
        monitors_.push_back(state);
    }
    return std::make_unique<SimNetworkPathMonitor>(*this, state);
}

void SimNetworkPathMonitorFactory::setPath(NetworkPath path) {
    std::vector<std::shared_ptr<Monitor>> alive;
    {
        std::lock_guard lock(mutex_);
        path_ = path;
        for (auto& weak : monitors_)
            if (auto monitor = weak.lock())
                alive.push_back(monitor);
    }
    // Updates, which post to executors, run after the factory lock is released.
    for (auto& monitor : alive)
        monitor->update(path);
}

NetworkPath SimNetworkPathMonitorFactory::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

std::size_t SimNetworkPathMonitorFactory::runningMonitors() const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& weak : monitors_)
        if (auto monitor = weak.lock(); monitor && monitor->isRunning())
            ++count;
    return count;
}

NetworkPath SimNetworkPathMonitorFactory::wifi(std::string gateway) {
    NetworkPath path;
    path.status = NetworkPathStatus::satisfied;
    path.availableInterfaces = {{"wlan0", NetworkInterfaceKind::wifi}};
    path.usedInterfaceKinds = {NetworkInterfaceKind::wifi};
    path.gateways = {std::move(gateway)};
    path.supportsIPv4 = true;
    return path;
}

NetworkPath SimNetworkPathMonitorFactory::wired(std::string gateway) {
    NetworkPath path;
    path.status = NetworkPathStatus::satisfied;
    path.availableInterfaces = {{"eth0", NetworkInterfaceKind::wiredEthernet}};
    path.usedInterfaceKinds = {NetworkInterfaceKind::wiredEthernet};
    path.gateways = {std::move(gateway)};
    path.supportsIPv4 = true;
    return path;
}

NetworkPath SimNetworkPathMonitorFactory::cellular() {
    NetworkPath path;
    path.status = NetworkPathStatus::satisfied;
    path.availableInterfaces = {{"wwan0", NetworkInterfaceKind::cellular}};
    path.usedInterfaceKinds = {NetworkInterfaceKind::cellular};
    path.gateways = {"100.64.0.1"};
    // Cellular is the only preset marked expensive.
    path.isExpensive = true;
    path.supportsIPv4 = true;
    return path;
}

NetworkPath SimNetworkPathMonitorFactory::offline() {
    return NetworkPath{};
}

} // namespace orvane::platform::sim
