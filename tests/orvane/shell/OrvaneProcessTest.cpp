// The application as a black box: the real executable, started with a private home, stopped by a signal.
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;

// One run of the executable with its standard error captured.
class OrvaneProcess {
public:
    // Starts ORVANE_EXECUTABLE with its standard error sent into a pipe, and keeps the pipe's read
    // end. The pipe is made close-on-exec, so the child gets its write end only through the dup2
    // onto descriptor 2.
    explicit OrvaneProcess(const std::filesystem::path& home) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        readEnd_ = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        // The environment is built from nothing, so the child sees only this private home and its
        // XDG folders, plus a fixed PATH.
        std::vector<std::string> env = {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                                        "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                                        "XDG_DATA_HOME=" + (home / "data").string(), "PATH=/usr/bin:/bin"};
        // Sanitizer settings are passed through so that a sanitizer build behaves the same inside
        // the child.
        for (char** e = environ; *e; ++e)
            if (std::string_view(*e).starts_with("ASAN_OPTIONS=") || std::string_view(*e).starts_with("UBSAN_OPTIONS="))
                env.emplace_back(*e);
        // envp points into the strings held by env, which must not change until posix_spawn has
        // returned.
        std::vector<char*> envp;
        for (auto& entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = ORVANE_EXECUTABLE;
        char* argv[] = {program.data(), nullptr};
        // posix_spawn returns an error number instead of setting errno, and that number is what
        // goes into the message.
        int status = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its copy of the write end so that read reports end of file once the
        // child exits; without this, waitForExit would wait out the whole deadline.
        close(fds[1]);
        if (status != 0)
            throw std::runtime_error("posix_spawn failed: " + std::to_string(status));
    }
    // Kills and reaps a child that is still running. After waitForExit, pid_ is -1, so nothing is
    // signalled.
    ~OrvaneProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(readEnd_);
    }

    // Reads standard error until `text` appears or the output ends; bounded so a hung process fails the test.
    bool waitForOutput(std::string_view text, std::chrono::milliseconds limit = 60s) {
        // The deadline is fixed once, and each poll waits only for the time that is left.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // The search runs over everything gathered so far, so text split across two reads is still
        // found.
        while (output_.find(text) == std::string::npos) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return false;
            pollfd fd{.fd = readEnd_, .events = POLLIN, .revents = 0};
            // A timeout (0) or an error (-1, including EINTR) ends the wait with false.
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buffer[4096];
            ssize_t n = read(readEnd_, buffer, sizeof buffer);
            // A read of 0 means the child has closed standard error, so the text can no longer
            // appear.
            if (n <= 0)
                return false;
            output_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    // The exit status once the process ends (the output is read to its end first).
    int waitForExit() {
        // Waits for text that is never printed, so this reads up to end of file (or up to the 60 s
        // limit) and output_ then holds the full output.
        waitForOutput("\x01never printed\x01");
        int status = 0;
        // Reaping clears pid_, so the destructor does not send SIGKILL to a reused pid.
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    void signal(int number) { kill(pid_, number); }
    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int readEnd_ = -1;
    std::string output_;
};

class OrvaneProcessTest : public ::testing::TestWithParam<int> {};

// The signal is sent only after "application_started" has been logged. The test then expects a
// normal exit with status 0 and a line such as "application_terminating signal=15" for SIGTERM on
// Linux.
TEST_P(OrvaneProcessTest, StartsLogsOneLineAndStopsCleanlyOnATerminationSignal) {
    orvane::testsupport::TemporaryDirectory home;
    OrvaneProcess app(home.path());
    ASSERT_TRUE(app.waitForOutput("application_started")) << app.output();

    app.signal(GetParam());
    const int status = app.waitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << app.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << app.output();
    EXPECT_NE(app.output().find("application_terminating signal=" + std::to_string(GetParam())), std::string::npos)
        << app.output();
}

// The name generator labels each instance by its signal, so reports show SIGTERM and SIGINT
// instead of index numbers.
INSTANTIATE_TEST_SUITE_P(Signals, OrvaneProcessTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

} // namespace
