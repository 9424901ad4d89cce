// The desktop simulator as a process: whatever becomes of it, it leaves no relay stand-in running and no run folder
// behind. This test process adopts every orphan below it (a child subreaper), so a stand-in that outlived the
// simulator becomes its child and can be waited for, rather than vanishing under init.
#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

extern char** environ;

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Generous: a sanitized simulator takes a few seconds to launch the application.
constexpr auto kSimulatorLimit = 60s;

// This process's environment with TMPDIR pointing at `folder`, where the simulator makes its run folder.
std::vector<std::string> environmentWithTemporaryFolder(const std::filesystem::path& folder) {
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (!std::string_view(*variable).starts_with("TMPDIR="))
            environment.emplace_back(*variable);
    }
    environment.push_back("TMPDIR=" + folder.string());
    return environment;
}

std::vector<std::filesystem::path> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        entries.push_back(entry.path());
    return entries;
}

// The children of a running process, as the kernel lists them.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child = 0; file >> child;)
        children.push_back(child);
    return children;
}

// Waits for `pid` (a child of this process, or an orphan it adopted) to end; its status, or none within the limit.
std::optional<int> waitForEnd(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return status;
        if (ended < 0 && errno != EINTR)
            return std::nullopt;
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(10ms);
    }
}

// Every process still left below this one (adopted orphans included): none when all have ended and been reaped.
std::vector<pid_t> leftoverDescendants() {
    std::vector<pid_t> left = childrenOf(::getpid());
    // Zombies waiting to be reaped are gone in all but name: reap them, and only count what still runs.
    std::erase_if(left, [](pid_t pid) {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) == pid;
    });
    return left;
}

class DesktopSimulatorProcess : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

    // Starts the simulator on `scenario` (written into the test's folder) with its run folders under `runs`.
    pid_t startSimulator(const std::string& scenario) {
        const auto file = folder.path() / "scenario.json";
        testsupport::writeFile(file, scenario);
        auto pid = testsupport::spawnProgram(testsupport::kDesktopSimExecutable, {file.string()},
                                             environmentWithTemporaryFolder(runs), folder.path() / "sim.out",
                                             folder.path() / "sim.err");
        EXPECT_TRUE(pid) << pid.error();
        return pid.value_or(-1);
    }

    std::string simulatorSaid() const {
        return testsupport::readFile(folder.path() / "sim.out") + testsupport::readFile(folder.path() / "sim.err");
    }

    testsupport::TemporaryDirectory folder;
    const std::filesystem::path runs = [this] {
        auto path = folder.path() / "runs";
        std::filesystem::create_directories(path);
        return path;
    }();
};

// A dictation whose upload the relay never answers: the simulator is still playing it when it is killed.
constexpr const char* kStalledDictation = R"({
  "focus": {"fixture": "nativeTextEditor", "text": ""},
  "speech": {"speech_like_seconds": 1.0},
  "hotkey": {"press_ms": 0, "release_ms": 1000},
  "relay": {"transcripts": ["x"], "faults": [{"route": "/v1/dictation/submit", "stall": true}]},
  "expect": {"outcome": "completed"}
})";

TEST_F(DesktopSimulatorProcess, AKilledSimulatorTakesItsRelayStandinAndItsRunFolderWithIt) {
    const pid_t simulator = startSimulator(kStalledDictation);
    ASSERT_GT(simulator, 0);

    // The stand-in serves once it has written its addresses into the run folder.
    std::optional<std::filesystem::path> runFolder;
    const auto deadline = std::chrono::steady_clock::now() + kSimulatorLimit;
    while (!runFolder && std::chrono::steady_clock::now() < deadline) {
        for (const auto& entry : entriesOf(runs)) {
            if (std::filesystem::exists(entry / "standin" / "relay-standin.url"))
                runFolder = entry;
        }
        if (!runFolder)
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(runFolder) << simulatorSaid();
    const auto standins = childrenOf(simulator);
    ASSERT_EQ(standins.size(), 1u) << simulatorSaid();

    ASSERT_EQ(::kill(simulator, SIGKILL), 0);
    const auto simulatorStatus = waitForEnd(simulator, kSimulatorLimit);
    ASSERT_TRUE(simulatorStatus);
    EXPECT_TRUE(WIFSIGNALED(*simulatorStatus));

    // Orphaned, the stand-in became this process's child: it ends by itself, in an orderly way.
    const auto standinStatus = waitForEnd(standins.front(), kSimulatorLimit);
    ASSERT_TRUE(standinStatus) << "the relay stand-in outlived the killed simulator";
    EXPECT_TRUE(WIFEXITED(*standinStatus) && WEXITSTATUS(*standinStatus) == 0) << *standinStatus;
    EXPECT_FALSE(std::filesystem::exists(*runFolder));
    EXPECT_TRUE(entriesOf(runs).empty());
    EXPECT_TRUE(leftoverDescendants().empty());
}

// A WAV path that is no regular file: a folder made the stream read throw (exit 1, no JSON path), /dev/zero was read
// without end, and a named pipe with no writer never opens. Each is a bad scenario, refused before anything starts.
TEST_F(DesktopSimulatorProcess, AWavPathThatIsNoRegularFileIsABadScenarioAndStartsNothing) {
    const auto pipe = folder.path() / "pipe.wav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {folder.path().string(), "is a folder, not a WAV file"},
        {"/dev/zero", "is not a regular file"},
        {pipe.string(), "is not a regular file"},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        std::ostringstream scenario;
        scenario << R"({"focus": {"fixture": "nativeTextEditor"}, "speech": {"wav": ")" << path
                 << R"("}, "hotkey": {"press_ms": 0, "release_ms": 1000}, "relay": {"transcripts": ["x"]},)"
                 << R"( "expect": {"outcome": "completed"}})";
        const pid_t simulator = startSimulator(scenario.str());
        ASSERT_GT(simulator, 0);
        const auto status = waitForEnd(simulator, kSimulatorLimit);
        if (!status)
            ::kill(simulator, SIGKILL);
        ASSERT_TRUE(status) << "the simulator did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << *status << ": " << simulatorSaid();
        EXPECT_NE(simulatorSaid().find("$.speech.wav: " + path + " " + reason), std::string::npos) << simulatorSaid();
        EXPECT_TRUE(entriesOf(runs).empty());
        EXPECT_TRUE(leftoverDescendants().empty());
    }
}

} // namespace
} // namespace orvane
