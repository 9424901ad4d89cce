/*
 * Checks the deferred clipboard restore for a paste into a risky host. Each test snapshots the
 * user's clipboard, writes a marked transcript, and schedules the snapshot's return. The pending
 * snapshot settles once the host has been in the background for 300ms, and it is dropped after
 * 120s. Virtual time drives every step, and the outcome of each settle is read back from the
 * `clipboard_deferred_restore` log lines. A final test pins the rules that decide whether a host
 * is risky.
 */
#include "orvane/injection/routes/DeferredClipboardRestore.h"
#include "DeliveryTestSupport.h"
#include "orvane/injection/routes/TranscriptPasteboardWrites.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using platform::PasteboardItem;

// A paste into the risky host: the user's clipboard is snapshotted, the transcript written, and the restore handed
// over.
class DeferredClipboardRestoreTest : public testsupport::DeliveryTestBase {
protected:
    // Launched first and frontmost, so every paste starts with the host active.
    platform::sim::SimRunningApp& host =
        desktop.launchFrontmost({.bundleIdentifier = "com.openai.chat", .name = "ChatGPT"});
    // A background app; bringing it to the front is how a test deactivates the host.
    platform::sim::SimRunningApp& other = desktop.launch({.bundleIdentifier = "com.apple.Notes", .name = "Notes"});
    DeferredClipboardRestore& deferred = delivery.deferredRestore();
    // Holds a text and an RTF representation, so a restore has to bring back more than a plain
    // string.
    PasteboardItem users = usersItem();

    static PasteboardItem usersItem() {
        auto item = PasteboardItem::text("the user's copy");
        item.setData("public.rtf", {'{', '}'});
        return item;
    }
    // Runs after the members are set up: the flag is switched on and the user's item is placed on
    // the clipboard as a copy from another app.
    void SetUp() override {
        setFlag(kClipboardDeferredRestoreOnCrashHostKey, true);
        desktop.pasteboard().writeFromOtherApplication({users});
    }
    // The snapshot is taken before the transcript is written, so it holds the user's clipboard.
    // The count after the write is handed over as the expected count, so any later copy can be
    // detected. Returns false when schedule refuses the snapshot.
    bool pasteAndDefer(std::string_view transcript = "transcript") {
        const auto snapshot = PasteboardSnapshot::capture(desktop.pasteboard());
        EXPECT_TRUE(writeTranscriptMarked(transcript, desktop.pasteboard()));
        return deferred.schedule("com.openai.chat", snapshot, snapshot.capturedChangeCount,
                                 desktop.pasteboard().changeCount());
    }
    // Pairs of (outcome, reason) in log order, one pair for each settle that logged.
    std::vector<std::pair<std::string, std::string>> outcomes() {
        std::vector<std::pair<std::string, std::string>> lines;
        for (const auto& record : desktop.log().withMessage("clipboard_deferred_restore")) {
            lines.emplace_back(*record.field("outcome"), *record.field("reason"));
        }
        return lines;
    }
    using Lines = std::vector<std::pair<std::string, std::string>>;
};

TEST_F(DeferredClipboardRestoreTest, RestoresOnceTheHostHasBeenLeftForASettleInterval) {
    ASSERT_TRUE(pasteAndDefer());
    EXPECT_TRUE(deferred.pending());
    time.advance(2s);
    EXPECT_EQ(desktop.pasteboard().contentsString(), "transcript");
    desktop.workspace().bringToFront(other.pid);
    // One millisecond short of the settle interval, the transcript is still on the clipboard.
    time.advance(299ms);
    EXPECT_EQ(desktop.pasteboard().contentsString(), "transcript");
    time.advance(1ms);
    // Both representations come back, not just the text.
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});
    EXPECT_EQ(outcomes(), (Lines{{"restored", "host_deactivated"}}));
    EXPECT_FALSE(deferred.pending());
}

