/*
 * Runs outside programs for tests through posix_spawn with an exact environment and redirected
 * output, and reads back the files they write. spawnProgram starts a child, runProgram waits for
 * it, stopChild ends and reaps it, and readWholeFile and completeLinesOf turn output files into
 * text for checks and failure messages.
 */
#include "tests/support/ChildProgram.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::testsupport {

std::optional<std::filesystem::path> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    // PATH entries are tried in order and empty ones are skipped; the first executable match wins.
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && ::access((std::filesystem::path(folder) / name).c_str(), X_OK) == 0)
            return std::filesystem::path(folder) / name;
    return std::nullopt;
}

std::optional<std::filesystem::path> systemPython() {
    const std::filesystem::path debianPython = "/usr/bin/python3";
    if (::access(debianPython.c_str(), X_OK) == 0)
        return debianPython;
    return findProgram("python3");
}

std::expected<pid_t, std::string> spawnProgram(const std::filesystem::path& program,
                                               const std::vector<std::string>& arguments,
                                               const std::vector<std::string>& environment,
                                               const std::filesystem::path& output, const std::filesystem::path& errors,
                                               const std::vector<int>& keepOpen) {
    // argv[0] is the program's path and both arrays end in a null pointer; the pointers refer into
    // strings that outlive the spawn, and the const_cast only meets posix_spawn's char*
    // parameters.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 0 to 2 are replaced in the child only; the files are created with owner-only
    // permissions and truncated, so each start begins with empty logs.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Duplicating a descriptor onto itself clears its close-on-exec flag in the child only.
    for (int fd : keepOpen)
        posix_spawn_file_actions_adddup2(&actions, fd, fd);
    pid_t pid = -1;
    const int status = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of setting errno, hence strerror(status).
    if (status != 0)
        return std::unexpected(program.string() + " cannot be started: " + std::strerror(status));
    return pid;
}

std::expected<std::string, std::string> runProgram(const std::filesystem::path& program,
                                                   const std::vector<std::string>& arguments,
                                                   const std::vector<std::string>& environment,
                                                   const std::filesystem::path& scratchFolder) {
    const auto name = program.filename().string();
    // Files are named after the program, so two runs of the same program in one folder overwrite
    // each other's output.
    const auto output = scratchFolder / (name + ".out");
    const auto errors = scratchFolder / (name + ".err");
    auto pid = spawnProgram(program, arguments, environment, output, errors);
    if (!pid)
        return std::unexpected(pid.error());
    int status = 0;
    // Retried when a signal interrupts the wait, so the status read is the child's own.
    while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal counts as failed, as does any non-zero exit code.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::unexpected(name + " failed: " + readWholeFile(errors));
    return readWholeFile(output);
}

void stopChild(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls for up to five seconds after SIGTERM; waitpid returning -1, for a pid that is not an
    // unreaped child, also ends the wait.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        // Waits for an outside process to exit; nothing of the code under test waits here.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> completeLinesOf(const std::filesystem::path& path) {
    std::vector<std::string> complete;
    std::istringstream text(readWholeFile(path));
    // getline sets eof only when the last line has no newline: "a\nb" gives ["a"], while "a\nb\n"
    // gives ["a", "b"].
    for (std::string line; std::getline(text, line);)
        if (!text.eof())
            complete.push_back(line);
    return complete;
}

} // namespace orvane::testsupport
