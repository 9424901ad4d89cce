// The helper really supervising a process on Linux: the stand-in application (the application's own supervisor client
// and receipt consumer) grows past a low hard limit, is asked to prepare, agrees, is terminated, and is relaunched
// within the restart budget; the relaunched program consumes the receipt the helper left. Runs on real time: the
// helper's own intervals (5 s samples, a 30 s grace, 3 s termination steps) make it last about a minute.
#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

using orvane::testsupport::readFile;
using orvane::testsupport::TemporaryDirectory;
using orvane::testsupport::writeFile;
using namespace std::chrono_literals;

namespace {

// The thresholds of a 1 GiB machine: hard limit 128 MiB, which the stand-in's 192 MiB of ballast passes.
constexpr std::int64_t kEndToEndPhysicalMemory = 1ll << 30;

// A bundle folder with the helper and the stand-in as the application, each with its Info values.
std::filesystem::path makeBundle(const std::filesystem::path& folder) {
    const auto bundle = folder / "Orvane";
    std::filesystem::create_directories(bundle);
    std::filesystem::copy_file(orvane::testsupport::kBrannochExecutable, bundle / "brannoch");
    std::filesystem::copy_file(orvane::testsupport::kSupervisedStandInExecutable, bundle / "orvane");
    auto helperInfo =
        nlohmann::json::parse(readFile(std::string(orvane::testsupport::kBrannochExecutable) + ".info.json"));
    helperInfo["BrannochAssumedPhysicalMemoryBytes"] = kEndToEndPhysicalMemory;
    writeFile(bundle / "brannoch.info.json", helperInfo.dump());
    const nlohmann::json applicationInfo = {{"CFBundleIdentifier", "com.varnel.dictation"},
                                            {"CFBundleName", "Orvane"},
                                            {"OrvaneTeamIdentifier", "K3PD2WQ7LM"},
                                            {"TavrinSourceGitSHA", "end-to-end"}};
    writeFile(bundle / "orvane.info.json", applicationInfo.dump());
    return bundle;
}

// The pid of the first report line starting with `event`, if any.
std::optional<pid_t> reportedPid(const std::string& report, const std::string& event) {
    const std::regex line("(^|\n)" + event + " pid=([0-9]+)");
    std::smatch match;
    if (!std::regex_search(report, match, line))
        return std::nullopt;
    return static_cast<pid_t>(std::stol(match[2]));
}

// Every child that ends (ours, and the descendants handed to us as their subreaper) with its wait status.
void collectEndedChildren(std::map<pid_t, int>& ended) {
    int status = 0;
    for (pid_t pid; (pid = ::waitpid(-1, &status, WNOHANG)) > 0;)
        ended[pid] = status;
}

// How a process ended, as a person reads it: "exited with status 1", "killed by signal 11 (Segmentation fault)".
std::string describeEnd(int status) {
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" + ::strsignal(WTERMSIG(status)) + ")" +
               (WCOREDUMP(status) ? ", core dumped" : "");
    return "wait status " + std::to_string(status);
}

// The last `count` lines of a text.
std::string lastLines(const std::string& text, std::size_t count) {
    std::size_t start = text.size();
    for (std::size_t seen = 0; start > 0 && seen < count;) {
        if (text[--start] == '\n' && start + 1 < text.size())
            ++seen;
    }
    return text.substr(start == 0 ? 0 : start + 1);
}

} // namespace