TEST_F(DeferredClipboardRestoreTest, AHostAlreadyInTheBackgroundSettlesAtOnce) {
    // runUntilIdle lets the activation change be seen before the paste is scheduled.
    desktop.workspace().bringToFront(other.pid);
    time.runUntilIdle();
    ASSERT_TRUE(pasteAndDefer());
    // With the host already in the background, scheduling starts the settle interval at once.
    EXPECT_TRUE(deferred.isSettling());
    time.advance(300ms);
    EXPECT_EQ(outcomes(), (Lines{{"restored", "already_backgrounded"}}));
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});
}

TEST_F(DeferredClipboardRestoreTest, AHostBackInFrontWithinTheIntervalKeepsWaiting) {
    ASSERT_TRUE(pasteAndDefer());
    desktop.workspace().bringToFront(other.pid);
    time.advance(100ms);
    // The host returns to the front 100ms into the interval, which cancels the settle. The 500ms
    // wait that follows proves nothing fires.
    desktop.workspace().bringToFront(host.pid);
    time.advance(500ms);
    EXPECT_TRUE(outcomes().empty());
    EXPECT_TRUE(deferred.pending());
    EXPECT_EQ(desktop.pasteboard().contentsString(), "transcript");
    // The next deactivation starts a fresh interval.
    desktop.workspace().bringToFront(other.pid);
    // A full 300ms is needed again; time spent in the earlier interval does not count.
    time.advance(300ms);
    EXPECT_EQ(outcomes(), (Lines{{"restored", "host_deactivated"}}));
}

TEST_F(DeferredClipboardRestoreTest, AUsersNewerCopyIsNeverOverwritten) {
    ASSERT_TRUE(pasteAndDefer());
    time.advance(1s);
    // This copy moves the change count past the expected one, so the settle skips the restore.
    desktop.pasteboard().writeTextFromOtherApplication("copied meanwhile");
    desktop.workspace().bringToFront(other.pid);
    time.advance(300ms);
    EXPECT_EQ(outcomes(), (Lines{{"skipped_changed", "host_deactivated"}}));
    EXPECT_EQ(desktop.pasteboard().contentsString(), "copied meanwhile");
}

TEST_F(DeferredClipboardRestoreTest, TheSnapshotIsDroppedAfterTheRetentionCap) {
    ASSERT_TRUE(pasteAndDefer());
    // The retention cap runs from scheduling: the snapshot is still pending at 119s and is dropped
    // at 120s.
    time.advance(119s);
    EXPECT_TRUE(deferred.pending());
    time.advance(1s);
    EXPECT_EQ(outcomes(), (Lines{{"dropped_retention_cap", "retention_cap"}}));
    EXPECT_FALSE(deferred.pending());
    desktop.workspace().bringToFront(other.pid);
    time.advance(1s);
    EXPECT_EQ(desktop.pasteboard().contentsString(), "transcript");
    // A deactivation after the drop neither restores nor logs.
    EXPECT_EQ(outcomes().size(), 1u);
}

TEST_F(DeferredClipboardRestoreTest, SwitchedOffBeforeTheSettleDropsTheSnapshot) {
    ASSERT_TRUE(pasteAndDefer());
    // The flag is read again when the settle runs, not only when the paste is scheduled.
    setFlag(kClipboardDeferredRestoreOnCrashHostKey, false);
    desktop.workspace().bringToFront(other.pid);
    time.advance(300ms);
    EXPECT_EQ(outcomes(), (Lines{{"dropped_flag_off", "host_deactivated"}}));
    EXPECT_EQ(desktop.pasteboard().contentsString(), "transcript");
}

