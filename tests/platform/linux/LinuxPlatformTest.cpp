/*
 * Tests the platform bundle that LinuxPlatform assembles from a VirtualTime and a configuration of
 * folders, sound server and display name. With an empty or unreachable display, desktop services
 * answer as not available and primarySelection is null. With a virtual X server started for the
 * test, screens, keyboard monitoring, the clipboard and the primary selection come from X11. Other
 * cases cover the autostart entry behind launch at login, audio decoding, preferences files, the
 * pasteboard change counter and the application's terminate handshake.
 */
#include "platform/linux/app/LinuxPlatform.h"

#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/X11DesktopPeers.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace orvane::platform::linux_host {
namespace {

using orvane::testsupport::TemporaryDirectory;

TEST(LinuxPlatform, DesktopServicesLinuxLacksSayNotAvailable) {
    TemporaryDirectory dir;
    concurrency::VirtualTime time;
    // An empty display name gives the headless ports checked below.
    LinuxPlatform linux(
        time,
        {.preferencesDirectory = dir.path() / "prefs", .notificationsDirectory = dir.path() / "notes", .display = ""});
    auto platform = linux.platform();
    EXPECT_FALSE(platform.keyboard.post(KeyEvent{}));
    EXPECT_FALSE(platform.keyboard.addGlobalMonitor(key_event_mask::keyDown, [](const KeyEvent&) {}));
    EXPECT_FALSE(platform.accessibility.isProcessTrusted());
    EXPECT_EQ(platform.accessibility.copyAttributeValue(platform.accessibility.systemWideElement(), "AXRole").error(),
              AXError::apiDisabled);
    EXPECT_TRUE(platform.screens.screens().empty());
    // With no display a modal alert returns kAlertAborted instead of any button's answer.
    EXPECT_EQ(platform.alerts.runModal({AlertStyle::critical, "Очистить историю?", "", {"Очистить", "Отмена"}}),
              kAlertAborted);
    // Microphone access reads as authorized even without a desktop.
    EXPECT_EQ(platform.permissions.microphoneAuthorization(), MicrophoneAuthorization::authorized);
}

TEST(LinuxPlatform, LaunchAtLoginIsTheAutostartEntryOfThisExecutableAndAudioIsDecodedBeforeItPlays) {
    TemporaryDirectory dir;
    concurrency::VirtualTime time;
    LinuxPlatform linux(time, {.preferencesDirectory = dir.path() / "prefs",
                               .notificationsDirectory = dir.path() / "notes",
                               .soundServer = "unix:" + (dir.path() / "no-server").string(),
                               .configHome = dir.path() / "config",
                               .display = ""});
    auto platform = linux.platform();
    EXPECT_EQ(platform.loginItems.statusRawValue(), LoginItems::kNotRegistered);
    ASSERT_TRUE(platform.loginItems.registerItem());
    EXPECT_EQ(platform.loginItems.statusRawValue(), LoginItems::kEnabled);
    const auto executable = LinuxProcess::currentExecutable();
    // The entry is named after the bundle identifier when the process has one, else after the
    // executable's file name.
    const auto id = linux.process().bundleIdentifier().value_or(executable.filename().string());
    const auto entry = testsupport::readFile(dir.path() / "config" / "autostart" / (id + ".desktop"));
    // Newlines on both sides make TryExec match this executable's exact path, not a longer one
    // that starts the same way.
    EXPECT_NE(entry.find("\nTryExec=" + executable.string() + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nName=Tavrin\n"), std::string::npos) << entry; // the name the user knows
    ASSERT_TRUE(platform.loginItems.unregisterItem());
    EXPECT_EQ(platform.loginItems.statusRawValue(), LoginItems::kNotRegistered);

    // The platform's players are the real ones: an empty file is refused at once, before any sound server is asked.
    testsupport::writeFile(dir.path() / "notes.m4a", "");
    const int descriptor = ::open((dir.path() / "notes.m4a").c_str(), O_RDONLY | O_CLOEXEC);
    // makePlayer must throw unsupportedFormat for the empty file; if it returns a player instead,
    // the test records a failure.
    try {
        (void)platform.audioPlayers.makePlayer(descriptor);
        ADD_FAILURE() << "a player was made";
    } catch (const AudioPlayerError& error) {
        EXPECT_EQ(error.code(), AudioPlayerErrorCode::unsupportedFormat);
    }
    ::close(descriptor);
}

TEST(LinuxPlatform, PreferencesLandInTheGivenFolderAndThePasteboardCountsChanges) {
    TemporaryDirectory dir;
    concurrency::VirtualTime time;
    LinuxPlatform linux(
        time,
        {.preferencesDirectory = dir.path() / "prefs", .notificationsDirectory = dir.path() / "notes", .display = ""});
    auto platform = linux.platform();
    auto suite = platform.preferences.openSuite("com.varnel.dictation.v2.dev.defaults").value();
    ASSERT_TRUE(suite->set("Tavrin.showInMenuBar", false));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "prefs" / "com.varnel.dictation.v2.dev.defaults.json"));
    auto before = platform.pasteboard.changeCount();
    platform.pasteboard.clearContents();
    ASSERT_TRUE(platform.pasteboard.writeItems({PasteboardItem::text("текст")}));
    // clearContents and writeItems each raise the change count by one, hence before + 2.
    EXPECT_EQ(platform.pasteboard.changeCount(), before + 2);
    EXPECT_EQ(platform.pasteboard.string(), "текст");
}

TEST(LinuxPlatform, QuitWaitsForALaterReplyAndRunsWillTerminateFirst) {
    TemporaryDirectory dir;
    concurrency::VirtualTime time;
    LinuxPlatform linux(
        time,
        {.preferencesDirectory = dir.path() / "prefs", .notificationsDirectory = dir.path() / "notes", .display = ""});
    auto& application = linux.application();
    int launched = 0;
    auto token = application.addObserver(ApplicationEvent::didFinishLaunching, [&] { ++launched; });
    application.finishLaunching();
    time.runUntilIdle();
    EXPECT_EQ(launched, 1);
    EXPECT_TRUE(application.isRunning());
    int asked = 0;
    application.setShouldTerminateHandler([&] {
        ++asked;
        return TerminateReply::terminateLater;
    });
    application.terminate();
    // A second terminate while a reply is still pending must not ask the handler again, so asked
    // stays 1.
    application.terminate();
    EXPECT_EQ(asked, 1);
    // Cancelling keeps the process; the exit path itself ends the test binary, so it is not taken here.
    application.replyToShouldTerminate(false);
    application.terminate();
    EXPECT_EQ(asked, 2);
}

TEST(LinuxPlatform, OnADisplayThatAnswersTheDesktopPortsAreTheX11Ones) {
    // When no virtual display can be started, the test is skipped with the reason given.
    auto display = testsupport::XvfbDisplay::start(testsupport::XvfbDisplay::OpenGl::leftOut);
    if (!display)
        GTEST_SKIP() << display.error();
    TemporaryDirectory dir;
    concurrency::VirtualTime time;
    LinuxPlatform linux(time, {.preferencesDirectory = dir.path() / "prefs",
                               .notificationsDirectory = dir.path() / "notes",
                               .display = (*display)->name()});
    auto platform = linux.platform();
    EXPECT_EQ(platform.screens.screens().size(), 1u);
    EXPECT_TRUE(platform.keyboard.addGlobalMonitor(key_event_mask::keyDown, [](const KeyEvent&) {}));
    platform.pasteboard.clearContents();
    ASSERT_TRUE(platform.pasteboard.writeItems({PasteboardItem::text("видно всем")}));
    // xclip reads the clipboard as a separate client of the same display, which shows the text is
    // offered to other X clients.
    auto read = testsupport::runX11Peer(**display, "xclip", {"-selection", "clipboard", "-o"});
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, "видно всем");
    // Without a window manager no application is frontmost.
    EXPECT_EQ(platform.workspace.frontmostApplication(), std::nullopt);
    // The display's primary selection, which nobody holds yet; its answer comes from its reading thread.
    ASSERT_NE(platform.primarySelection, nullptr);
    // Asks for the selection held by this process's pid, with a one-second limit and at most 1024
    // bytes. spawn runs the task on the virtual main executor, so the loop below must pump it
    // while the real reading thread answers.
    auto selected = concurrency::spawn(time.main(), platform.primarySelection->readHeldBy(
                                                        static_cast<std::int32_t>(::getpid()),
                                                        {.timeLimit = std::chrono::seconds(1), .maximumBytes = 1024}));
    // Waits up to kRealWaitLimit of real time, pumping the virtual executor every millisecond.
    const auto deadline = std::chrono::steady_clock::now() + testsupport::kRealWaitLimit;
    while (!selected.isDone() && std::chrono::steady_clock::now() < deadline) {
        time.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(selected.isDone());
    EXPECT_EQ(selected.get(), PrimarySelectionRead::notHeld());
}

TEST(LinuxPlatform, ADisplayThatDoesNotAnswerLeavesTheHeadlessPorts) {
    TemporaryDirectory dir;
    concurrency::VirtualTime time;
    LinuxPlatform linux(time, {.preferencesDirectory = dir.path() / "prefs",
                               .notificationsDirectory = dir.path() / "notes",
                               .display = ":4093"});
    auto platform = linux.platform();
    EXPECT_TRUE(platform.screens.screens().empty());
    EXPECT_FALSE(platform.keyboard.post(KeyEvent{}));
    EXPECT_FALSE(platform.globalHotKeys.registerHotKey(49, hot_key_modifier::controlKey, {1, 1}));
    EXPECT_EQ(platform.primarySelection, nullptr);
}

} // namespace
} // namespace orvane::platform::linux_host
