/*
 * Tests the service that, for listed web-runtime hosts, writes AXManualAccessibility once per
 * process and then answers from a record of warmed process ids. It also decides which captured
 * roles drop that record, detects Electron from an application's files and caches each answer by
 * path. Both records hold 128 entries, and the next new entry empties them. Each test drives the
 * service through the base fixture's simulated desktop, flags and clock. The last test runs a real
 * focused-element capture, so warming, detection and rewarming follow the capture's own order.
 */
#include "RescueTestSupport.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "platform/Workspace.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;

class ElectronAXWarmupServiceTest : public testsupport::RescueTestBase {
protected:
    // Returns the single service held by the fixture's services, so calls within a test share its
    // remembered processes and paths.
    ElectronAXWarmupService& warmup() { return services.warmup(); }
    // Counts logged AX writes of AXManualAccessibility for one pid, which tells a real write apart
    // from an answer taken from the record.
    std::size_t manualWrites(std::int32_t pid) {
        return desktop.callLog().count("ax.write", "AXManualAccessibility", pid);
    }
};

TEST_F(ElectronAXWarmupServiceTest, AProcessIsWarmedOnceUntilACaptureStillSeesAContainer) {
    auto chat = fixtures::webRuntimeChat(desktop, 50ms);
    const auto app = desktop.accessibility().applicationElement(chat.app.pid);
    const auto bundle = std::optional<std::string>("com.tinyspeck.slackmacgap");
    // A first call on a fresh pid must write, so the outcome reports the write's error and no
    // cache hit.
    const auto first = warmup().warmUp(app, chat.app.pid, bundle);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->manualAttributeError, platform::AXError::success);
    EXPECT_FALSE(first->cacheHit);
    EXPECT_EQ(first->enhancedAttributeError, std::nullopt);
    EXPECT_TRUE(chat.ax.manualAccessibility());

    // The pid is now recorded, so the outcome carries no error codes and no write is made, as the
    // count of one confirms.
    const auto second = warmup().warmUp(app, chat.app.pid, bundle);
    EXPECT_EQ(second, (AXWarmupOutcome{bundle, chat.app.pid, std::nullopt, std::nullopt, 0, true}));
    EXPECT_EQ(manualWrites(chat.app.pid), 1u);

    // For a listed bundle, container-like roles and a missing role all call for invalidation. A
    // text area does not, and an unlisted bundle never does, even with no role.
    for (const auto* role : {"AXWindow", "AXWebArea", "AXApplication", "AXGroup"}) {
        EXPECT_TRUE(warmup().shouldInvalidateWarmup(bundle, std::string(role)));
    }
    EXPECT_TRUE(warmup().shouldInvalidateWarmup(bundle, std::nullopt));
    EXPECT_FALSE(warmup().shouldInvalidateWarmup(bundle, std::string("AXTextArea")));
    EXPECT_FALSE(warmup().shouldInvalidateWarmup(std::string("com.apple.TextEdit"), std::nullopt));
    // Forgetting the pid makes the next warm-up write again, raising the count from one to two.
    warmup().forgetWarmedProcess(chat.app.pid);
    EXPECT_FALSE(warmup().warmUp(app, chat.app.pid, bundle)->cacheHit);
    EXPECT_EQ(manualWrites(chat.app.pid), 2u);
}

TEST_F(ElectronAXWarmupServiceTest, AFailedWriteIsTriedAgainAtTheNextCapture) {
    auto chat = fixtures::webRuntimeChat(desktop);
    // Every manual-accessibility write now fails with cannotComplete.
    chat.ax.setManualAccessibilityAnswer(platform::AXError::cannotComplete);
    const auto app = desktop.accessibility().applicationElement(chat.app.pid);
    const auto bundle = std::optional<std::string>("com.openai.codex");
    // A failed write is not recorded, so both passes write and neither is a cache hit, giving two
    // writes.
    for (int i = 0; i < 2; ++i) {
        const auto outcome = warmup().warmUp(app, chat.app.pid, bundle);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->manualAttributeError, platform::AXError::cannotComplete);
        EXPECT_FALSE(outcome->cacheHit);
    }
    EXPECT_EQ(manualWrites(chat.app.pid), 2u);
    // The log line records the failed write's error as its raw number.
    EXPECT_EQ(desktop.log().last("AX warmup")->field("manual_err"), "-25204");
}

