/*
 * Checks the X11 workspace against Tk entry windows on a virtual display: which application is
 * frontmost, which are running, how activation and its notifications behave, and how a window's
 * _NET_WM_PID and the desktop entries decide which process and application a window belongs to.
 * The first class uses the desktop fixture and starts a window manager wherever a test needs an
 * active window. The second class checks identifyApplication with no display, against a
 * DesktopEntryIndex over a temporary folder of entries written in SetUp.
 */
#include "platform/linux/x11/X11Workspace.h"

#include "platform/linux/x11/DesktopEntryIndex.h"
#include "platform/linux/x11/X11ApplicationIdentity.h"
#include "tests/platform/linux/X11DesktopFixture.h"
#include "tests/support/TemporaryDirectory.h"

#include <csignal>
#include <fstream>
#include <sys/wait.h>

namespace orvane::platform::linux_host {
namespace {

// The name of the file behind /proc/<pid>/exe, which is the bundle identifier the tests expect
// when no desktop entry matches the process.
std::string workspaceTestExecutableName(pid_t pid) {
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe").filename().string();
}

class X11WorkspaceTest : public X11DesktopFixture {};

TEST_F(X11WorkspaceTest, WithoutAWindowManagerNoApplicationIsFrontmost) {
    auto* entry = startEntry("alone");
    auto* x11 = connect();
    ASSERT_TRUE(entry && x11);
    EXPECT_FALSE(x11->workspace().hasWindowManager());
    // With no window manager there is no active window to read, so nothing is frontmost and
    // activation is refused.
    EXPECT_EQ(x11->workspace().frontmostApplication(), std::nullopt);
    EXPECT_FALSE(x11->workspace().activate(entry->pid(), activateIgnoringOtherApps));
    // The process is still known by its pid.
    auto running = x11->workspace().runningApplication(entry->pid());
    ASSERT_TRUE(running);
    EXPECT_EQ(running->bundleIdentifier, workspaceTestExecutableName(entry->pid()));
}

TEST_F(X11WorkspaceTest, TheActiveWindowsOwnerIsFrontmostEvenWithoutAPidProperty) {
    startWindowManager();
    auto* first = startEntry("first");
    auto* second = startEntry("second");
    auto* x11 = connect();
    ASSERT_TRUE(first && second && x11);
    activateWindow(*first);

    // Tk sets no _NET_WM_PID: the pid comes from the X server's own record of the client.
    auto front = x11->workspace().frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, first->pid());
    EXPECT_EQ(front->bundleIdentifier, workspaceTestExecutableName(first->pid()));
    EXPECT_EQ(front->executablePath, std::filesystem::read_symlink("/proc/" + std::to_string(first->pid()) + "/exe"));
    EXPECT_TRUE(front->isActive);
    // The launch date is only checked for presence, not for its value.
    EXPECT_TRUE(front->launchDate);

