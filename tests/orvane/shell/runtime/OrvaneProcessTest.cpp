// The application as a black box: the real executable, started with a private home and runtime folder, stopped by a
// signal; the release launch probe; a second copy handing over to the first.
#include "tests/orvane/shell/runtime/OrvaneProcess.h"
#include "tests/support/BuildLocations.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/X11DesktopPeers.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using orvane::testsupport::OrvaneProcess;

int exitStatusOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The launches' lifecycle records under the private data folder, keyed by their launch identifier.
std::map<std::string, nlohmann::json> lifecycleRecords(const std::filesystem::path& home) {
    std::map<std::string, nlohmann::json> records;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home / "data", error)) {
        if (entry.path().parent_path().filename() == "lifecycle-v1" && entry.path().extension() == ".json") {
            auto record = nlohmann::json::parse(orvane::testsupport::readFile(entry.path()));
            const auto launchID = record.at("launchID").get<std::string>();
            records[launchID] = std::move(record);
        }
    }
    return records;
}

// The launches' runtime evidence files, keyed by the upper-case launch identifier in their names.
std::map<std::string, nlohmann::json> runtimeEvidence(const std::filesystem::path& home) {
    std::map<std::string, nlohmann::json> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home / "data", error)) {
        if (entry.path().parent_path().filename() == "evidence-v1" && entry.path().extension() == ".json") {
            files[entry.path().stem().string()] = nlohmann::json::parse(orvane::testsupport::readFile(entry.path()));
        }
    }
    return files;
}

class OrvaneProcessTest : public ::testing::TestWithParam<int> {};

TEST_P(OrvaneProcessTest, StartsAndStopsCleanlyOnATerminationSignal) {
    orvane::testsupport::TemporaryDirectory home;
    OrvaneProcess app(home.path());
    ASSERT_TRUE(app.waitForOutput("app_launch ")) << app.output();

    app.signal(GetParam());
    const int status = app.waitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << app.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << app.output();
    EXPECT_NE(app.output().find("application_terminating signal=" + std::to_string(GetParam())), std::string::npos)
        << app.output();

    // The launch left its lifecycle record, ended in order, with the running build's identity.
    const auto records = lifecycleRecords(home.path());
    ASSERT_EQ(records.size(), 1u);
    const auto& record = records.begin()->second;
    EXPECT_TRUE(record.contains("startedAt"));
    EXPECT_TRUE(record.contains("endedAt"));
    EXPECT_FALSE(record.contains("requestedReason"));
    EXPECT_FALSE(record.contains("isCurrent"));
    EXPECT_GE(record.at("processID").get<int>(), 1);
    EXPECT_EQ(record.at("appVersion"), "0.1.0");
    EXPECT_TRUE(record.at("appBuild").get<std::string>().starts_with("0.1.0")) << record.dump();
    EXPECT_EQ(record.at("installationLocation"), "other");
}

INSTANTIATE_TEST_SUITE_P(Signals, OrvaneProcessTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

// The helper the application started beside itself: started detached, it becomes this process's child once this
// process reaps orphans (set by the test), and is found by its executable's name.
std::optional<pid_t> startedHelperPid() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream status(entry.path() / "status");
        std::string line;
        pid_t parent = 0;
        while (std::getline(status, line))
            if (line.starts_with("PPid:"))
                parent = static_cast<pid_t>(std::stol(line.substr(5)));
        std::error_code error;
        const auto executable = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (!error && parent == ::getpid() && executable.filename() == "brannoch")
            return static_cast<pid_t>(std::stol(name));
    }
    return std::nullopt;
}

// Waits (bounded) until the child `pid` has ended; its status.
std::optional<int> reapedWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(20ms); // a real process ends in real time
    }
    return std::nullopt;
}