TEST_F(ElectronAXWarmupServiceTest, OnlyTheListedHostsAreWarmedAndDiscordOnlyWithItsSwitch) {
    auto chat = fixtures::webRuntimeChat(desktop);
    const auto app = desktop.accessibility().applicationElement(chat.app.pid);
    // Discord is held back until its switch is on. Unlisted and missing identifiers are never
    // warmed.
    EXPECT_FALSE(warmup().warmUp(app, chat.app.pid, std::string("com.hnc.Discord")));
    EXPECT_FALSE(warmup().warmUp(app, chat.app.pid, std::string("com.example.other")));
    EXPECT_FALSE(warmup().warmUp(app, chat.app.pid, std::nullopt));
    setFlag(injection_flag_key::discordSmartInsertion, true);
    EXPECT_TRUE(warmup().warmUp(app, chat.app.pid, std::string("com.hnc.Discord")));
    // With the master switch off, even a listed host is refused. The next pid is used so no
    // recorded process can supply the answer.
    setFlag(injection_flag_key::electronAXWarmup, false);
    EXPECT_FALSE(warmup().warmUp(app, chat.app.pid + 1, std::string("notion.id")));
    // Pins the sizes of both identifier lists, so adding or dropping an entry shows here.
    EXPECT_EQ(ElectronAXWarmupService::warmupBundleIDs().bundleIdentifiers().size(), 17u);
    EXPECT_EQ(ElectronAXWarmupService::chromiumBundleIDs().bundleIdentifiers().size(), 9u);
}

TEST_F(ElectronAXWarmupServiceTest, The129thWarmedProcessEmptiesTheRecordFirst) {
    // Pids 1000 to 1127 fill all 128 slots.
    for (std::int32_t pid = 1000; pid < 1128; ++pid) {
        warmup().rememberWarmedProcess(pid);
    }
    warmup().rememberWarmedProcess(1000); // already present: nothing changes
    EXPECT_TRUE(warmup().isWarmed(1127));
    // 5000 is the 129th distinct pid, so the record is emptied and then 5000 alone is stored.
    warmup().rememberWarmedProcess(5000);
    EXPECT_TRUE(warmup().isWarmed(5000));
    EXPECT_FALSE(warmup().isWarmed(1000));
    EXPECT_FALSE(warmup().isWarmed(1127));
}

TEST_F(ElectronAXWarmupServiceTest, ElectronIsToldByTheBundleFilesAndRememberedPerPath) {
    testsupport::TemporaryDirectory folder;
    using fixtures::ElectronBundleLayout;
    const auto framework = fixtures::applicationBundleFolder(folder.path(), "Chat", ElectronBundleLayout::framework);
    const auto archive = fixtures::applicationBundleFolder(folder.path(), "Archive", ElectronBundleLayout::archiveOnly);
    const auto native = fixtures::applicationBundleFolder(folder.path(), "Native", ElectronBundleLayout::native);
    const auto copy = fixtures::applicationBundleFolder(folder.path() / "copy", "Chat", ElectronBundleLayout::native);
    const auto bundle = std::optional<std::string>("com.tinyspeck.slackmacgap");
    // The framework layout and the archive-only layout both count as Electron. The native layout
    // does not.
    EXPECT_TRUE(warmup().isElectronApp(framework, bundle));
    EXPECT_TRUE(warmup().isElectronApp(archive, bundle));
    EXPECT_FALSE(warmup().isElectronApp(native, bundle));
    // The copy shares the identifier but has its own path, so its native files decide it.
    EXPECT_FALSE(warmup().isElectronApp(copy, bundle)); // same identifier, another path: detected on its own
    EXPECT_FALSE(warmup().isElectronApp(std::nullopt, bundle));

    // Answers are remembered: the files changing afterwards changes nothing until the record is emptied.
    std::filesystem::remove_all(framework / "Contents/Frameworks");
    std::filesystem::create_directories(native / "Contents/Frameworks/Electron Framework.framework");
    EXPECT_TRUE(warmup().isElectronApp(framework, bundle));
    EXPECT_FALSE(warmup().isElectronApp(native, bundle));
    // The four real paths above plus these 124 make 128 remembered paths. This also shows the call
    // without a path stored nothing.
    for (int i = 0; i < 124; ++i) {
        EXPECT_FALSE(warmup().isElectronApp(folder.path() / ("missing" + std::to_string(i)), bundle));
    }
    // 128 paths are remembered; the next new one empties the record before it is stored.
    EXPECT_FALSE(warmup().isElectronApp(folder.path() / "one-more", bundle));
    // After the record was emptied, both paths are read afresh and the answers flip.
    EXPECT_TRUE(warmup().isElectronApp(native, bundle));
    EXPECT_FALSE(warmup().isElectronApp(framework, bundle));
}

