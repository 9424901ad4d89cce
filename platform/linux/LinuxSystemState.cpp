/*
 * Reports memory use, memory pressure, free disk space and the power profile from /proc, /sys,
 * statvfs and the allocator. Most reads take a whole small file and parse one line or field,
 * giving none when it is missing or malformed; the roots come from Options, so tests can point
 * them at fixtures. Memory pressure is watched by a thread of its own that registers two kernel
 * pressure triggers and an eventfd, polls all three and posts each change of level to the caller's
 * executor. The Subscription returned wakes that thread through the eventfd and joins it, so the
 * thread must be running before the Subscription can end it.
 */
#include "platform/linux/LinuxSystemState.h"

#include "concurrency/ThreadName.h"
#include "platform/linux/PressureStallLevel.h"
#include "platform/linux/ScopedDescriptor.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/eventfd.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace orvane::platform::linux_host {

namespace {

// Reads the whole file; a file that cannot be opened gives none.
std::optional<std::string> readSmallFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The value in kB of a "Key:   1234 kB" line.
std::optional<std::uint64_t> statusKilobytes(std::string_view text, std::string_view key) {
    std::size_t position = 0;
    while (position < text.size()) {
        auto end = text.find('\n', position);
        auto line = text.substr(position, end == std::string_view::npos ? std::string_view::npos : end - position);
        // The ':' test after the key keeps a longer key with the same start from matching.
        // Example: "RssAnon:    1234 kB" with key "RssAnon" gives 1234.
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
            auto rest = line.substr(key.size() + 1);
            auto digits = rest.find_first_of("0123456789");
            if (digits == std::string_view::npos)
                return std::nullopt;
            std::uint64_t value = 0;
            auto [ptr, ec] = std::from_chars(rest.data() + digits, rest.data() + rest.size(), value);
            if (ec != std::errc())
                return std::nullopt;
            return value;
        }
        if (end == std::string_view::npos)
            break;
        position = end + 1;
    }
    return std::nullopt;
}

// "avg10=" of the line starting with `kind` ("some" or "full").
std::optional<double> average10(std::string_view text, std::string_view kind) {
    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with(kind))
            continue;
        auto at = line.find("avg10=");
        if (at == std::string::npos)
            return std::nullopt;
        try {
            // 6 is the length of "avg10="; stod reads the leading number and stops at the space
            // before "avg60".
            return std::stod(line.substr(at + 6));
        } catch (...) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

LinuxSystemState::LinuxSystemState() : LinuxSystemState(Options{}) {}

LinuxSystemState::LinuxSystemState(Options options) : options_(std::move(options)) {}

std::optional<std::uint64_t> LinuxSystemState::footprintFromStatus(std::string_view statusText) {
    auto anonymous = statusKilobytes(statusText, "RssAnon");
    auto swap = statusKilobytes(statusText, "VmSwap");
    if (!anonymous || !swap)
        return std::nullopt;
    // Example: RssAnon 1200 kB and VmSwap 300 kB give 1500 × 1024 = 1,536,000 bytes.
    return (*anonymous + *swap) * 1024;
}

std::optional<std::uint64_t> LinuxSystemState::physicalFootprint() {
    auto status = readSmallFile(options_.procRoot / "self" / "status");
    if (!status)
        return std::nullopt;
    return footprintFromStatus(*status);
}

std::optional<TaskVmInfo> LinuxSystemState::taskVmInfo() {
    auto status = readSmallFile(options_.procRoot / "self" / "status");
    if (!status)
        return std::nullopt;
    auto anonymous = statusKilobytes(*status, "RssAnon");
    auto swap = statusKilobytes(*status, "VmSwap");
    if (!anonymous || !swap)
        return std::nullopt;
    TaskVmInfo info;
    // The basic record only: Linux has no graphics ledger for a process.
    info.wordCount = 32;
    info.internalBytes = *anonymous * 1024;
    info.compressedBytes = *swap * 1024;
    if (auto maps = readSmallFile(options_.procRoot / "self" / "maps"))
        info.regionCount = static_cast<std::int32_t>(std::count(maps->begin(), maps->end(), '\n'));
    return info;
}

