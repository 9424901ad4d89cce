/*
 * Gives task ports onto the simulated processes of a SimSupervisionWorld. ownTask takes the
 * process's current serial number and stores it in a SimTaskPort. Each port call then looks the
 * pid up again. It treats the process as gone when it has died or when the pid now has a different
 * serial, so a port never acts on a later process that reuses the pid. Both the signal and the
 * terminate calls count the request on the process. When the process is scripted to exit on that
 * request, the port ends it through the world.
 */
#include "platform/sim/SimTaskControl.h"

#include "platform/sim/SimSupervisionWorld.h"

namespace orvane::platform::sim {
namespace {

// Every port call returns this processGone error when its process has ended or has been replaced.
std::unexpected<TaskControlError> simTaskGone(std::int32_t pid) {
    return std::unexpected(TaskControlError(TaskControlErrorCode::processGone,
                                            "task control: process " + std::to_string(pid) + " has ended"));
}

} // namespace

std::expected<std::int32_t, TaskControlError> SimTaskPort::processId() const {
    auto process = world_.process(pid_);
    if (!process || process->serial != serial_ || !process->alive)
        return simTaskGone(pid_);
    return pid_;
}

std::expected<std::uint64_t, TaskControlError> SimTaskPort::physicalFootprint() const {
    auto process = world_.process(pid_);
    if (!process || process->serial != serial_ || !process->alive)
        return simTaskGone(pid_);
    // A live process with no scripted footprint fails with the general failed code, not
    // processGone.
    if (!process->footprint)
        return std::unexpected(TaskControlError(TaskControlErrorCode::failed, "task control: footprint unavailable"));
    return *process->footprint;
}

std::expected<void, TaskControlError> SimTaskPort::sendTerminationSignal() {
    bool live = false;
    bool exits = false;
    // The callback only records the outcome; exitProcess runs after changeProcess has returned.
    world_.changeProcess(pid_, [&](SimSupervisedProcess& process) {
        if (process.serial != serial_ || !process.alive)
            return;
        live = true;
        ++process.terminationSignals;
        exits = process.exitsOnTerminationSignal;
    });
    if (!live)
        return simTaskGone(pid_);
    if (exits)
        world_.exitProcess(pid_);
    return {};
}

std::expected<void, TaskControlError> SimTaskPort::terminate() {
    bool live = false;
    bool exits = false;
    world_.changeProcess(pid_, [&](SimSupervisedProcess& process) {
        if (process.serial != serial_ || !process.alive)
            return;
        live = true;
        ++process.terminations;
        exits = process.exitsOnTerminate;
    });
    if (!live)
        return simTaskGone(pid_);
    if (exits)
        world_.exitProcess(pid_);
    return {};
}

// Only liveness is checked here, not the serial, so the port binds to whatever serial the pid has
// now. An unknown or dead pid gives unavailable rather than processGone.
std::expected<std::unique_ptr<TaskPort>, TaskControlError> SimTaskControl::ownTask() {
    auto process = world_.process(pid_);
    if (!process || !process->alive)
        return std::unexpected(TaskControlError(TaskControlErrorCode::unavailable, "task control: no such process"));
    return std::make_unique<SimTaskPort>(world_, pid_, process->serial);
}

} // namespace orvane::platform::sim