TEST(BrannochEndToEnd, ContainsAnApplicationPastItsHardLimitAndRelaunchesItWithItsReceipt) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); // the helper and the relaunched program become ours to reap
    TemporaryDirectory folder;
    const auto bundle = makeBundle(folder.path());
    const auto report = folder.path() / "report.log";
    const auto data = folder.path() / "data";
    std::filesystem::create_directories(data);
    const std::vector<std::string> environment{"HOME=" + folder.path().string(), "XDG_DATA_HOME=" + data.string(),
                                               "ORVANE_STANDIN_REPORT=" + report.string(),
                                               "ASAN_OPTIONS=detect_leaks=0"};
    const auto first = orvane::testsupport::spawnProgram(bundle / "orvane", {}, environment, folder.path() / "out.log",
                                                         folder.path() / "err.log");
    ASSERT_TRUE(first) << first.error();
    // Whatever happens below, the programs this test started do not outlive it (a pid already reaped may belong to
    // someone else by now, so only those still ours are signalled).
    std::map<pid_t, int> ended;
    std::optional<pid_t> relaunched;
    struct StopStarted {
        pid_t first;
        std::optional<pid_t>& relaunched;
        std::map<pid_t, int>& ended;
        ~StopStarted() {
            for (const auto pid : {std::optional(first), relaunched})
                if (pid && !ended.contains(*pid))
                    ::kill(*pid, SIGKILL);
        }
    } stopStarted{*first, relaunched, ended};
    const auto deadline = std::chrono::steady_clock::now() + 150s;
    while (!relaunched && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms); // polling a real process; nothing here runs on virtual time
        collectEndedChildren(ended);
        relaunched = reportedPid(readFile(report), "launch consumed=1");
    }
    const std::string lines = readFile(report);
    const std::string diagnostics = "report:\n" + lines + "errors:\n" + readFile(folder.path() / "err.log");
    ASSERT_TRUE(relaunched) << diagnostics;
    ::kill(*relaunched, SIGTERM);

    // The relaunched program, the first one and the helper all end; the helper with status 0.
    const auto endDeadline = std::chrono::steady_clock::now() + 30s;
    while (ended.size() < 3 && std::chrono::steady_clock::now() < endDeadline) {
        std::this_thread::sleep_for(100ms);
        collectEndedChildren(ended);
    }
    EXPECT_EQ(reportedPid(lines, "launch consumed=0"), *first) << diagnostics;
    EXPECT_NE(*relaunched, *first);
    for (const char* step : {"health helper_bound", "grown", "pressure level=3", "prepare enforce=0"})
        EXPECT_EQ(reportedPid(lines, step), *first) << step << "\n" << diagnostics;
    EXPECT_EQ(reportedPid(lines, "unavailable"), std::nullopt) << diagnostics;
    ASSERT_TRUE(ended.contains(*first)) << diagnostics;
    EXPECT_TRUE(WIFSIGNALED(ended[*first]) && WTERMSIG(ended[*first]) == SIGTERM)
        << "terminated by the helper; it " << describeEnd(ended[*first]);
    // The helper writes no log of its own: what it did shows in the stand-ins' report, and whatever it or the runtime
    // said on its way out (an uncaught exception, a sanitizer's report) in the standard error it shares with them.
    const auto endDiagnostics = [&] {
        std::string text;
        for (const auto& [pid, status] : ended)
            text += "process " + std::to_string(pid) + " " + describeEnd(status) + "\n";
        return text + "last report lines:\n" + lastLines(readFile(report), 12) +
               "last lines of the helper's standard error:\n" + lastLines(readFile(folder.path() / "err.log"), 40);
    };
    std::vector<int> helperStatuses;
    for (const auto& [pid, status] : ended)
        if (pid != *first && pid != *relaunched)
            helperStatuses.push_back(status);
    ASSERT_EQ(helperStatuses.size(), 1u) << "the helper ended within 30 s\n" << endDiagnostics();
    EXPECT_TRUE(WIFEXITED(helperStatuses[0]) && WEXITSTATUS(helperStatuses[0]) == 0)
        << "the helper " << describeEnd(helperStatuses[0]) << "\n"
        << endDiagnostics();

    const auto supervisorFolder = data / "Orvane PROD v2" / "memory-supervisor";
    EXPECT_FALSE(std::filesystem::exists(supervisorFolder / "recovery-v1.json")) << "consumed";
    EXPECT_TRUE(readFile(supervisorFolder / "restart-budget-v1.txt").ends_with("\n"));
}
