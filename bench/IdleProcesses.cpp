/*
 * Launches programs for the idle benchmarks and reads what /proc reports about them.
 * MeasuredProgram spawns one program with its standard output and errors sent to files in its own
 * folder, and waitFor polls those files until a marker appears, using the process's VmRSS line as
 * the sign it is still alive. IdleApplication makes a temporary home, launches the application
 * through MeasuredProgram with sessionEnvironment, and finds its helper by scanning /proc for a
 * child of this process whose comm is brannoch. The remaining functions parse /proc status, maps
 * and smaps files into resident sizes, a per-region breakdown and per-thread voluntary context
 * switch counts.
 */
#include "bench/IdleProcesses.h"

#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

namespace orvane::bench {

namespace {

using namespace std::chrono_literals;

// Upper bound on waitFor's polling; it also appears, in seconds, in waitFor's timeout message.
constexpr auto kReadyLimit = 60s;
// The sampling loop runs while the time left is positive, stepping by kSampleEvery: 5000 ms / 250
// ms gives 20 samples.
constexpr std::chrono::milliseconds kSampling = 5s;
constexpr auto kSampleEvery = 250ms;

// The value of the "Key:" line of a /proc status file, as a number; none when the file or the line is missing.
std::optional<long long> statusNumber(const std::filesystem::path& status, const std::string& key) {
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key + ":"))
            return std::stoll(line.substr(key.size() + 1));
    return std::nullopt;
}

// Empty when the file cannot be opened or is empty; getline drops the trailing newline that comm
// files end with.
std::string firstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

MeasuredProgram::MeasuredProgram(const std::filesystem::path& program, std::vector<std::string> environment,
                                 const std::filesystem::path& folder)
    : folder_(folder) {
    // The output and errors files live inside the folder, so the folder is created before the
    // spawn.
    std::filesystem::create_directories(folder_);
    auto started = testsupport::spawnProgram(program, {}, environment, folder_ / "output", folder_ / "errors");
    // On failure pid_ stays -1 and the error text is kept so that waitFor can return it.
    if (started)
        pid_ = *started;
    else
        problem_ = started.error();
}

MeasuredProgram::~MeasuredProgram() {
    testsupport::stopChild(pid_);
}

std::optional<std::string> MeasuredProgram::waitFor(const std::string& text) const {
    // A program that never started reports its spawn error at once instead of waiting a minute.
    if (pid_ <= 0)
        return problem_;
    const auto deadline = std::chrono::steady_clock::now() + kReadyLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        // The text is checked before liveness, so a program that printed the marker and then
        // exited still counts as ready.
        if (printed().find(text) != std::string::npos)
            return std::nullopt;
        // residentMegabytesOf gives none once the status file or its VmRSS line is gone, which is
        // taken to mean the program has ended.
        if (!residentMegabytesOf(pid_))
            return "it ended before printing " + text + ":\n" + printed();
        std::this_thread::sleep_for(100ms); // a real process launching in real time
    }
    return "no " + text + " within " + std::to_string(kReadyLimit.count()) + " s:\n" + printed();
}

std::string MeasuredProgram::printed() const {
    return testsupport::readWholeFile(folder_ / "output") + testsupport::readWholeFile(folder_ / "errors");
}

std::optional<std::string> IdleApplication::start(const std::string& display, std::optional<IdleApplication>& started) {
    // The helper is launched detached (its parent exits): as a subreaper this process becomes its parent, finds it
    // among its children and reaps it.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The application is built in a local and moved into `started` only once ready, so a failed
    // launch leaves `started` empty and the local's destructor stops whatever did start.
    IdleApplication application;
    application.home_ = std::make_unique<testsupport::TemporaryDirectory>();
    const auto home = application.home_->path();
    // home_ is declared before program_, so the program is destroyed before its home goes away.
    application.program_ = std::make_unique<MeasuredProgram>(testsupport::kOrvaneExecutable,
                                                             sessionEnvironment(home, display), home / "process");
    if (auto problem = application.program_->waitFor(kApplicationReady))
        return "the application did not launch: " + *problem;
    started.emplace(std::move(application));
    return std::nullopt;
}

IdleApplication::~IdleApplication() {
    // A moved-from object has a null program_ and does nothing here.
    if (!program_)
        return;
    // The helper is looked up while the application still runs, and it is stopped only after the
    // application has been.
    const auto helper = helperPid();
    program_.reset();
    if (helper)
        testsupport::stopChild(*helper);
}

std::optional<pid_t> IdleApplication::helperPid() const {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only all-digit entries of /proc are processes; entries such as "self" or "meminfo" are
        // skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Depends on the subreaper setting made in start: the detached helper is re-parented to
        // this process, so its PPid equals our pid.
        if (statusNumber(entry.path() / "status", "PPid") == ::getpid() &&
            firstLine(entry.path() / "comm") == "brannoch")
            return static_cast<pid_t>(std::stol(name));
    }
    return std::nullopt;
}