TEST(OrvaneGraph, HeadlessItBuildsTheGraphStartsAndBindsTheHelperAndEndsBothOnATerminationSignal) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    orvane::testsupport::TemporaryDirectory home;
    OrvaneProcess app(home.path());
    // Without a display, sound server or secret service each service says so, and launching still finishes.
    ASSERT_TRUE(app.waitForOutput("memory_supervisor_bind_accepted")) << app.output();
    // Without a microphone or accessibility, the initial setup puts onboarding on screen.
    ASSERT_TRUE(OrvaneProcess::waitForShownWindows(home.path(), 2)) << app.output();
    // The dictation session is part of it.
    EXPECT_NE(app.output().find("coordinator_init "), std::string::npos) << app.output();
    std::optional<pid_t> helper;
    for (int i = 0; i < 100 && !helper; ++i) {
        helper = startedHelperPid();
        if (!helper)
            std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(helper) << "no helper found";

    app.signal(SIGTERM);
    const int status = app.waitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << app.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << app.output();
    const auto& output = app.output();
    EXPECT_NE(output.find("application_terminating signal=15"), std::string::npos) << output;
    // The quit ended the launch's record, and the runtime evidence started with the record's launch identifier.
    const auto records = lifecycleRecords(home.path());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records.begin()->second.contains("endedAt"));
    const auto evidence = runtimeEvidence(home.path());
    ASSERT_EQ(evidence.size(), 1u);
    std::string launch = records.begin()->first;
    std::transform(launch.begin(), launch.end(), launch.begin(), [](unsigned char c) { return std::toupper(c); });
    ASSERT_TRUE(evidence.contains(launch)) << evidence.begin()->first;
    EXPECT_EQ(evidence.at(launch).at(0).at("kind"), "started");
    EXPECT_EQ(output.find("memory_supervisor_unavailable"), std::string::npos) << output; // a quit is no failure
    EXPECT_EQ(output.find("LeakSanitizer"), std::string::npos) << output;

    const auto helperStatus = reapedWithin(*helper, 20s);
    ASSERT_TRUE(helperStatus) << "the helper outlived the application";
    EXPECT_TRUE(WIFEXITED(*helperStatus) && WEXITSTATUS(*helperStatus) == 0);
}

TEST(OrvaneOnADisplay, RunsOnQtsLoopLaunchesAndEndsCleanlyOnATerminationSignal) {
    auto display = orvane::testsupport::XvfbDisplay::start();
    if (!display)
        GTEST_SKIP() << display.error();
    orvane::testsupport::TemporaryDirectory home;
    // Qt and fontconfig keep caches for the life of the process.
    OrvaneProcess app(home.path(), {"DISPLAY=" + (*display)->name(),
                                    "LSAN_OPTIONS=suppressions=" + std::string(orvane::testsupport::kSourceDirectory) +
                                        "/ui/qt/LeakSanitizer.supp"});
    ASSERT_TRUE(app.waitForOutput("desktop_host toolkit=qt")) << app.output();
    ASSERT_TRUE(OrvaneProcess::waitForShownWindows(home.path(), 2)) << app.output();

    app.signal(SIGTERM);
    const int status = app.waitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << app.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << app.output();
    EXPECT_NE(app.output().find("application_terminating signal=15"), std::string::npos) << app.output();
    const auto records = lifecycleRecords(home.path());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records.begin()->second.contains("endedAt"));
}

// The processes whose parent is this one, with their command lines: with this process a child subreaper, every process
// the application started (and every process those started, daemons included) ends up here once its parent is gone.
std::map<pid_t, std::string> processesParentedHere() {
    std::map<pid_t, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream status(entry.path() / "status");
        std::string line;
        pid_t parent = 0;
        while (std::getline(status, line))
            if (line.starts_with("PPid:"))
                parent = static_cast<pid_t>(std::stol(line.substr(5)));
        if (parent != ::getpid())
            continue;
        std::string commandLine = orvane::testsupport::readFile(entry.path() / "cmdline");
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        found.emplace(static_cast<pid_t>(std::stol(name)), commandLine);
    }
    return found;
}