MallocStatistics LinuxSystemState::mallocStatistics() {
    auto info = ::mallinfo2();
    MallocStatistics statistics;
    // uordblks counts bytes in use in the heap and hblkhd bytes held in mmap'd blocks, so both are
    // added to either total.
    statistics.sizeInUse = info.uordblks + info.hblkhd;
    statistics.sizeAllocated = info.arena + info.hblkhd;
    return statistics;
}

std::uint64_t LinuxSystemState::physicalMemory() const {
    auto pages = ::sysconf(_SC_PHYS_PAGES);
    auto pageSize = ::sysconf(_SC_PAGESIZE);
    // Gives 0 when either count is unavailable.
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::optional<MemoryPressure> LinuxSystemState::pressureLevel(std::string_view pressureText,
                                                              PressureThresholds thresholds) {
    auto some = average10(pressureText, "some");
    if (!some)
        return std::nullopt;
    // A text without a "full" line counts as no full stall. Critical is tested before warning, so
    // a full stall at its threshold is critical whatever the some stall is. Example with the
    // default thresholds: some 12.0 and full 1.0 give warning.
    auto full = average10(pressureText, "full").value_or(0.0);
    if (full >= thresholds.criticalFullPercent)
        return MemoryPressure::critical;
    if (*some >= thresholds.warningSomePercent)
        return MemoryPressure::warning;
    return MemoryPressure::normal;
}

namespace {

// Registers one pressure trigger: stalls of kind "some" or "full" adding up to `stall` within `window`. The kernel
// reads the trigger text with its terminating NUL.
ScopedDescriptor openPressureTrigger(const std::filesystem::path& file, std::string_view kind,
                                     std::chrono::microseconds stall, std::chrono::microseconds window) {
    ScopedDescriptor descriptor(::open(file.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!descriptor)
        return {};
    const auto text = std::string(kind) + " " + std::to_string(stall.count()) + " " + std::to_string(window.count());
    // The eventual descriptor is non-blocking; a write the kernel refuses, such as a window it
    // will not accept, gives an empty descriptor.
    if (::write(descriptor.get(), text.c_str(), text.size() + 1) < 0)
        return {};
    return descriptor;
}

std::chrono::microseconds shareOfWindow(double percent, std::chrono::microseconds window) {
    // Example: 10% of a 2,000,000 µs window is 200,000 µs. The clamp keeps the stall between 1 µs
    // and the whole window.
    const auto stall = std::chrono::microseconds(static_cast<std::int64_t>(percent / 100.0 * window.count()));
    return std::clamp(stall, std::chrono::microseconds(1), window);
}

struct PressureTriggerWatch {
    ScopedDescriptor warning;
    ScopedDescriptor critical;
    ScopedDescriptor wake;
    std::thread thread;
};

// Sleeps until a trigger fires, the level in force runs out or the watch is ended, and posts each change of level.
void watchPressureTriggers(PressureTriggerWatch& watch, concurrency::Executor& queue,
                           std::shared_ptr<SystemState::PressureHandler> handler,
                           std::chrono::milliseconds quietPeriod) {
    using Clock = PressureStallLevel::Clock;
    PressureStallLevel tracker(quietPeriod);
    auto reported = MemoryPressure::normal;
    for (;;) {
        // With no level waiting to fall, poll blocks until a descriptor is ready; otherwise it
        // wakes when the level in force is due to fall, rounded up to whole milliseconds and never
        // negative.
        int timeout = -1;
        if (auto fall = tracker.nextFall(Clock::now()))
            timeout = static_cast<int>(
                std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(*fall - Clock::now()).count()));
        pollfd descriptors[] = {
            {watch.warning.get(), POLLPRI, 0}, {watch.critical.get(), POLLPRI, 0}, {watch.wake.get(), POLLIN, 0}};
        if (::poll(descriptors, 3, timeout) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any event on the eventfd means the Subscription has ended the watch.
        if (descriptors[2].revents != 0)
            return;
        // A trigger whose file went away reports an error for ever after: the source has ended.
        if ((descriptors[0].revents | descriptors[1].revents) & (POLLERR | POLLNVAL))
            return;
        const auto now = Clock::now();
        // Critical is recorded before warning when both fire in the same poll.
        if (descriptors[1].revents & POLLPRI)
            tracker.fired(MemoryPressure::critical, now);
        if (descriptors[0].revents & POLLPRI)
            tracker.fired(MemoryPressure::warning, now);
        const auto level = tracker.levelAt(now);
        // Only changes are posted, so repeated firings at one level reach the handler once. The
        // handler is shared, so each posted task keeps it alive.
        if (level != reported) {
            reported = level;
            queue.post([handler, level] { (*handler)(level); });
        }
    }
}

} // namespace

std::optional<concurrency::Subscription> LinuxSystemState::observeMemoryPressure(concurrency::Executor& queue,
                                                                                 PressureHandler handler) {
    auto file = options_.procRoot / "pressure" / "memory";
    auto text = readSmallFile(file);
    // A file that is missing or not in pressure-stall format means no pressure source, and no
    // triggers are opened.
    if (!text || !pressureLevel(*text, options_.thresholds))
        return std::nullopt;

    const std::chrono::microseconds window = options_.pressureWindow;
    auto watch = std::make_shared<PressureTriggerWatch>();
    watch->warning =
        openPressureTrigger(file, "some", shareOfWindow(options_.thresholds.warningSomePercent, window), window);
    watch->critical =
        openPressureTrigger(file, "full", shareOfWindow(options_.thresholds.criticalFullPercent, window), window);
    watch->wake = ScopedDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!watch->warning || !watch->critical || !watch->wake)
        return std::nullopt;

    auto shared = std::make_shared<PressureHandler>(std::move(handler));
    // The thread holds a raw pointer to the watch; the watch stays alive through the shared
    // pointer the Subscription's closure captures, which joins the thread when it runs.
    watch->thread = std::thread([watch = watch.get(), &queue, shared, quiet = options_.pressureQuietPeriod] {
        concurrency::nameCurrentThread("memory-pressure");
        watchPressureTriggers(*watch, queue, shared, quiet);
    });
    return concurrency::Subscription([watch] {
        const std::uint64_t one = 1;
        // A fresh eventfd takes a count of one without fail; the watch thread wakes on it and returns.
        (void)!::write(watch->wake.get(), &one, sizeof one);
        if (watch->thread.joinable())
            watch->thread.join();
    });
}

std::optional<std::int64_t> LinuxSystemState::availableCapacityForImportantUsage(const std::filesystem::path& path) {
    struct statvfs status {};
    if (::statvfs(path.c_str(), &status) != 0)
        return std::nullopt;
    std::uint64_t blocks = status.f_bavail;
    std::uint64_t blockSize = status.f_frsize;
    // f_bavail counts blocks free to processes without privileges; the test keeps the product
    // within int64. Example: with 4096-byte blocks, more than INT64_MAX / 4096 blocks gives
    // INT64_MAX.
    if (blockSize != 0 && blocks > static_cast<std::uint64_t>(INT64_MAX) / blockSize)
        return INT64_MAX;
    return static_cast<std::int64_t>(blocks * blockSize);
}

bool LinuxSystemState::isLowPowerModeEnabled() const {
    auto profile = readSmallFile(options_.sysRoot / "firmware" / "acpi" / "platform_profile");
    // Only a profile whose text starts with "low-power" counts; an unreadable file counts as not
    // low-power.
    return profile && profile->starts_with("low-power");
}

} // namespace orvane::platform::linux_host