// On Linux an Electron application's program sits beside its "resources/app.asar"; the workspace names the application
// by its desktop entry, so the detection looks in the program's folder.
TEST_F(ElectronAXWarmupServiceTest, OnLinuxElectronIsToldByTheArchiveBesideTheProgram) {
    testsupport::TemporaryDirectory folder;
    const auto code = folder.path() / "usr/share/code";
    std::filesystem::create_directories(code / "resources");
    // Only the archive's presence matters here, not its contents.
    std::ofstream(code / "resources/app.asar") << "archive";
    const auto editor = folder.path() / "usr/lib/gedit";
    std::filesystem::create_directories(editor);
    const auto bundle = std::optional<std::string>("code");
    // The archive under the folder's resources marks the Electron program. A folder without it is
    // not Electron.
    EXPECT_TRUE(warmup().isElectronApp(code, bundle));
    EXPECT_FALSE(warmup().isElectronApp(editor, bundle));

    platform::RunningApplication application;
    application.bundlePath = folder.path() / "usr/share/applications/code.desktop";
    application.executablePath = code / "code";
    // A desktop entry gives way to the program's own folder.
    EXPECT_EQ(ElectronAXWarmupService::detectionLocation(application), code);
    application.bundlePath.reset(); // no desktop entry: the program's folder stands for the bundle
    EXPECT_EQ(ElectronAXWarmupService::detectionLocation(application), code);
    // The original platform's bundle is looked into itself.
    application.bundlePath = "/Applications/Slack.app";
    application.executablePath = "/Applications/Slack.app/Contents/MacOS/Slack";
    EXPECT_EQ(ElectronAXWarmupService::detectionLocation(application),
              std::filesystem::path("/Applications/Slack.app"));
    // With neither a bundle nor a program path there is nothing to look in.
    EXPECT_EQ(ElectronAXWarmupService::detectionLocation(platform::RunningApplication{}), std::nullopt);
}

TEST_F(ElectronAXWarmupServiceTest, CaptureWithTheProductionRescuesWarmsDetectsAndRewarmsAColdChat) {
    testsupport::TemporaryDirectory folder;
    // The chat's tree is meant to stay cold until 500 ms pass. The bundle on disk uses the
    // Electron framework layout.
    auto chat = fixtures::webRuntimeChat(desktop, 500ms);
    chat.app.bundlePath =
        fixtures::applicationBundleFolder(folder.path(), "Slack", fixtures::ElectronBundleLayout::framework);
    const auto cold = FocusedElementCapture::capture(context());
    ASSERT_TRUE(cold);
    EXPECT_TRUE(cold->isElectronBundle);
    ASSERT_TRUE(cold->warmupOutcome);
    EXPECT_FALSE(cold->warmupOutcome->cacheHit);
    // The tree had not woken yet: the capture still saw a container, so the next capture writes again.
    EXPECT_FALSE(warmup().isWarmed(chat.app.pid));
    // Moving the clock past the tree's delay lets the next capture reach the composer. That
    // capture records the pid as warmed.
    time.advance(1s);
    const auto warm = FocusedElementCapture::capture(context());
    ASSERT_TRUE(warm);
    EXPECT_EQ(warm->element, elementOf(chat.composer));
    EXPECT_TRUE(warmup().isWarmed(chat.app.pid));
    // A third capture finds the pid recorded and takes the cache hit.
    const auto again = FocusedElementCapture::capture(context());
    ASSERT_TRUE(again && again->warmupOutcome);
    EXPECT_TRUE(again->warmupOutcome->cacheHit);
}

} // namespace
} // namespace orvane