// On a display without a session bus, D-Bus libraries would start a bus of their own (dbus-launch, dbus-daemon and
// the keyring daemon it activates), which outlived the application with its blocked SIGTERM. Nothing the application
// started may outlive its quit: each process it left is waited for (its helper ends shortly after it), and whatever
// still runs then is named and ended.
TEST(OrvaneOnADisplay, WithoutASessionBusAQuitLeavesNoProcessOfItsOwnBehind) {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    auto display = orvane::testsupport::XvfbDisplay::start();
    if (!display)
        GTEST_SKIP() << display.error();
    const auto before = processesParentedHere();
    orvane::testsupport::TemporaryDirectory home;
    {
        // No DBUS_SESSION_BUS_ADDRESS, and no bus in the runtime folder.
        OrvaneProcess app(home.path(),
                          {"DISPLAY=" + (*display)->name(),
                           "LSAN_OPTIONS=suppressions=" + std::string(orvane::testsupport::kSourceDirectory) +
                               "/ui/qt/LeakSanitizer.supp"});
        ASSERT_TRUE(app.waitForOutput("desktop_host toolkit=qt")) << app.output();
        ASSERT_TRUE(OrvaneProcess::waitForShownWindows(home.path(), 2)) << app.output();
        // The keychain (the account's session) has been asked for by now: a bus would have been launched.
        ASSERT_TRUE(app.waitForOutput("memory_supervisor_bind_accepted")) << app.output();
        app.signal(SIGTERM);
        const int status = app.waitForExit();
        ASSERT_TRUE(WIFEXITED(status)) << app.output();
        EXPECT_EQ(WEXITSTATUS(status), 0) << app.output();
    }
    std::vector<std::string> outlived;
    for (const auto& [pid, commandLine] : processesParentedHere()) {
        if (before.contains(pid))
            continue;
        if (reapedWithin(pid, 20s))
            continue;
        outlived.push_back(std::to_string(pid) + " " + commandLine);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    EXPECT_TRUE(outlived.empty()) << ::testing::PrintToString(outlived);
}

// What xdotool or xwininfo answer on the display; empty when they failed (a window gone while they walked the tree).
std::string trayTestPeer(const orvane::testsupport::XvfbDisplay& display, const std::string& program,
                         const std::vector<std::string>& arguments) {
    return orvane::testsupport::runX11Peer(display, program, arguments).value_or("");
}

std::vector<std::string> trayTestWindows(const orvane::testsupport::XvfbDisplay& display,
                                         const std::vector<std::string>& search) {
    std::vector<std::string> arguments{"search"};
    arguments.insert(arguments.end(), search.begin(), search.end());
    std::istringstream found(trayTestPeer(display, "xdotool", arguments));
    std::vector<std::string> windows;
    for (std::string window; found >> window;)
        windows.push_back(window);
    return windows;
}

// The window of the process that trayer holds in its window tree, once trayer has mapped it at a size a click lands
// on (it reparents first and maps and sizes later).
std::optional<std::string> trayTestIconOf(const orvane::testsupport::XvfbDisplay& display, pid_t pid) {
    std::string trayTree;
    for (const auto& tray : trayTestWindows(display, {"--class", "^trayer$"}))
        trayTree += trayTestPeer(display, "xwininfo", {"-tree", "-id", tray});
    for (const auto& ours : trayTestWindows(display, {"--pid", std::to_string(pid)})) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "0x%lx ", std::stoul(ours));
        if (trayTree.find(hex) == std::string::npos)
            continue;
        const std::string icon = trayTestPeer(display, "xwininfo", {"-id", ours});
        const auto size = [&](const std::string& label) {
            const auto at = icon.find(label);
            return at == std::string::npos ? 0 : std::atoi(icon.c_str() + at + label.size());
        };
        if (icon.find("Map State: IsViewable") != std::string::npos && size("Width: ") > 4 && size("Height: ") > 4)
            return ours;
    }
    return std::nullopt;
}

// The status menu on the display, once mapped: the top-level window of the application named as the status item is
// ("Tavrin: " and the state), as a decimal id. Read off the window tree, which names every window in one walk.
std::optional<std::string> trayTestMenuOf(const orvane::testsupport::XvfbDisplay& display) {
    std::istringstream tree(trayTestPeer(display, "xwininfo", {"-root", "-tree"}));
    for (std::string line; std::getline(tree, line);) {
        if (line.find("\"Tavrin: ") == std::string::npos || line.find("(\"orvane\"") == std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string hex;
        fields >> hex;
        const std::string window = std::to_string(std::stoul(hex, nullptr, 16));
        if (trayTestPeer(display, "xwininfo", {"-id", window}).find("Map State: IsViewable") != std::string::npos)
            return window;
    }
    return std::nullopt;
}

// Asks again until `met` holds; false once the limit passed first. Each question is a program run on the display.
bool trayTestAwait(const std::function<bool()>& met, std::chrono::milliseconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline)
        if (met())
            return true;
    return false;
}

// The panel of a session often starts after the application (launch at login does): a tray started once the
// application has made its status item, while that item's icon waits for a tray, embeds the icon; a click on it opens
// the status menu with the keyboard's focus, and the keys End and Return choose its last entry, "Завершить Tavrin",
// which quits the application. A window manager runs, as on a desktop with a panel: it keeps the dock above the
// onboarding window of a first launch, which covers this small screen and, without one, took the click whenever it
// was mapped after the tray (about one run in six under load). On a display without XInput 2 the menu takes the core
// pointer instead (an XInput request there would have shut Qt's connection down, and the application with it).
class OrvaneTrayMenu : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(OrvaneTrayMenu, ATrayStartedAfterItEmbedsTheStatusIconWhoseMenuQuitsItFromTheKeyboard) {
    auto display =
        orvane::testsupport::XvfbDisplay::start(orvane::testsupport::XvfbDisplay::OpenGl::offered, GetParam());
    if (!display)
        GTEST_SKIP() << display.error();
    auto windowManager = orvane::testsupport::OpenboxWindowManager::start(**display);
    ASSERT_TRUE(windowManager) << windowManager.error();
    orvane::testsupport::TemporaryDirectory home;
    OrvaneProcess app(home.path(), {"DISPLAY=" + (*display)->name(),
                                    "LSAN_OPTIONS=suppressions=" + std::string(orvane::testsupport::kSourceDirectory) +
                                        "/ui/qt/LeakSanitizer.supp"});
    ASSERT_TRUE(app.waitForOutput("status_item_awaiting_tray")) << app.output();
    auto tray = orvane::testsupport::X11PeerProcess::start(**display, "trayer", {"--SetDockType", "true"});
    ASSERT_TRUE(tray) << tray.error();

