/*
 * Tests the blind paste route for an unregistered editor host. The route checks the floor snapshot
 * and dispatch guards, writes the transcript, posts a tagged ⌘V, pauses, and then restores the
 * captured snapshot of the user's clipboard. The user's item carries plain text and HTML, so
 * restore is checked against every representation. Cases cover each restore result, keeping the
 * transcript with a repaste arm, guards before and after the write, and Escape or failures around
 * the paste.
 */
#include "orvane/injection/routes/BlindUnknownHostPasteRoute.h"
#include "DeliveryTestSupport.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/SyntheticEventTag.h"
#include "orvane/injection/targeting/InjectionFlags.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using platform::PasteboardItem;

class BlindUnknownHostPasteRouteTest : public testsupport::DeliveryTestBase {
protected:
    fixtures::TextFieldHost host = fixtures::unregisteredEditor(desktop);
    FocusedElementCapture target = targetOf(host.app, host.field);
    std::shared_ptr<InjectionCancellationToken> token = std::make_shared<InjectionCancellationToken>();
    // A two-representation item, so a restore that rebuilt only the text would fail the equality
    // checks.
    PasteboardItem users = unknownHostUsersItem();

    static PasteboardItem unknownHostUsersItem() {
        auto item = PasteboardItem::text("the user's copy");
        item.setData("public.html", {'<', 'b', '>'});
        return item;
    }
    void SetUp() override { desktop.pasteboard().writeFromOtherApplication({users}); }

    // The floor snapshot copies the capture's bundle and role so the route's floor check matches;
    // GuardsBeforeAndAfterTheWrite alters the bundle to force a mismatch.
    UnknownHostBlindFloorSnapshot floorFor(const FocusedElementCapture& capture) {
        UnknownHostBlindFloorSnapshot floor;
        floor.bundleIdentifier = capture.bundleIdentifier;
        floor.pressRole = capture.role;
        return floor;
    }
    // Capturing the snapshot is optional; without one the route has nothing to restore and reports
    // restore=nil.
    TextInjectionResult paste(bool withSnapshot = true) {
        std::optional<PasteboardSnapshot> snapshot;
        if (withSnapshot) {
            snapshot = PasteboardSnapshot::capture(desktop.pasteboard());
        }
        return run(blindUnknownHostPaste(environment(), "hello", target, target.pressWindowElement, floorFor(target),
                                         snapshot, token));
    }
    static std::string traced(const TextInjectionResult& result, std::string_view key) {
        const auto found = result.verificationTrace->find(key);
        return found == result.verificationTrace->end() ? std::string("<absent>") : found->second;
    }
};

TEST_F(BlindUnknownHostPasteRouteTest, PastesAndRestoresTheUsersClipboardAfterAPause) {
    const auto start = time.now();
    std::optional<std::string> clipboardAtLanding;
    // Samples the clipboard at 100 ms, while the paste is landing, to prove it still holds the
    // transcript at that point.
    desktop.at(100ms, [&] { clipboardAtLanding = desktop.pasteboard().contentsString(); });
    const auto result = paste();
    // Restore waits for a pause, so the route takes at least 300 ms of simulated time.
    EXPECT_GE(time.now() - start, 300ms);
    EXPECT_EQ(result.method, TextInjectionMethod::blindUnknownHostPaste);
    EXPECT_EQ(result.outcome, TextInjectionOutcome::dispatchedUnverified);
    EXPECT_EQ(result.statusDescription, "Текст отправлен через обычную вставку — исходный буфер восстановлен.");
    EXPECT_EQ(result.debugDescription,
              "Unknown-host blind ⌘V dispatched with no AX read-back; restore=Optional(Orvane.PasteboardRestoreResult."
              "restored).");
    EXPECT_EQ(result.verificationTrace,
              (DiagnosticFields{{"floor_guard_result", "fired"}, {"floor_clipboard_restore", "restored"}}));
    // A restored clipboard carries no repaste arm, because the transcript is no longer there to
    // re-paste.
    EXPECT_FALSE(result.unknownHostBlindRepasteArm);
    EXPECT_EQ(host.field.value(), "hello");
    EXPECT_EQ(clipboardAtLanding, "hello");
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});
    EXPECT_EQ(postedKeyDowns(), (std::vector<std::pair<std::uint16_t, std::optional<std::int64_t>>>{
                                    {platform::key_code::v, kSyntheticEventTag}}));
    EXPECT_EQ(desktop.log().last("blind_unknown_host_paste FIRED")->field("restore"),
              "Optional(Orvane.PasteboardRestoreResult.restored)");
}

