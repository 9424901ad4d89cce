/*
 * Lets the program see and open things in a Linux session: running copies of itself, a launch time
 * per process, URLs and folders passed to an external opener, file tests and property files read
 * as JSON. Running applications are found by listing numeric entries under the proc root and
 * keeping only those whose exe link resolves to this executable. Observers sit in a map of signals
 * keyed by event; the sleep source starts once, from the first observer of sleep or wake on.
 * Opening spawns the opener directly and waits for it, and an open succeeds only when the opener
 * exits with status 0.
 */
#include "platform/linux/LinuxWorkspace.h"

#include "platform/linux/AtomicFileWriter.h"
#include "platform/linux/ChildProcesses.h"
#include "platform/linux/JsonPropertyCodec.h"
#include "platform/linux/LinuxProcess.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <fstream>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvane::platform::linux_host {

namespace {

std::optional<std::filesystem::path> readLink(const std::filesystem::path& link) {
    char buffer[PATH_MAX];
    auto n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::nullopt;
    return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n)));
}

bool hasAllowedScheme(const std::string& url) {
    // rfind from position 0 is a prefix test.
    for (const char* scheme : {"http://", "https://", "mailto:"})
        if (url.rfind(scheme, 0) == 0)
            return true;
    return false;
}

} // namespace

LinuxWorkspace::LinuxWorkspace(Options options) : options_(std::move(options)) {
    if (options_.executable.empty())
        options_.executable = LinuxProcess::currentExecutable();
}

std::optional<std::chrono::system_clock::time_point> LinuxWorkspace::launchDate(std::int32_t pid) const {
    std::ifstream statFile(options_.procRoot / std::to_string(pid) / "stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses: fields start after the last ')'.
    auto close = stat.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // Skips the ')' and the space after it, so the stream starts at field 3.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long startTicks = 0;
    for (int index = 3; fields >> field; ++index)
        if (index == 22) {
            std::from_chars(field.data(), field.data() + field.size(), startTicks);
            break;
        }
    std::ifstream systemStat(options_.procRoot / "stat");
    std::string line;
    // Stays -1 when the system stat has no "btime" line, which gives none.
    long long bootSeconds = -1;
    while (std::getline(systemStat, line))
        if (line.rfind("btime ", 0) == 0)
            std::from_chars(line.data() + 6, line.data() + line.size(), bootSeconds);
    auto ticks = ::sysconf(_SC_CLK_TCK);
    if (bootSeconds < 0 || ticks <= 0 || startTicks == 0)
        return std::nullopt;
    // The boot time is in whole seconds. Example: btime 1,000,000 and 2500 ticks at 100 per second
    // give 1,000,025 s after the epoch.
    auto sinceBoot = std::chrono::duration<double>(static_cast<double>(startTicks) / static_cast<double>(ticks));
    return std::chrono::system_clock::time_point(std::chrono::seconds(bootSeconds)) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceBoot);
}

std::optional<RunningApplication> LinuxWorkspace::describe(std::int32_t pid) const {
    auto executable = readLink(options_.procRoot / std::to_string(pid) / "exe");
    // An exe link that cannot be read, such as another user's process, or that leads to another
    // executable excludes the process.
    if (!executable || *executable != options_.executable)
        return std::nullopt;
    RunningApplication app;
    app.pid = pid;
    app.bundleIdentifier = options_.bundleIdentifier;
    app.localizedName = executable->filename().string();
    app.bundlePath = executable->parent_path();
    app.executablePath = *executable;
    app.launchDate = launchDate(pid);
    app.isActive = pid == ::getpid();
    return app;
}

std::optional<RunningApplication> LinuxWorkspace::runningApplication(std::int32_t pid) const {
    return describe(pid);
}

std::vector<RunningApplication> LinuxWorkspace::runningApplications() const {
    std::vector<std::int32_t> pids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(options_.procRoot, error)) {
        auto name = entry.path().filename().string();
        // Nine digits at most keep the value within int32_t. Directory iteration that fails gives
        // no pids.
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos && name.size() < 10)
            pids.push_back(static_cast<std::int32_t>(std::stol(name)));
    }
    std::sort(pids.begin(), pids.end());
    std::vector<RunningApplication> result;
    for (auto pid : pids)
        if (auto app = describe(pid))
            result.push_back(std::move(*app));
    return result;
}

