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

std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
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
    std::vector<char*> argv;
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const auto log = logFile().string();
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        throw StandinError("cannot start " + launch.executable.string() + ": " + std::strerror(spawned));
    }

    const auto urlFile = folder_ / "relay-standin.url";
    const auto deadline = std::chrono::steady_clock::now() + launch.startLimit;
    while (true) {
        // The stand-in writes the address file last, whole, by renaming it into place.
        const auto lines = linesOf(readWholeFile(urlFile));
        if (lines.size() >= 3) {
            addresses_ = {lines[0], lines[1], lines[2], readWholeFile(folder_ / "relay-standin-ca.pem")};
            break;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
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

StandinProcess::~StandinProcess() {
    stop();
}

void StandinProcess::stop() {
    if (pid_ <= 0) {
        return;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

std::filesystem::path StandinProcess::uploadRecordFile() const {
    return folder_ / "relay-standin-uploads.jsonl";
}

std::filesystem::path StandinProcess::logFile() const {
    return folder_ / "relay-standin.log";
}

} // namespace orvane::desktopsim