    std::optional<std::string> icon;
    ASSERT_TRUE(trayTestAwait([&] { return (icon = trayTestIconOf(**display, app.pid())).has_value(); }))
        << trayTestPeer(**display, "xwininfo", {"-root", "-tree"}) << app.output();
    ASSERT_TRUE(orvane::testsupport::runX11Peer(**display, "xdotool",
                                                {"mousemove", "--window", *icon, "4", "4", "click", "3"}));
    // The menu's window is named as the item is ("Tavrin: " and the state); it has the focus once it holds the
    // keyboard.
    std::optional<std::string> menu;
    ASSERT_TRUE(trayTestAwait([&] { return (menu = trayTestMenuOf(**display)).has_value(); }))
        << "no menu opened; the pointer: " << trayTestPeer(**display, "xdotool", {"getmouselocation"}) << ", the icon "
        << *icon << "\n"
        << trayTestPeer(**display, "xwininfo", {"-root", "-tree"})
        << (app.waitForOutput("\x01never printed\x01", 3s), app.output());
    ASSERT_TRUE(trayTestAwait([&] { return trayTestPeer(**display, "xdotool", {"getwindowfocus"}) == *menu + "\n"; }))
        << "the focus is on " << trayTestPeer(**display, "xdotool", {"getwindowfocus"}) << ", not on " << *menu;
    ASSERT_TRUE(orvane::testsupport::runX11Peer(**display, "xdotool", {"key", "End", "Return"}));

    const int status = app.waitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << app.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << app.output();
    EXPECT_EQ(app.output().find("menu_popup_input_unavailable"), std::string::npos) << app.output();
}

INSTANTIATE_TEST_SUITE_P(Displays, OrvaneTrayMenu,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"XInputExtension"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                             return info.param.empty() ? std::string("WithEveryExtension")
                                                       : "Without" + info.param.front();
                         });

// The libraries mapped into the process (each path once).
std::set<std::string> mappedLibraries(pid_t pid) {
    std::set<std::string> libraries;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (const auto path = line.find('/'); path != std::string::npos && line.find(".so", path) != std::string::npos)
            libraries.insert(line.substr(path));
    return libraries;
}

TEST(OrvaneOnADisplay, WithoutOneRunsHeadlessOnItsOwnLoopWithoutLoadingQt) {
    orvane::testsupport::TemporaryDirectory home;
    OrvaneProcess app(home.path(), {"DISPLAY=:4093"}); // no server there
    ASSERT_TRUE(app.waitForOutput("desktop_host toolkit=none")) << app.output();
    // The Qt host is a module of its own, opened only on a display: neither it nor Qt is in a headless process.
    const auto libraries = mappedLibraries(app.pid());
    ASSERT_FALSE(libraries.empty());
    for (const auto& library : libraries) {
        EXPECT_EQ(library.find("libQt6"), std::string::npos) << library;
        EXPECT_EQ(library.find("orvane-qt-host"), std::string::npos) << library;
    }
    app.signal(SIGTERM);
    const int status = app.waitForExit();
    ASSERT_TRUE(WIFEXITED(status)) << app.output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << app.output();
}

constexpr const char* kProcessProbeNonce = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

TEST(OrvaneReleaseLaunchProbe, EchoesACanonicalNonceAndExitsWithZeroLeavingNothingBehind) {
    orvane::testsupport::TemporaryDirectory home;
    OrvaneProcess probe(home.path(), {"TAVRIN_RELEASE_LAUNCH_PROBE=1",
                                      std::string("TAVRIN_RELEASE_LAUNCH_PROBE_NONCE=") + kProcessProbeNonce});
    EXPECT_EQ(exitStatusOf(probe.waitForExit()), 0) << probe.output();
    EXPECT_EQ(probe.standardOutput(), std::string("TAVRIN_RELEASE_LAUNCH_OK:") + kProcessProbeNonce + "\n");
    EXPECT_EQ(probe.output(), "");
    EXPECT_TRUE(std::filesystem::is_empty(home.path() / "runtime")); // no lease, no trace, no socket
}