TEST_F(BlindUnknownHostPasteRouteTest, TheTranscriptStaysWithTheRepasteArmWhenNothingIsRestored) {
    // With keepLastDictationInClipboard set, restore is skipped and the result carries a repaste
    // arm tied to the host's bundle, its pid and the change count left by the transcript write.
    setFlag(injection_flag_key::keepLastDictationInClipboard, true);
    auto result = paste();
    EXPECT_EQ(result.statusDescription,
              "Текст отправлен через обычную вставку — проверь поле; копия осталась в буфере.");
    EXPECT_TRUE(result.debugDescription.ends_with("restore=nil."));
    EXPECT_EQ(traced(result, "floor_clipboard_restore"), "kept_transcript");
    ASSERT_TRUE(result.unknownHostBlindRepasteArm);
    EXPECT_EQ(result.unknownHostBlindRepasteArm->bundleIdentifier, "com.example.scratchpad");
    EXPECT_EQ(result.unknownHostBlindRepasteArm->processIdentifier, host.app.pid);
    EXPECT_EQ(result.unknownHostBlindRepasteArm->clipboardChangeCount, desktop.pasteboard().changeCount());
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{PasteboardItem::text("hello")});

    setFlag(injection_flag_key::keepLastDictationInClipboard, false);
    // With the flag off but no snapshot, the transcript is still kept and an arm is still
    // returned.
    result = paste(false);
    EXPECT_EQ(traced(result, "floor_clipboard_restore"), "kept_transcript");
    EXPECT_TRUE(result.unknownHostBlindRepasteArm);
}

// The trace value mirrors the PasteboardRestoreResult case named in the debug text, and the status
// describes what the restore found.
TEST_F(BlindUnknownHostPasteRouteTest, TheRestoreSaysWhatItFound) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string trace;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"a copy during the pause",
         [&] { desktop.at(150ms, [&] { desktop.pasteboard().writeTextFromOtherApplication("newer"); }); },
         "skippedBecauseClipboardChanged",
         "Текст отправлен через обычную вставку — новый буфер оставлен без изменений."},
        {"an empty clipboard before", [&] { desktop.pasteboard().writeFromOtherApplication({}); }, "nothingToRestore",
         "Текст отправлен через обычную вставку — исходный буфер восстановлен."},
        {"a refused rebuild",
         [&] { desktop.pasteboard().afterOwnCall("clear", 2, [&] { desktop.pasteboard().refuseWrites(1); }); },
         "writeRefused", "Текст отправлен через обычную вставку — исходный буфер восстановить не удалось."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.pasteboard().writeFromOtherApplication({users});
        c.arrange();
        const auto result = paste();
        EXPECT_EQ(traced(result, "floor_clipboard_restore"), c.trace);
        EXPECT_EQ(result.statusDescription, c.status);
        EXPECT_TRUE(
            result.debugDescription.ends_with("restore=Optional(Orvane.PasteboardRestoreResult." + c.trace + ")."));
    }
}