    auto running = x11->workspace().runningApplications();
    for (auto pid : {first->pid(), second->pid()})
        EXPECT_TRUE(std::ranges::any_of(running, [&](const RunningApplication& app) { return app.pid == pid; })) << pid;
    // The remembered facts of the frontmost application agree with the fresh lookup above.
    EXPECT_EQ(x11->workspace().frontmostFacts()->pid, first->pid());
    EXPECT_FALSE(front->isTerminal);
}

// A window's _NET_WM_PID is whatever its client wrote: a value no process can have, or one in another format, counts as
// none, and the X server's own record of the client names the process.
TEST_F(X11WorkspaceTest, APidPropertyNoProcessCanHaveFallsBackToTheServersRecord) {
    startWindowManager();
    auto* entry = startEntry("claims");
    auto* x11 = connect();
    ASSERT_TRUE(entry && x11);
    activateWindow(*entry);
    struct Case {
        const char* format;
        std::string value;
        // Whether the window still names the entry's own process.
        bool namesTheEntry;
    };
    // Each case overwrites the same property in turn, so a case sees only its own value, never an
    // earlier one.
    const Case cases[] = {
        {"32c", "4294967295", true},       // -1 as a pid_t: every process
        {"32c", "2147483648", true},       // negative as a pid_t
        {"32c", "0", true},                // no process
        {"8s", "12345", true},             // a string, not a cardinal
        {"32c", std::to_string(1), false}, // a plausible value is believed
    };
    for (const auto& [format, value, namesTheEntry] : cases) {
        auto set = testsupport::runX11Peer(
            *display, "xprop", {"-id", entry->window(), "-f", "_NET_WM_PID", format, "-set", "_NET_WM_PID", value});
        ASSERT_TRUE(set) << set.error();
        // The running applications are read from the windows anew each time (the frontmost one is remembered).
        std::vector<std::int32_t> pids;
        for (const auto& application : x11->workspace().runningApplications())
            pids.push_back(application.pid);
        EXPECT_EQ(std::ranges::count(pids, entry->pid()), namesTheEntry ? 1 : 0) << format << " " << value;
        // No case lets zero or a negative pid into the list.
        EXPECT_TRUE(std::ranges::all_of(pids, [](std::int32_t pid) { return pid > 0; })) << format << " " << value;
    }
}

TEST_F(X11WorkspaceTest, ActivatingAnotherApplicationBringsItsWindowForwardAndObserversHearBothSides) {
    startWindowManager();
    auto* first = startEntry("first");
    auto* second = startEntry("second");
    auto* x11 = connect();
    ASSERT_TRUE(first && second && x11);
    activateWindow(*first);
    // Handles the work left by the first activation before the observers are added, so that heard
    // records only the switch made below.
    executor.runDueWork();
    std::vector<std::pair<WorkspaceEvent, std::int32_t>> heard;
    auto record = [&](const WorkspaceNotification& notification) {
        // Zero stands for a notification that names no application.
        heard.emplace_back(notification.event, notification.application ? notification.application->pid : 0);
    };
    auto activated = x11->workspace().addObserver(WorkspaceEvent::didActivateApplication, record);
    auto deactivated = x11->workspace().addObserver(WorkspaceEvent::didDeactivateApplication, record);

    ASSERT_TRUE(x11->workspace().activate(second->pid(), activateIgnoringOtherApps));
    EXPECT_TRUE(testsupport::waitForActiveWindow(*display, second->window(), testsupport::kRealWaitLimit));
    ASSERT_TRUE(runUntil([&] { return heard.size() >= 2; }));
    // The application that loses the front is announced before the one that gains it.
    EXPECT_EQ(heard, (std::vector<std::pair<WorkspaceEvent, std::int32_t>>{
                         {WorkspaceEvent::didDeactivateApplication, first->pid()},
                         {WorkspaceEvent::didActivateApplication, second->pid()}}));
    EXPECT_EQ(x11->workspace().frontmostApplication()->pid, second->pid());
}

TEST_F(X11WorkspaceTest, AProcessThatEndedIsNoLongerARunningApplication) {
    startWindowManager();
    auto* entry = startEntry("ending");
    auto* x11 = connect();
    ASSERT_TRUE(entry && x11);
    const auto pid = entry->pid();
    ASSERT_TRUE(x11->workspace().runningApplication(pid));
    // Once the entry's process is gone, a lookup by its pid finds nothing, and activating it fails
    // even with no options.
    entry->closeAndReadEntry();
    EXPECT_EQ(x11->workspace().runningApplication(pid), std::nullopt);
    EXPECT_FALSE(x11->workspace().activate(pid, 0));
}

// A program whose desktop entry files it under TerminalEmulator is a terminal for the workspace's callers, whatever its
// name: the injection reads the word to route dictation into it as into a terminal. (The Tk entry's window class is
// "tk".)
TEST_F(X11WorkspaceTest, AnApplicationItsDesktopEntryCallsATerminalIsReportedAsOne) {
    testsupport::TemporaryDirectory folder;
    std::filesystem::create_directories(folder.path() / "applications");
    // The entry's StartupWMClass matches the Tk window's class, so the entry's file name without
    // its suffix becomes the bundle identifier, and its TerminalEmulator category marks it as a
    // terminal.
    std::ofstream(folder.path() / "applications" / "org.example.RetroTerm.desktop")
        << "[Desktop Entry]\nType=Application\nName=Retro Term\nExec=retro-term\nStartupWMClass=tk\n"
           "Categories=System;TerminalEmulator;\n";
    startWindowManager();
    auto* term = startEntry("retro term");
    ASSERT_TRUE(term);
    // Connects a desktop of its own, rather than calling connect(), so that its index reads only
    // the test's folder.
    auto connected =
        X11Desktop::connect(executor, {.display = display->name(),
                                       .desktopEntries = std::make_shared<DesktopEntryIndex>(
                                           std::vector<std::filesystem::path>{folder.path() / "applications"})});
    ASSERT_TRUE(connected) << connected.error();
    desktop = std::move(*connected);
    activateWindow(*term);

    const auto front = desktop->workspace().frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->pid, term->pid());
    EXPECT_EQ(front->bundleIdentifier, "org.example.RetroTerm");
    EXPECT_TRUE(front->isTerminal);
    const auto running = desktop->workspace().runningApplication(term->pid());
    ASSERT_TRUE(running);
    EXPECT_TRUE(running->isTerminal);
}