TEST(OrvaneReleaseLaunchProbe, RefusesAMissingOrNonCanonicalNonceWithStatusOne) {
    const std::vector<std::vector<std::string>> environments = {
        {"TAVRIN_RELEASE_LAUNCH_PROBE=1"},
        {"TAVRIN_RELEASE_LAUNCH_PROBE=1", "TAVRIN_RELEASE_LAUNCH_PROBE_NONCE=6f9619ff-8b86-d011-b42d-00c04fc964ff"},
    };
    for (const auto& environment : environments) {
        SCOPED_TRACE(environment.back());
        orvane::testsupport::TemporaryDirectory home;
        OrvaneProcess probe(home.path(), environment);
        EXPECT_EQ(exitStatusOf(probe.waitForExit()), 1) << probe.output();
        EXPECT_EQ(probe.output(), "Release launch probe nonce is missing or malformed.\n");
        EXPECT_EQ(probe.standardOutput(), "");
        EXPECT_TRUE(std::filesystem::is_empty(home.path() / "runtime"));
    }
}

TEST(OrvaneReleaseLaunchProbe, AnswersWhileAnotherCopyRuns) {
    orvane::testsupport::TemporaryDirectory home;
    OrvaneProcess running(home.path());
    ASSERT_TRUE(running.waitForOutput("app_launch ")) << running.output();
    OrvaneProcess probe(home.path(), {"TAVRIN_RELEASE_LAUNCH_PROBE=1",
                                      std::string("TAVRIN_RELEASE_LAUNCH_PROBE_NONCE=") + kProcessProbeNonce});
    EXPECT_EQ(exitStatusOf(probe.waitForExit()), 0) << probe.output();
    EXPECT_EQ(probe.standardOutput(), std::string("TAVRIN_RELEASE_LAUNCH_OK:") + kProcessProbeNonce + "\n");
}

TEST(OrvaneReleaseLaunchProbe, AnyValueButOneStartsTheApplicationNormally) {
    orvane::testsupport::TemporaryDirectory home;
    OrvaneProcess app(home.path(), {"TAVRIN_RELEASE_LAUNCH_PROBE=true",
                                    std::string("TAVRIN_RELEASE_LAUNCH_PROBE_NONCE=") + kProcessProbeNonce});
    ASSERT_TRUE(app.waitForOutput("app_launch ")) << app.output();
    app.signal(SIGTERM);
    EXPECT_EQ(exitStatusOf(app.waitForExit()), 0) << app.output();
    EXPECT_EQ(app.standardOutput(), "");
}

TEST(OrvaneSingleInstance, ASecondCopyHandsOverToTheFirstThroughThePerUserChannelAndExitsWithZero) {
    orvane::testsupport::TemporaryDirectory home;
    OrvaneProcess first(home.path());
    ASSERT_TRUE(first.waitForOutput("app_launch ")) << first.output();
    ASSERT_TRUE(OrvaneProcess::waitForShownWindows(home.path(), 2)) << first.output(); // its own onboarding

    OrvaneProcess second(home.path());
    EXPECT_EQ(exitStatusOf(second.waitForExit()), 0) << second.output();
    // The second copy's record says why it ended; the first copy's is still open.
    const auto records = lifecycleRecords(home.path());
    ASSERT_EQ(records.size(), 2u);
    const auto ended = std::count_if(records.begin(), records.end(), [](const auto& record) {
        return record.second.value("requestedReason", "") == "duplicate_instance" && record.second.contains("endedAt");
    });
    const auto open = std::count_if(records.begin(), records.end(), [](const auto& record) {
        return !record.second.contains("requestedReason") && !record.second.contains("endedAt");
    });
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(open, 1);
    EXPECT_EQ(second.output().find("app_launch "), std::string::npos) << second.output();

    // The first copy heard the request for its window and brought it forward.
    EXPECT_TRUE(OrvaneProcess::waitForShownWindows(home.path(), 4)) << first.output();
    const std::string trace = orvane::testsupport::readFile(home.path() / "runtime" / "orvane-launch-trace.log");
    EXPECT_NE(trace.find("] ensureSingleInstance\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("redacted_unknown"), std::string::npos) << trace;

    first.signal(SIGTERM);
    EXPECT_EQ(exitStatusOf(first.waitForExit()), 0) << first.output();
}

} // namespace
