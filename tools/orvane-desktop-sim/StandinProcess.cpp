#include "tools/orvane-desktop-sim/StandinProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace orvane::desktopsim {

namespace {

using namespace std::chrono_literals;

// A file that cannot be opened reads as empty, which the polling loop treats as not written yet.
std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // Blank lines are dropped, so a trailing newline adds no line.
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The end of the stand-in's log, for the error that says it did not come up.
std::string logTail(const std::filesystem::path& log) {
    auto text = readWholeFile(log);
    constexpr std::size_t kTail = 2000;
    // Keeps the last 2000 bytes, marked with "..." when anything was cut.
    if (text.size() > kTail) {
        text = "..." + text.substr(text.size() - kTail);
    }
    return text.empty() ? "(its log is empty)" : text;
}

} // namespace

StandinProcess::StandinProcess(const Launch& launch) : folder_(launch.folder) {
    std::filesystem::create_directories(folder_);
    std::vector<std::string> arguments{launch.executable.string(), "--scenario", launch.scenarioFile.string(), "--out",
                                       folder_.string()};
    arguments.insert(arguments.end(), launch.extraArguments.begin(), launch.extraArguments.end());
    arguments.emplace_back("--parent-pipe");
    if (launch.removeWhenOrphaned) {
        arguments.insert(arguments.end(), {"--remove-when-orphaned", launch.removeWhenOrphaned->string()});
    }
    // argv points into the strings of arguments, which must stay alive until the spawn returns.
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    // Both ends close on exec (no other child of ours inherits the write end); the read end is above the standard
    // descriptors, so that giving it to the stand-in as its standard input is a real copy without that flag.
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw StandinError(std::string("cannot make the stand-in's pipe: ") + std::strerror(errno));
    }
    // F_DUPFD_CLOEXEC returns the lowest free descriptor from 3 up, so this happens only when one
    // of the standard descriptors was closed and the pipe took its number.
    const int readEnd = ends[0] > STDERR_FILENO ? ends[0] : fcntl(ends[0], F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (readEnd != ends[0]) {
        close(ends[0]);
    }
    parentPipe_ = ends[1];
    if (readEnd < 0) {
        close(parentPipe_);
        parentPipe_ = -1;
        throw StandinError(std::string("cannot make the stand-in's pipe: ") + std::strerror(errno));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const auto log = logFile().string();
    // The log is truncated for each start and readable only by its owner. Standard error then
    // shares the same open file.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_adddup2(&actions, readEnd, STDIN_FILENO);
    // The stand-in starts with the default signal mask and dispositions, whatever this process blocks or ignores.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // posix_spawn does not search PATH: the executable must be given as a path.
    const int spawned = posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(readEnd);
    // posix_spawn returns its error number rather than setting errno.
    if (spawned != 0) {
        pid_ = -1;
        close(parentPipe_);
        parentPipe_ = -1;
        throw StandinError("cannot start " + launch.executable.string() + ": " + std::strerror(spawned));
    }

    const auto urlFile = folder_ / "relay-standin.url";
    const auto deadline = std::chrono::steady_clock::now() + launch.startGuard;
    while (true) {
        // The stand-in writes the address file last, whole, by renaming it into place.
        const auto lines = linesOf(readWholeFile(urlFile));
        // The three lines are, in order, the relay's primary address, its second address and the
        // account API. Fewer means the file is not in place yet.
        if (lines.size() >= 3) {
            addresses_ = {lines[0], lines[1], lines[2], readWholeFile(folder_ / "relay-standin-ca.pem"),
                          uploadRecordFile()};
            break;
        }
        int status = 0;
        // Once the child is reaped its pid is cleared, so stop only closes the pipe and neither
        // signals nor waits on a process that is gone.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            stop();
            throw StandinError("the relay stand-in exited before it served: " + logTail(logFile()));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            throw StandinError("the relay stand-in wrote no addresses in time: " + logTail(logFile()));
        }
        std::this_thread::sleep_for(5ms);
    }
    if (addresses_.certificatePem.empty()) {
        stop();
        throw StandinError("the relay stand-in wrote no certificate authority");
    }
}

bool StandinProcess::serving() {
    int status = 0;
    if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
    }
    return pid_ > 0;
}

StandinProcess::~StandinProcess() {
    stop();
}

// Safe to call more than once: each step is skipped once done.
void StandinProcess::stop() {
    if (pid_ > 0) {
        // The signal first: an orderly stop leaves the files for whoever reads them; the pipe closes after.
        kill(pid_, SIGTERM);
        int status = 0;
        // The wait is retried when a signal interrupts it, so the child is always reaped before
        // pid_ is cleared.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    if (parentPipe_ >= 0) {
        close(parentPipe_);
        parentPipe_ = -1;
    }
}

std::filesystem::path StandinProcess::uploadRecordFile() const {
    return folder_ / "relay-standin-uploads.jsonl";
}

std::filesystem::path StandinProcess::logFile() const {
    return folder_ / "relay-standin.log";
}

} // namespace orvane::desktopsim