// Who an application is, without a display: desktop entries in a folder of the test.
class X11ApplicationIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        write("org.gnome.TextEditor.desktop", "[Desktop Entry]\nType=Application\nName=Text Editor\n"
                                              "Exec=gnome-text-editor %U\n");
        write("org.example.Term.desktop",
              "[Desktop Entry]\nType=Application\nName=Term\nExec=env A=1 /opt/term/xterm2\n"
              "StartupWMClass=XTerm2\nCategories=System;TerminalEmulator;\n");
        write("kde/org.kde.kate.desktop", "[Desktop Entry]\nType=Application\nName=Kate\nExec=kate -b %U\n");
        write("script.desktop", "[Desktop Entry]\nType=Application\nName=Script\nExec=python3 /usr/bin/script.py\n");
        write("hidden.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nExec=gone\nHidden=true\n");
        write("link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n");
    }
    void write(const std::string& name, const std::string& text) {
        const auto path = dir.path() / "applications" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    testsupport::TemporaryDirectory dir;
    // Declared after dir so that the folder's path exists when the index is built, since members
    // are built in declaration order.
    DesktopEntryIndex entries{std::vector<std::filesystem::path>{dir.path() / "applications"}};
};

TEST_F(X11ApplicationIdentityTest, TheDesktopEntryNamesTheApplicationElseTheExecutableElseTheWindowClass) {
    struct Case {
        const char* name;
        X11WindowFacts facts;
        std::optional<std::string> bundle;
        bool terminal;
    };
    const std::vector<Case> cases{
        {"gtk application id",
         {7, "x", "X", "org.gnome.TextEditor", "/usr/bin/whatever"},
         "org.gnome.TextEditor",
         false},
        {"startup class", {7, "xterm2", "XTerm2", "", "/opt/term/xterm2"}, "org.example.Term", true},
        {"id's last part as class", {7, "kate", "kate", "", "/usr/bin/kate"}, "kde-org.kde.kate", false},
        {"executable", {7, "", "", "", "/usr/bin/gnome-text-editor"}, "org.gnome.TextEditor", false},
        {"interpreter is no match", {7, "tk_entry", "Tk", "", "/usr/bin/python3"}, "python3", false},
        {"hidden entry", {7, "", "", "", "/usr/bin/gone"}, "gone", false},
        {"known terminal", {7, "xterm", "XTerm", "", "/usr/bin/xterm"}, "xterm", true},
        {"remote client", {std::nullopt, "remote", "Remote", "", std::nullopt}, "Remote", false},
        {"nothing known", {std::nullopt, "", "", "", std::nullopt}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto identity = identifyApplication(c.facts, entries);
        EXPECT_EQ(identity.bundleIdentifier, c.bundle);
        EXPECT_EQ(identity.terminal, c.terminal);
    }
    // The localized name is the Name key of the matching entry.
    EXPECT_EQ(identifyApplication(cases[0].facts, entries).localizedName, "Text Editor");
}

TEST_F(X11ApplicationIdentityTest, AnEntryAddedLaterIsFound) {
    X11WindowFacts facts{7, "", "", "", "/usr/bin/newapp"};
    // Before the entry exists, the executable's name is all that names the process.
    EXPECT_EQ(identifyApplication(facts, entries).bundleIdentifier, "newapp");
    write("org.example.NewApp.desktop", "[Desktop Entry]\nType=Application\nName=New\nExec=newapp\n");
    // The folder's change time moves with the new file.
    std::filesystem::last_write_time(dir.path() / "applications",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
    EXPECT_EQ(identifyApplication(facts, entries).bundleIdentifier, "org.example.NewApp");
}

} // namespace
} // namespace orvane::platform::linux_host