TEST_F(DeferredClipboardRestoreTest, TwoPastesIntoTheHostBringBackTheClipboardFromBeforeTheFirst) {
    ASSERT_TRUE(pasteAndDefer("first"));
    time.advance(1s);
    // The second snapshot holds only the first transcript. The earlier pending snapshot is kept,
    // so the user's item from before the first paste comes back.
    ASSERT_TRUE(pasteAndDefer("second"));
    desktop.workspace().bringToFront(other.pid);
    time.advance(300ms);
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});

    // With a copy in between, the newer copy is what comes back.
    desktop.workspace().bringToFront(host.pid);
    // Pasting again is possible once the earlier restore has settled. Here a real copy sits
    // between the two pastes, so the fourth paste's snapshot replaces the third's.
    ASSERT_TRUE(pasteAndDefer("third"));
    desktop.pasteboard().writeTextFromOtherApplication("copied between");
    ASSERT_TRUE(pasteAndDefer("fourth"));
    desktop.workspace().bringToFront(other.pid);
    time.advance(300ms);
    EXPECT_EQ(desktop.pasteboard().contentsString(), "copied between");
}

TEST_F(DeferredClipboardRestoreTest, AnUnsafeSnapshotIsNeverKept) {
    PasteboardItem lazy = PasteboardItem::text("visible");
    // A representation with no data makes the snapshot unsafe, so schedule returns false.
    lazy.representations.push_back({"com.example.promise", std::nullopt});
    desktop.pasteboard().writeFromOtherApplication({lazy});
    EXPECT_FALSE(pasteAndDefer());
    EXPECT_FALSE(deferred.pending());

    desktop.pasteboard().writeFromOtherApplication({users});
    ASSERT_TRUE(pasteAndDefer());
    desktop.pasteboard().writeFromOtherApplication({lazy});
    // An unsafe snapshot taken while one is pending also clears the pending one.
    EXPECT_FALSE(pasteAndDefer());
    EXPECT_FALSE(deferred.pending());
    desktop.workspace().bringToFront(other.pid);
    time.advance(1s);
    // The cleared snapshot leaves no log line and no restore when the host is left.
    EXPECT_TRUE(outcomes().empty());
}

// Each row pins the verdict for one combination of the six arguments. The row with no bundle
// identifier comes out not risky.
TEST(DeferredClipboardRestoreRules, TheRiskyHostDecision) {
    const std::optional<std::string> chat = "com.openai.chat";
    const std::optional<std::string> slack = "com.tinyspeck.slackmacgap";
    EXPECT_FALSE(isRiskyClipboardHost(true, true, chat, true, true, false));
    EXPECT_TRUE(isRiskyClipboardHost(true, false, chat, false, false, true));
    EXPECT_FALSE(isRiskyClipboardHost(true, false, slack, true, false, true));
    EXPECT_TRUE(isRiskyClipboardHost(false, true, slack, true, false, true));
    EXPECT_TRUE(isRiskyClipboardHost(false, true, "com.google.Chrome", false, true, true));
    EXPECT_FALSE(isRiskyClipboardHost(false, false, chat, false, false, true));
    EXPECT_FALSE(isRiskyClipboardHost(false, true, std::nullopt, false, false, true));

    platform::sim::SimPreferencesSuite defaults{"channel"};
    // With nothing stored, the second argument decides.
    EXPECT_FALSE(clipboardSkipRestoreOnRiskyHostEnabled(defaults, std::nullopt));
    EXPECT_TRUE(clipboardSkipRestoreOnRiskyHostEnabled(defaults, true));
    ASSERT_TRUE(defaults.set(kClipboardSkipRestoreOnRiskyHostKey, platform::PropertyValue("yes")));
    // A stored string is not read as a boolean, so the second argument still decides.
    EXPECT_TRUE(clipboardSkipRestoreOnRiskyHostEnabled(defaults, true));
    ASSERT_TRUE(defaults.set(kClipboardSkipRestoreOnRiskyHostKey, platform::PropertyValue(false)));
    // A stored boolean overrides the second argument.
    EXPECT_FALSE(clipboardSkipRestoreOnRiskyHostEnabled(defaults, true));
}

} // namespace
} // namespace orvane