bool LinuxWorkspace::activate(std::int32_t pid, unsigned) {
    return pid == ::getpid();
}

concurrency::Subscription LinuxWorkspace::addObserver(WorkspaceEvent event, Observer observer) {
    auto subscription = observers_[event].connect(std::move(observer));
    if (event == WorkspaceEvent::willSleep || event == WorkspaceEvent::didWake) {
        // call_once starts the source only once, however many observers of sleep or wake are
        // added.
        std::call_once(sleepSignalsStarted_, [this] { startSleepSignals(); });
    }
    return subscription;
}

void LinuxWorkspace::startSleepSignals() {
    if (!options_.sleepSignals) {
        return;
    }
    // Both signals exist before the source can emit: an emission only reads the map.
    auto& sleep = observers_[WorkspaceEvent::willSleep];
    // References into a std::map stay valid when other keys are inserted later, so the callback
    // may keep them.
    auto& wake = observers_[WorkspaceEvent::didWake];
    sleepSignals_ = options_.sleepSignals([&sleep, &wake](bool goingToSleep) {
        const WorkspaceEvent event = goingToSleep ? WorkspaceEvent::willSleep : WorkspaceEvent::didWake;
        (goingToSleep ? sleep : wake).emit(WorkspaceNotification{.event = event, .application = std::nullopt});
    });
}

bool LinuxWorkspace::spawnOpener(const std::string& argument) {
    std::vector<char*> argv{const_cast<char*>(options_.opener.c_str()), const_cast<char*>(argument.c_str()), nullptr};
    pid_t child = 0;
    const DefaultSignalsSpawnAttributes attributes;
    // posix_spawnp searches PATH for the opener and passes the argument as argv[1], with no shell.
    if (::posix_spawnp(&child, options_.opener.c_str(), nullptr, attributes.get(), argv.data(), environ) != 0)
        return false;
    int status = 0;
    // Waits for the opener to exit, retrying waits that a signal interrupts.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool LinuxWorkspace::openURL(const std::string& url) {
    // An argument with a NUL would be cut short at c_str, so it is refused.
    if (!hasAllowedScheme(url) || url.find('\0') != std::string::npos)
        return false;
    return spawnOpener(url);
}

bool LinuxWorkspace::openFolder(const std::filesystem::path& folder) {
    bool isDirectory = false;
    // Only an absolute path to an existing directory is opened.
    if (!folder.is_absolute() || !fileExists(folder, &isDirectory) || !isDirectory)
        return false;
    return spawnOpener(folder.string());
}

bool LinuxWorkspace::revealInFileManager(const std::vector<std::filesystem::path>& items) {
    if (items.empty() || !items.front().is_absolute())
        return false;
    // Only the first item counts: its parent folder is opened.
    return openFolder(items.front().parent_path());
}

bool LinuxWorkspace::fileExists(const std::filesystem::path& path, bool* isDirectory) const {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    bool exists = !error && std::filesystem::exists(status);
    // An error reading the status counts as not existing.
    if (isDirectory)
        *isDirectory = exists && std::filesystem::is_directory(status);
    return exists;
}

bool LinuxWorkspace::isExecutableFile(const std::filesystem::path& path) const {
    std::error_code error;
    // The regular-file test keeps directories, which also pass X_OK, from counting.
    return ::access(path.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(path, error);
}

std::expected<PropertyValue, PropertyListReadError>
LinuxWorkspace::readPropertyList(const std::filesystem::path& file) const {
    auto content = readRegularFile(file, 1u << 20);
    if (!content)
        return std::unexpected(PropertyListReadError::unreadable);
    auto json = nlohmann::json::parse(*content, nullptr, false);
    auto value = json.is_discarded() ? std::nullopt : propertyFromPlainJson(json);
    // Unreadable files and files up to 1 MiB that are not valid JSON are told apart in the error.
    if (!value)
        return std::unexpected(PropertyListReadError::malformed);
    return *value;
}

} // namespace orvane::platform::linux_host
