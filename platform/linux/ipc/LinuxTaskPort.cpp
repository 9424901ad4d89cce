/*
 * Wraps a pidfd as a task that can be checked, measured and signalled, with kernel errors turned
 * into TaskControlError codes. Every query first asks the pidfd whether the process has ended, so
 * an exited process is reported gone at once. The pid comes from the descriptor's fdinfo, and the
 * memory figures come from /proc/<pid>/status. The pid is read before and after the status, so the
 * figures are kept only when the pid still holds.
 */
#include "platform/linux/ipc/LinuxTaskPort.h"

#include "platform/linux/ipc/Pidfd.h"
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace orvane::platform::linux_host {
namespace {

// Every message gets the same prefix, so failures from this file read alike.
std::unexpected<TaskControlError> taskFailure(TaskControlErrorCode code, std::string detail) {
    return std::unexpected(TaskControlError(code, "task control: " + std::move(detail)));
}

// ESRCH becomes processGone and EPERM becomes notPermitted; any other errno becomes failed.
std::unexpected<TaskControlError> taskFailureFromErrno(std::string what, int error) {
    const auto code = error == ESRCH   ? TaskControlErrorCode::processGone
                      : error == EPERM ? TaskControlErrorCode::notPermitted
                                       : TaskControlErrorCode::failed;
    return taskFailure(code, what + ": " + std::strerror(error));
}

// The value of the first line of a /proc text file that starts with `key` (e.g. "Pid:"), without surrounding blanks.
std::optional<std::string> procField(const std::string& file, std::string_view key) {
    // A file that cannot be opened yields no lines, so the result is none.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with(key))
            continue;
        auto value = line.substr(key.size());
        const auto first = value.find_first_not_of(" \t");
        const auto last = value.find_last_not_of(" \t");
        // The first matching line wins; a key with only blanks after it gives an empty string, not
        // none.
        return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    }
    return std::nullopt;
}

template <class Number>
std::optional<Number> parseProcNumber(std::string_view text) {
    Number value{};
    // Leading blanks would fail the parse, which is why procField trims them; digits followed by
    // other characters still give the digits' value.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    return value;
}

// "123 kB" in bytes.
std::optional<std::uint64_t> procKilobytes(const std::optional<std::string>& field) {
    // Only values ending in " kB" count: "123 kB" gives 123 * 1024 = 125952.
    if (!field || !field->ends_with(" kB"))
        return std::nullopt;
    auto kilobytes = parseProcNumber<std::uint64_t>(std::string_view(*field).substr(0, field->size() - 3));
    // Values above UINT64_MAX / 1024 are refused, so the multiplication below cannot wrap.
    if (!kilobytes || *kilobytes > UINT64_MAX / 1024)
        return std::nullopt;
    return *kilobytes * 1024;
}

} // namespace

std::expected<std::unique_ptr<LinuxTaskPort>, TaskControlError> LinuxTaskPort::open(std::int32_t pid) {
    const int fd = openPidfd(pid);
    if (fd < 0) {
        const int error = errno;
        // Only a missing process becomes processGone; any other error (no pidfd support, no
        // permission) becomes unavailable here.
        if (error == ESRCH)
            return taskFailure(TaskControlErrorCode::processGone, "no process " + std::to_string(pid));
        return taskFailure(TaskControlErrorCode::unavailable, std::string("pidfd_open: ") + std::strerror(error));
    }
    return std::make_unique<LinuxTaskPort>(ScopedDescriptor(fd));
}

bool LinuxTaskPort::hasEnded() const {
    // A zero timeout keeps this from blocking; the kernel marks the pidfd readable once the
    // process exits.
    pollfd entry{pidfd_.get(), POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLIN | POLLHUP)) != 0;
}

std::expected<std::int32_t, TaskControlError> LinuxTaskPort::processId() const {
    if (!pidfd_)
        return taskFailure(TaskControlErrorCode::unavailable, "no task");
    if (hasEnded())
        return taskFailure(TaskControlErrorCode::processGone, "the process has ended");
    // The kernel's description of this process's own descriptor carries the pid it names.
    auto field = procField("/proc/self/fdinfo/" + std::to_string(pidfd_.get()), "Pid:");
    auto pid = field ? parseProcNumber<std::int32_t>(*field) : std::nullopt;
    if (!pid)
        return taskFailure(TaskControlErrorCode::failed, "the descriptor names no process");
    // The code takes -1 to mean the process has ended, and 0 to mean it cannot be named from this
    // namespace.
    if (*pid == -1)
        return taskFailure(TaskControlErrorCode::processGone, "the process has ended");
    if (*pid == 0)
        return taskFailure(TaskControlErrorCode::notPermitted, "the process lives in another pid namespace");
    return *pid;
}

std::expected<std::uint64_t, TaskControlError> LinuxTaskPort::physicalFootprint() const {
    auto pid = processId();
    if (!pid)
        return std::unexpected(pid.error());
    const auto status = "/proc/" + std::to_string(*pid) + "/status";
    auto anonymous = procKilobytes(procField(status, "RssAnon:"));
    auto swapped = procKilobytes(procField(status, "VmSwap:"));
    // The pid is read again after the status: had the process ended and its pid gone to another process in between,
    // the figures would be that process's.
    auto stillThere = processId();
    if (!stillThere)
        return std::unexpected(stillThere.error());
    // A process that ended while its status was being read is reported gone by the second check,
    // before missing figures could report it as failed.
    if (!anonymous || !swapped)
        return taskFailure(TaskControlErrorCode::failed, "no memory figures for process " + std::to_string(*pid));
    return *anonymous + *swapped;
}

std::expected<void, TaskControlError> LinuxTaskPort::signal(int number) {
    if (!pidfd_)
        return taskFailure(TaskControlErrorCode::unavailable, "no task");
    if (hasEnded())
        return taskFailure(TaskControlErrorCode::processGone, "the process has ended");
    // The errno is mapped by taskFailureFromErrno, so a process that vanished after hasEnded still
    // gives processGone.
    if (sendSignalThroughPidfd(pidfd_.get(), number) != 0)
        return taskFailureFromErrno("pidfd_send_signal", errno);
    return {};
}

std::expected<void, TaskControlError> LinuxTaskPort::sendTerminationSignal() {
    // SIGTERM can be caught, which lets the process end in its own way.
    return signal(SIGTERM);
}

std::expected<void, TaskControlError> LinuxTaskPort::terminate() {
    // SIGKILL cannot be caught or ignored.
    return signal(SIGKILL);
}

} // namespace orvane::platform::linux_host
