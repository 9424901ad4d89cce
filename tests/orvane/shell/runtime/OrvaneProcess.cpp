/*
 * Starts the real executable with posix_spawn in an environment built only from `home`, the
 * caller's extra variables and the sanitizers' options, its standard error and standard output
 * each on a pipe of their own. Standard error is read into output_ only while a wait asks for
 * text, and waitForExit reads it to its end before reaping. A process not reaped by waitForExit is
 * killed and reaped by the destructor. Shown windows are counted in the launch trace the run
 * writes under its runtime folder.
 */
#include "tests/orvane/shell/runtime/OrvaneProcess.h"

#include "tests/support/BuildLocations.h"
#include "tests/support/TemporaryDirectory.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Read only to pass this process's ASAN_OPTIONS and UBSAN_OPTIONS on to the run.
extern char** environ;

namespace orvane::testsupport {

namespace {

using namespace std::chrono_literals;

// The private runtime folder a session gives each user; the lease, the trace and the notification sockets live there.
std::filesystem::path makeRuntimeFolder(const std::filesystem::path& home) {
    const auto runtime = home / "runtime";
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    return runtime;
}

// How many lines the launch trace has about putting one of the application's windows on screen.
std::size_t shownWindowLines(const std::filesystem::path& home) {
    const auto file = home / "runtime" / "orvane-launch-trace.log";
    if (!std::filesystem::exists(file))
        return 0;
    const std::string trace = readFile(file);
    std::size_t count = 0;
    // Searching again from at + 1 counts each occurrence once; with no trace file yet the count is
    // 0.
    for (auto at = trace.find("] showWindow"); at != std::string::npos; at = trace.find("] showWindow", at + 1))
        ++count;
    return count;
}

} // namespace

bool OrvaneProcess::waitForShownWindows(const std::filesystem::path& home, std::size_t count,
                                        std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (shownWindowLines(home) < count) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(20ms); // a real process writes in real time
    }
    return true;
}

OrvaneProcess::OrvaneProcess(const std::filesystem::path& home, std::vector<std::string> extraEnvironment) {
    makeRuntimeFolder(home);
    int fds[2];
    int outFds[2];
    // Close-on-exec keeps the test's own pipe ends out of the child; the duplicates made on
    // descriptors 1 and 2 do not carry the flag, so the child keeps those.
    if (pipe2(fds, O_CLOEXEC) != 0 || pipe2(outFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    readEnd_ = fds[0];
    stdoutEnd_ = outFds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outFds[1], STDOUT_FILENO);
    // Nothing else of the test's environment reaches the run, so a session bus, for one, is absent
    // unless passed in extraEnvironment.
    std::vector<std::string> env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + configFolder(home).string(),
                                    "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                                    "XDG_DATA_HOME=" + (home / "data").string(), "PATH=/usr/bin:/bin"};
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).starts_with("ASAN_OPTIONS=") || std::string_view(*e).starts_with("UBSAN_OPTIONS="))
            env.emplace_back(*e);
    // envp points into env's strings, so env must outlive posix_spawn.
    std::vector<char*> envp;
    for (auto& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = kOrvaneExecutable;
    char* argv[] = {program.data(), nullptr};
    int status = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // Once the parent's write ends are closed, a read returns 0 when the child and whatever
    // inherited the pipes have closed theirs; otherwise the output would never end.
    close(fds[1]);
    close(outFds[1]);
    if (status != 0)
        throw std::runtime_error("posix_spawn failed: " + std::to_string(status));
}

OrvaneProcess::~OrvaneProcess() {
    if (pid_ > 0) {
        // pid_ is -1 after a waitForExit that reaped the process, so only a run still unreaped is
        // killed here.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close(readEnd_);
    close(stdoutEnd_);
}

bool OrvaneProcess::waitForOutput(std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The search covers all of output_, so text split across two 4096-byte reads is still found;
    // it returns false on timeout, a poll error or the end of the output.
    while (output_.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return false;
        pollfd fd{.fd = readEnd_, .events = POLLIN, .revents = 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[4096];
        ssize_t n = read(readEnd_, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        output_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

int OrvaneProcess::waitForExit() {
    // Waiting for text that never comes reads standard error to its end, so a child blocked on a
    // full pipe can finish before waitpid; that wait is bounded by the default limit.
    waitForOutput("\x01never printed\x01");
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

std::optional<int> OrvaneProcess::waitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    waitForOutput("\x01never printed\x01", limit);
    // Debian 12's C library declares pidfd_open without C linkage.
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (process < 0)
        throw std::runtime_error("pidfd_open");
    // The read may already have used the whole limit; a negative remainder is clamped to 0, so
    // poll returns at once.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ended{.fd = process, .events = POLLIN, .revents = 0};
    ::poll(&ended, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    ::close(process);
    int status = 0;
    // Still running: pid_ stays set, so the destructor kills and reaps it.
    if (::waitpid(pid_, &status, WNOHANG) != pid_)
        return std::nullopt;
    pid_ = -1;
    return status;
}

void OrvaneProcess::signal(int number) {
    kill(pid_, number);
}

std::string OrvaneProcess::standardOutput() {
    std::string text;
    char buffer[4096];
    ssize_t n;
    // Reads until every writer has closed the pipe, so it blocks while the process runs.
    while ((n = read(stdoutEnd_, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

} // namespace orvane::testsupport
