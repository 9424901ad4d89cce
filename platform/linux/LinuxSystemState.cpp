#include "platform/linux/LinuxSystemState.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace orvane::platform::linux_host {

namespace {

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
    statistics.sizeInUse = info.uordblks + info.hblkhd;
    statistics.sizeAllocated = info.arena + info.hblkhd;
    return statistics;
}

std::uint64_t LinuxSystemState::physicalMemory() const {
    auto pages = ::sysconf(_SC_PHYS_PAGES);
    auto pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::optional<MemoryPressure> LinuxSystemState::pressureLevel(std::string_view pressureText,
                                                              PressureThresholds thresholds) {
    auto some = average10(pressureText, "some");
    if (!some)
        return std::nullopt;
    auto full = average10(pressureText, "full").value_or(0.0);
    if (full >= thresholds.criticalFullPercent)
        return MemoryPressure::critical;
    if (*some >= thresholds.warningSomePercent)
        return MemoryPressure::warning;
    return MemoryPressure::normal;
}

std::optional<concurrency::Subscription> LinuxSystemState::observeMemoryPressure(concurrency::Executor& queue,
                                                                                 PressureHandler handler) {
    auto file = options_.procRoot / "pressure" / "memory";
    auto first = readSmallFile(file);
    if (!first || !pressureLevel(*first, options_.thresholds))
        return std::nullopt;

    struct Poller {
        std::mutex mutex;
        std::condition_variable wake;
        bool stop = false;
        std::thread thread;
    };
    auto poller = std::make_shared<Poller>();
    auto shared = std::make_shared<PressureHandler>(std::move(handler));
    poller->thread = std::thread(
        [poller, shared, &queue, file, interval = options_.pressurePollInterval, thresholds = options_.thresholds] {
            auto last = MemoryPressure::normal;
            std::unique_lock lock(poller->mutex);
            while (!poller->stop) {
                lock.unlock();
                auto text = readSmallFile(file);
                auto level = text ? pressureLevel(*text, thresholds) : std::nullopt;
                lock.lock();
                if (level && *level != last && !poller->stop) {
                    last = *level;
                    queue.post([shared, value = *level] { (*shared)(value); });
                }
                poller->wake.wait_for(lock, interval, [&] { return poller->stop; });
            }
        });
    return concurrency::Subscription([poller] {
        {
            std::lock_guard lock(poller->mutex);
            poller->stop = true;
        }
        poller->wake.notify_all();
        if (poller->thread.joinable())
            poller->thread.join();
    });
}

std::optional<std::int64_t> LinuxSystemState::availableCapacityForImportantUsage(const std::filesystem::path& path) {
    struct statvfs status {};
    if (::statvfs(path.c_str(), &status) != 0)
        return std::nullopt;
    std::uint64_t blocks = status.f_bavail;
    std::uint64_t blockSize = status.f_frsize;
    if (blockSize != 0 && blocks > static_cast<std::uint64_t>(INT64_MAX) / blockSize)
        return INT64_MAX;
    return static_cast<std::int64_t>(blocks * blockSize);
}

bool LinuxSystemState::isLowPowerModeEnabled() const {
    auto profile = readSmallFile(options_.sysRoot / "firmware" / "acpi" / "platform_profile");
    return profile && profile->starts_with("low-power");
}

} // namespace orvane::platform::linux_host
