/*
 * One mutex guards the code table, process table, service registry, delivery settings, launch
 * scripts and records, and a weak list of channels. Task-control and IPC ports are made lazily,
 * one per pid, and owned by the world, so references to them stay valid. Channel endings (exit,
 * invalidation, interruption, teardown) work on a snapshot that openChannels takes under the lock,
 * and run after the lock is released. Installing different code or removing code at a path marks
 * live processes started from it as executableDeleted, while their runningCode stays as it was at
 * start.
 */
#include "platform/sim/SimSupervisionWorld.h"

#include <algorithm>

namespace orvane::platform::sim {

SimSupervisionWorld::SimSupervisionWorld(concurrency::VirtualTime& time, std::uint32_t uid) : time_(time), uid_(uid) {}

SimSupervisionWorld::~SimSupervisionWorld() {
    // The foreign thread goes first, so none of its deliveries run while channels are abandoned
    // and members destroyed.
    foreignThread_.reset();
    for (auto& channel : openChannels())
        channel->abandon();
}

void SimSupervisionWorld::installCode(SigningInfo info) {
    std::lock_guard lock(mutex_);
    // Copied because info is moved into the table below.
    const auto path = info.executable;
    auto existing = code_.find(path);
    // Reinstalling identical info leaves running processes untouched; only different info counts
    // as replacing the file.
    if (existing != code_.end() && existing->second != info)
        for (auto& [pid, process] : processes_)
            if (process.alive && process.executable == path)
                process.executableDeleted = true;
    code_[path] = std::move(info);
}

void SimSupervisionWorld::removeCode(const std::filesystem::path& executable) {
    std::lock_guard lock(mutex_);
    // Removing a path with no code does nothing to processes.
    if (code_.erase(executable) == 0)
        return;
    for (auto& [pid, process] : processes_)
        if (process.alive && process.executable == executable)
            process.executableDeleted = true;
}

std::optional<SigningInfo> SimSupervisionWorld::codeAt(const std::filesystem::path& executable) const {
    std::lock_guard lock(mutex_);
    auto found = code_.find(executable);
    if (found == code_.end())
        return std::nullopt;
    return found->second;
}

void SimSupervisionWorld::startProcess(ProcessSpec spec) {
    std::lock_guard lock(mutex_);
    auto& process = processes_[spec.pid];
    // operator[] default-constructs a new pid's entry with alive true but serial 0, so serial != 0
    // separates a real live process from that fresh entry. An ended process's pid may be reused.
    if (process.alive && process.serial != 0)
        throw std::logic_error("sim supervision: pid " + std::to_string(spec.pid) + " is in use");
    // Resets counters, flags and footprint left by any earlier process at this pid.
    process = SimSupervisedProcess{};
    process.pid = spec.pid;
    process.uid = spec.uid.value_or(uid_);
    // Serials start at 1 and only grow, so each start gets a new one even when the pid is reused.
    process.serial = nextSerial_++;
    process.executable = spec.executable;
    auto code = code_.find(spec.executable);
    if (code != code_.end())
        process.runningCode = code->second;
}

std::optional<SimSupervisedProcess> SimSupervisionWorld::process(std::int32_t pid) const {
    std::lock_guard lock(mutex_);
    auto found = processes_.find(pid);
    if (found == processes_.end())
        return std::nullopt;
    return found->second;
}

void SimSupervisionWorld::changeProcess(std::int32_t pid, const std::function<void(SimSupervisedProcess&)>& change) {
    std::lock_guard lock(mutex_);
    auto found = processes_.find(pid);
    // An unknown pid is ignored. change runs while mutex_ is held, so it must not call back into
    // the world.
    if (found != processes_.end())
        change(found->second);
}

void SimSupervisionWorld::setFootprint(std::int32_t pid, std::optional<std::uint64_t> bytes) {
    changeProcess(pid, [&](SimSupervisedProcess& process) { process.footprint = bytes; });
}

void SimSupervisionWorld::exitProcess(std::int32_t pid) {
    {
        std::lock_guard lock(mutex_);
        auto found = processes_.find(pid);
        // Exiting an unknown or already ended pid does nothing, so its channels are ended only
        // once.
        if (found == processes_.end() || !found->second.alive)
            return;
        found->second.alive = false;
    }
    // Runs outside the lock on the snapshot. The side passed is the client end when the pid is the
    // client's, otherwise the helper end.
    for (auto& channel : openChannels())
        if (channel->involves(pid))
            channel->end(channel->pid(SimSupervisorChannel::kClient) == pid ? SimSupervisorChannel::kClient
                                                                            : SimSupervisorChannel::kHelper,
                         SimSupervisorChannel::Ending::processExit);
}

SimTaskControl& SimSupervisionWorld::taskControl(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    auto& control = taskControls_[pid];
    // Made once per pid; the unique_ptr keeps the returned reference stable as the map grows.
    if (!control)
        control = std::make_unique<SimTaskControl>(*this, pid);
    return *control;
}

SimSupervisorIpc& SimSupervisionWorld::supervisorIpc(std::int32_t pid) {
    std::lock_guard lock(mutex_);
    auto& ipc = ipcs_[pid];
    if (!ipc)
        ipc = std::make_unique<SimSupervisorIpc>(*this, pid);
    return *ipc;
}

void SimSupervisionWorld::registerService(std::string name, std::int32_t pid) {
    std::lock_guard lock(mutex_);
    services_[std::move(name)] = pid;
}

void SimSupervisionWorld::setDelivery(SimSupervisorDelivery delivery) {
    std::lock_guard lock(mutex_);
    delivery_ = delivery;
    // The thread is made once and kept: switching back to virtualQueue does not stop it.
    if (delivery == SimSupervisorDelivery::foreignThread && !foreignThread_)
        foreignThread_ = std::make_unique<SimForeignThread>();
}

void SimSupervisionWorld::waitForForeignDeliveries() {
    SimForeignThread* thread = nullptr;
    {
        std::lock_guard lock(mutex_);
        thread = foreignThread_.get();
    }
    // The pointer is taken under the lock but the wait runs outside it, so deliveries that call
    // into the world can proceed.
    if (thread)
        thread->waitUntilIdle();
}

void SimSupervisionWorld::setMessageLatency(concurrency::Duration latency) {
    std::lock_guard lock(mutex_);
    latency_ = latency;
}

void SimSupervisionWorld::invalidateAllConnections() {
    for (auto& channel : openChannels())
        channel->end(SimSupervisorChannel::kClient, SimSupervisorChannel::Ending::systemInvalidation);
}

void SimSupervisionWorld::interruptAllConnections() {
    for (auto& channel : openChannels())
        channel->end(SimSupervisorChannel::kClient, SimSupervisorChannel::Ending::systemInterruption);
}

std::size_t SimSupervisionWorld::openConnectionCount() const {
    return openChannels().size();
}

void SimSupervisionWorld::refuseRequirements(bool refuse) {
    std::lock_guard lock(mutex_);
    refuseRequirements_ = refuse;
}

void SimSupervisionWorld::scriptLaunch(SimLaunchScript script) {
    std::lock_guard lock(mutex_);
    launchScripts_.push_back(script);
}

std::vector<SimLaunchRecord> SimSupervisionWorld::launches() const {
    std::lock_guard lock(mutex_);
    return launches_;
}

std::shared_ptr<concurrency::Executor> SimSupervisionWorld::makeDeliveryContext(const std::string& label) {
    std::lock_guard lock(mutex_);
    // The world alone owns its thread (it stops it first when it goes), so the contexts only point at it.
    if (delivery_ == SimSupervisorDelivery::foreignThread)
        return std::shared_ptr<concurrency::Executor>(std::shared_ptr<void>(), foreignThread_.get());
    return time_.makeSerialQueue(label);
}

concurrency::Duration SimSupervisionWorld::messageLatency() const {
    std::lock_guard lock(mutex_);
    // Foreign-thread delivery ignores the configured latency.
    return delivery_ == SimSupervisorDelivery::foreignThread ? concurrency::Duration::zero() : latency_;
}

std::optional<std::int32_t> SimSupervisionWorld::servicePid(std::string_view name) const {
    std::lock_guard lock(mutex_);
    // Converted because the map is keyed by std::string with the default comparator.
    auto found = services_.find(std::string(name));
    if (found == services_.end())
        return std::nullopt;
    return found->second;
}

bool SimSupervisionWorld::offersService(std::int32_t pid) const {
    std::lock_guard lock(mutex_);
    // A linear scan over all registered services.
    return std::ranges::any_of(services_, [pid](const auto& entry) { return entry.second == pid; });
}

void SimSupervisionWorld::registerChannel(const std::shared_ptr<SimSupervisorChannel>& channel) {
    std::lock_guard lock(mutex_);
    // Pruning expired channels keeps the list bounded.
    std::erase_if(channels_, [](const auto& weak) { return weak.expired(); });
    channels_.push_back(channel);
}

std::vector<std::shared_ptr<SimSupervisorChannel>> SimSupervisionWorld::openChannels() const {
    std::vector<std::shared_ptr<SimSupervisorChannel>> open;
    std::lock_guard lock(mutex_);
    for (const auto& weak : channels_)
        if (auto channel = weak.lock(); channel && channel->isOpen())
            open.push_back(channel);
    return open;
}

} // namespace orvane::platform::sim