TEST_F(BlindUnknownHostPasteRouteTest, GuardsBeforeAndAfterTheWrite) {
    // The floor decided for another application.
    auto floor = floorFor(target);
    // A floor decided for another bundle is declined at dispatch before anything is written.
    floor.bundleIdentifier = "com.example.other";
    auto result = run(blindUnknownHostPaste(environment(), "hello", target, target.pressWindowElement, floor,
                                            PasteboardSnapshot::capture(desktop.pasteboard()), token));
    EXPECT_EQ(traced(result, "floor_guard_result"), "dispatch_bundle_mismatch");
    EXPECT_EQ(result.statusDescription, "Фокус изменился — нажми на текст, чтобы скопировать.");

    // Before the write: nothing is written.
    host.ax.setFocusedWindow(&host.ax.addWindow("Other", {{0, 0}, {400, 300}}));
    desktop.callLog().clear();
    result = paste();
    EXPECT_EQ(traced(result, "floor_guard_result"), "dispatch_window_drift");
    EXPECT_EQ(result.debugDescription, "Unknown-host blind floor declined at dispatch: window_drift.");
    EXPECT_EQ(desktop.callLog().count("pasteboard.write"), 0u);
    host.ax.setFocusedWindow(&host.window);

    // After the write: the user's clipboard comes back.
    desktop.pasteboard().afterOwnCall("write", 1, [&] { desktop.keyboard().setSecureEventInput(true); });
    result = paste();
    EXPECT_EQ(traced(result, "floor_guard_result"), "dispatch_secure_input");
    EXPECT_EQ(result.statusDescription, "Вставка отменена — исходный буфер восстановлен.");
    EXPECT_EQ(result.debugDescription, "Unknown-host blind floor changed after clipboard write: secure_input; "
                                       "restore=Optional(Orvane.PasteboardRestoreResult.restored).");
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});
    desktop.keyboard().setSecureEventInput(false);

    // Without a snapshot the transcript stays.
    desktop.pasteboard().afterOwnCall("write", 1, [&] { desktop.keyboard().setSecureEventInput(true); });
    result = paste(false);
    EXPECT_EQ(result.statusDescription, "Фокус изменился — текст в буфере, нажми ⌘V в нужном месте.");
    EXPECT_TRUE(result.debugDescription.ends_with("restore=nil."));
    desktop.keyboard().setSecureEventInput(false);
    EXPECT_EQ(host.field.value(), "");
}

TEST_F(BlindUnknownHostPasteRouteTest, EscapeAndAFailedPasteGiveTheClipboardBack) {
    // Cancelled before the route starts: it returns the Escape status and performs no pasteboard
    // write.
    token->isCancelled = true;
    desktop.callLog().clear();
    auto result = paste();
    EXPECT_EQ(result.statusDescription, "Dictation canceled with Escape.");
    EXPECT_EQ(desktop.callLog().count("pasteboard.write"), 0u);

    token = std::make_shared<InjectionCancellationToken>();
    // Cancelled after the write: the paste is not posted and the user's items are restored.
    desktop.pasteboard().afterOwnCall("write", 1, [&] { token->isCancelled = true; });
    result = paste();
    EXPECT_EQ(traced(result, "floor_guard_result"), "post_failed");
    EXPECT_EQ(result.statusDescription, "Вставка отменена — исходный буфер восстановлен.");
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});

    token = std::make_shared<InjectionCancellationToken>();
    // Another application copies at the route's second change-count read, before the post; its
    // newer contents are kept.
    desktop.pasteboard().afterOwnCall("changeCount", 2,
                                      [&] { desktop.pasteboard().writeTextFromOtherApplication("newer"); });
    result = paste();
    EXPECT_EQ(traced(result, "floor_guard_result"), "clipboard_changed_pre_post");
    EXPECT_EQ(desktop.pasteboard().contentsString(), "newer");

    desktop.pasteboard().writeFromOtherApplication({users});
    // A refused write leaves the user's items untouched and the field empty.
    desktop.pasteboard().refuseWrites(1);
    result = paste();
    EXPECT_EQ(traced(result, "floor_guard_result"), "clipboard_write_failed");
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});
    EXPECT_EQ(host.field.value(), "");
}

} // namespace
} // namespace orvane