std::vector<std::string> sessionEnvironment(const std::filesystem::path& home, const std::string& display) {
    for (const char* folder : {"config", "data", "cache"})
        std::filesystem::create_directories(home / folder);
    std::filesystem::create_directories(home / "runtime");
    // The runtime folder is restricted to its owner (0700), the mode the XDG base directory
    // specification requires for XDG_RUNTIME_DIR.
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    // PATH is fixed rather than inherited, and DISPLAY is added only when given, so an empty
    // display launches the program headless.
    std::vector<std::string> environment = {"HOME=" + home.string(),
                                            "XDG_CONFIG_HOME=" + (home / "config").string(),
                                            "XDG_DATA_HOME=" + (home / "data").string(),
                                            "XDG_CACHE_HOME=" + (home / "cache").string(),
                                            "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                                            "PATH=/usr/bin:/bin"};
    if (!display.empty())
        environment.push_back("DISPLAY=" + display);
    return environment;
}

std::filesystem::path besideTheBenchmarks(const char* name) {
    // /proc/self/exe resolves to this benchmark binary, so `name` is looked up in the binary's own
    // folder.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

std::optional<double> residentMegabytesOf(pid_t pid) {
    const auto kilobytes = statusNumber("/proc/" + std::to_string(pid) + "/status", "VmRSS");
    if (!kilobytes)
        return std::nullopt;
    // VmRSS is given in kB: 2048 gives 2.0 MiB.
    return static_cast<double>(*kilobytes) / 1024;
}

std::optional<double> medianResidentMegabytes(pid_t pid) {
    std::vector<double> samples;
    for (auto left = kSampling; left > 0ms; left -= kSampleEvery) {
        const auto sample = residentMegabytesOf(pid);
        // A single missing sample abandons the whole measurement.
        if (!sample)
            return std::nullopt;
        samples.push_back(*sample);
        std::this_thread::sleep_for(kSampleEvery);
    }
    // nth_element places the middle value without a full sort; with 20 samples, index 10 is the
    // upper of the two middle values.
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

bool mapsQt(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/libQt6") != std::string::npos)
            return true;
    return false;
}

namespace {

// The file a /proc maps line maps, empty for anonymous memory ("[heap]", "[stack]" and the like count as anonymous).
std::string mappedFile(const std::string& line) {
    // The first five fields (address range, permissions, offset, device, inode) are skipped; the
    // rest of the line, with leading blanks dropped, is the path, which may contain spaces.
    std::istringstream fields(line);
    std::string field;
    for (int skipped = 0; skipped < 5 && fields >> field; ++skipped) {
    }
    std::string path;
    std::getline(fields >> std::ws, path);
    // Pseudo-paths such as "[heap]" or "[vdso]", and empty paths, become an empty string.
    return path.starts_with("/") ? path : std::string();
}

bool isMappingLine(const std::string& line) {
    const auto dash = line.find('-');
    // "7f12a000-7f12b000 r-xp ..." has its first non-hex character at the dash (index 8); smaps
    // field lines start with a capital letter, so they never match.
    return dash != std::string::npos && dash > 0 &&
           line.find_first_not_of("0123456789abcdef") == dash; // "start-end perms ..."
}

} // namespace

std::optional<ResidentBreakdown> residentBreakdownOf(pid_t pid) {
    const std::filesystem::path folder = "/proc/" + std::to_string(pid);
    std::ifstream smaps(folder / "smaps");
    std::error_code error;
    // The error-code overload makes an ended process yield none rather than throw.
    const auto executable = std::filesystem::read_symlink(folder / "exe", error).string();
    if (!smaps || error)
        return std::nullopt;
    ResidentBreakdown breakdown;
    std::string line;
    std::string file;
    while (std::getline(smaps, line)) {
        if (isMappingLine(line)) {
            // Each mapping header sets the file that the following Rss line is charged to.
            file = mappedFile(line);
            continue;
        }
        if (!line.starts_with("Rss:"))
            continue;
        // substr(4) leaves the number with its padding and its "kB" unit, which stoll handles; kB
        // / 1024 gives MiB.
        const double megabytes = static_cast<double>(std::stoll(line.substr(4))) / 1024;
        // The order matters: the executable is matched first, so its own path is never counted as
        // a library, and Qt is matched before the generic ".so" test.
        if (file == executable)
            breakdown.executable += megabytes;
        else if (file.find("/libQt6") != std::string::npos || file.ends_with("orvane-qt-host.so"))
            breakdown.qt += megabytes;
        else if (file.find(".so") != std::string::npos)
            breakdown.otherLibraries += megabytes;
        else if (file.empty())
            breakdown.heapAndStacks += megabytes;
        else
            breakdown.other += megabytes;
    }
    // Counts the threads whose status file was still readable at this moment.
    breakdown.threads = static_cast<int>(sleepsByThread(pid).size());
    return breakdown;
}

std::vector<std::pair<std::string, long long>> sleepsByThread(pid_t pid) {
    std::vector<std::pair<std::string, long long>> threads;
    std::error_code error;
    // The error-code overload gives an empty list for an ended process; a thread that exits
    // between the listing and the read is simply left out.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        if (const auto sleeps = statusNumber(task.path() / "status", "voluntary_ctxt_switches"))
            threads.emplace_back(firstLine(task.path() / "comm") + " (" + task.path().filename().string() + ")",
                                 *sleeps);
    return threads;
}

std::optional<long long> sleepsSoFar(pid_t pid) {
    const auto threads = sleepsByThread(pid);
    // No readable thread is taken to mean the process has ended.
    if (threads.empty())
        return std::nullopt;
    long long total = 0;
    for (const auto& [thread, sleeps] : threads)
        total += sleeps;
    return total;
}

} // namespace orvane::bench
