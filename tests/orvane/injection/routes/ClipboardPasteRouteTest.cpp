/*
 * Exercises the clipboard paste route against a simulated desktop. Each test builds a request for
 * a simulated app and field, runs pasteViaClipboard to completion, and then checks four things:
 * the returned result and its trace keys, the field value, the pasteboard contents, and the call
 * and event logs. The base fixture seeds the pasteboard with a two-representation item before
 * every test, so any restore can be compared with it. The shadow callbacks record their names in
 * shadowCalls, which shows whether the route committed or invalidated. Time is simulated:
 * desktop.at schedules events at a given offset, and time.advance lets late work run after a paste
 * returns.
 */
#include "orvane/injection/routes/ClipboardPasteRoute.h"
#include "DeliveryTestSupport.h"
#include "concurrency/Sleep.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/DeferredClipboardRestore.h"
#include "orvane/injection/routes/SyntheticEventTag.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using platform::PasteboardItem;
using platform::sim::SimPasteMode;
using Downs = std::vector<std::pair<std::uint16_t, std::optional<std::int64_t>>>;

class ClipboardPasteRouteTest : public testsupport::DeliveryTestBase {
protected:
    // The user's prior clipboard: a text item with an extra RTF representation. A restore only
    // compares equal if every representation comes back, not just the string.
    PasteboardItem users = clipboardRouteUsersItem();
    // Names of the shadow callbacks in the order the route called them. Tests that paste more than
    // once clear it between pastes.
    std::vector<std::string> shadowCalls;

    static PasteboardItem clipboardRouteUsersItem() {
        auto item = PasteboardItem::text("the user's copy");
        item.setData("public.rtf", {'{', '\\', 'r', '}'});
        return item;
    }
    // Runs before each test. It writes users as if another application had copied it, giving every
    // test a known prior clipboard.
    void SetUp() override { desktop.pasteboard().writeFromOtherApplication({users}); }

    // Builds the baseline request for a field. The rendered text also serves as the terminal text,
    // and the three shadow callbacks only append their names. Tests then adjust surface, flags or
    // target on the returned copy.
    ClipboardPasteRequest requestFor(platform::sim::SimRunningApp& app, platform::sim::SimAXNode& field,
                                     std::string text) {
        ClipboardPasteRequest request;
        request.renderedText = std::move(text);
        request.target = targetOf(app, field);
        // Read when the request is built, before anything is pasted, so it records the field's
        // state prior to the paste.
        request.before = AccessibilityTextSnapshot::read(context.readContext(), request.target.element);
        request.terminalText = request.renderedText;
        request.commitShadow = [this] { shadowCalls.emplace_back("commit"); };
        request.invalidateShadow = [this] { shadowCalls.emplace_back("invalidate"); };
        request.invalidateSecondShadow = [this] { shadowCalls.emplace_back("invalidate_second"); };
        // Each request gets its own token, so cancelling one request never cancels the next one
        // built in the same test.
        request.token = std::make_shared<InjectionCancellationToken>();
        return request;
    }
    // Drives the route's task to completion. It returns nullopt when the route yields no result,
    // as happens below when Command-V fails to post.
    std::optional<TextInjectionResult> paste(ClipboardPasteRequest request) {
        return run(pasteViaClipboard(environment(), std::move(request)));
    }
    // Separates a result with no trace at all ("<no trace>") from a trace that lacks the key
    // ("<absent>"). This lets tests assert that a key was never written.
    static std::string traced(const TextInjectionResult& result, std::string_view key) {
        if (!result.verificationTrace) {
            return "<no trace>";
        }
        const auto found = result.verificationTrace->find(key);
        return found == result.verificationTrace->end() ? std::string("<absent>") : found->second;
    }
    // Collects the simulated time of every keyboard.post call in log order. Tests clear the call
    // log first, so only the current paste's posts are counted.
    std::vector<concurrency::ContinuousInstant> postTimes() {
        std::vector<concurrency::ContinuousInstant> times;
        for (const auto& call : desktop.callLog().matching("keyboard.post")) {
            times.push_back(call.at);
        }
        return times;
    }
};

TEST_F(ClipboardPasteRouteTest, PastesIntoANativeFieldRestoresTheClipboardAndVerifies) {
    auto editor = fixtures::nativeTextEditor(desktop);
    // With the value attribute unsettable, the field can only receive the text through the paste
    // itself.
    editor.field.setSettable("AXValue", false);
    auto request = requestFor(editor.app, editor.field, "Привет, мир ");
    // The transcript already ends in a space. With this flag set, a Space key event is also posted
    // after Command-V, which is the second key-down checked below.
    request.typeTrailingSpace = true;
    // The ledger collects the step timestamps that are checked at the end of the test.
    request.ledger = std::make_shared<InjectionLatencyLedger>(time, currentUptimeMillis(time));
    int dispatched = 0;
    request.onPasteDispatched = [&] { ++dispatched; };
    const auto start = time.now();
    // Cleared so that the post times and key-downs below belong to this paste alone.
    desktop.callLog().clear();
    const auto result = paste(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->method, TextInjectionMethod::clipboardPaste);
    EXPECT_EQ(result->outcome, TextInjectionOutcome::injected);
    EXPECT_EQ(result->deliveryVerification, TextDeliveryVerification::verified);
    EXPECT_EQ(result->statusDescription, "Injected transcript with clipboard paste.");
    EXPECT_EQ(result->debugDescription,
              "Clipboard paste verified by post-paste read-back. The original clipboard content was restored.");
    EXPECT_EQ(editor.field.value(), "Привет, мир ");
    // The pasteboard equals the seeded item including its RTF representation, so the restore
    // brought back every representation.
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});
    EXPECT_EQ(dispatched, 1);
    // A verified paste commits the shadow and calls neither invalidation callback.
    EXPECT_EQ(shadowCalls, std::vector<std::string>{"commit"});
    // Command-V untagged at once, the Space 0.1 s later.
    EXPECT_EQ(postedKeyDowns(),
              (Downs{{platform::key_code::v, std::nullopt}, {platform::key_code::space, std::nullopt}}));
    // Two key-downs among four posts means each key went out as a down/up pair. Index 2 is
    // therefore the Space press, and index 0 is Command-V.
    const auto posts = postTimes();
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[2] - posts[0], 100ms);
    // The character count is read before the value.
    EXPECT_EQ(traced(*result, "verify_reason"), "num_chars_growth");
    EXPECT_EQ(traced(*result, "verify_clipboard_restore"), "restored");
    EXPECT_EQ(traced(*result, "verify_dispatch_app_matches"), "true");
    EXPECT_EQ(traced(*result, "verify_bundle"), "com.apple.TextEdit");
    EXPECT_EQ(traced(*result, "verify_risky_host_restore"), "<absent>");
    // The snapshot is optional; assert it exists before reading steps from it.
    const auto ledger = request.ledger->snapshot();
    ASSERT_TRUE(ledger);
    for (const auto* step : {"clipboard_written_ms", "cmd_v_dispatched_ms", "trailing_space_dispatched_ms",
                             "clipboard_restored_ms", "cleanup_done_ms"}) {
        EXPECT_TRUE(ledger->contains(step)) << step;
    }
    // Both values are exact because the simulated clock only moves when the route waits.
    EXPECT_EQ(ledger->at("clipboard_restored_ms"), "300");
    EXPECT_EQ(ledger->at("cleanup_done_ms"), "420");
    // The paste returns only after at least the cleanup offset has passed, so cleanup finishes
    // before the caller gets its result.
    EXPECT_GE(time.now() - start, 420ms);
    // The success is recorded right after the paste.
    ASSERT_TRUE(service->lastSuccessfulInjection());
}

TEST_F(ClipboardPasteRouteTest, AnUnsafeClipboardIsNeverWritten) {
    auto editor = fixtures::nativeTextEditor(desktop);
    PasteboardItem lazy = PasteboardItem::text("visible");
    // A representation with no data present. This is what the debug text reports as
    // lazyProviders=true, and why the snapshot is refused.
    lazy.representations.push_back({"com.example.promise", std::nullopt});
    desktop.pasteboard().writeFromOtherApplication({lazy, users});
    desktop.callLog().clear();
    const auto result = paste(requestFor(editor.app, editor.field, "text"));
    ASSERT_TRUE(result);
    // clipboardReady means the transcript is held for replay from the HUD rather than inserted.
    EXPECT_EQ(result->outcome, TextInjectionOutcome::clipboardReady);
    EXPECT_EQ(result->statusDescription, "Tap HUD to insert — clipboard preserved.");
    EXPECT_EQ(result->debugDescription,
              "Hidden clipboard paste skipped because the existing clipboard could not be safely snapshotted/restored "
              "(bytes=26, lazyProviders=true). Transcript NOT written to clipboard; held in lastRecoverableTranscript "
              "for HUD pill replay so the user's prior clipboard payload is preserved.");
    // Neither the pasteboard nor the keyboard is touched, so the user's lazy clipboard stays
    // exactly as it was.
    EXPECT_EQ(desktop.callLog().count("pasteboard.write"), 0u);
    EXPECT_EQ(desktop.callLog().count("keyboard.post"), 0u);
    EXPECT_EQ(editor.field.value(), "");
}

TEST_F(ClipboardPasteRouteTest, ASafariInputBehindAnUnsafeClipboardGetsTheTextThroughAccessibility) {
    PasteboardItem lazy = PasteboardItem::text("visible");
    lazy.representations.push_back({"com.example.promise", std::nullopt});
    // Runs the same Safari case with keep-last off and then on, rebuilding the page each time.
    for (const bool keepLast : {false, true}) {
        SCOPED_TRACE(keepLast ? "keep-last on" : "keep-last off");
        setFlag(injection_flag_key::keepLastDictationInClipboard, keepLast);
        auto page = fixtures::browserPageField(desktop, "com.apple.Safari");
        // Turned off so that the field value equals the transcript exactly.
        page.field.text()->trailingNewlineArtefact = false;
        // Reseeded on every pass because keep-last on replaces the clipboard with the transcript.
        desktop.pasteboard().writeFromOtherApplication({lazy});
        auto request = requestFor(page.app, page.field, "Привет");
        // The Safari web-input surface plus an unsafe clipboard sends the text through an
        // accessibility value write instead of a paste.
        request.surface = HostSurface::safariWebTextInput;
        shadowCalls.clear();
        const auto result = paste(request);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->method, TextInjectionMethod::accessibilityValue);
        EXPECT_EQ(result->outcome, TextInjectionOutcome::injected);
        EXPECT_EQ(page.field.value(), "Привет");
        // Accessibility delivery invalidates the prior shadow rather than committing one.
        EXPECT_EQ(shadowCalls, std::vector<std::string>{"invalidate"});
        // Keep-last leaves the transcript as plain text on the clipboard. Without it, the lazy
        // item is left untouched.
        if (keepLast) {
            EXPECT_EQ(result->statusDescription,
                      "Injected transcript with Accessibility and kept it on the clipboard.");
            EXPECT_EQ(desktop.pasteboard().contents(), std::vector{PasteboardItem::text("Привет")});
        } else {
            EXPECT_EQ(result->statusDescription, "Injected transcript with Accessibility (clipboard preserved).");
            EXPECT_EQ(desktop.pasteboard().contents(), std::vector{lazy});
        }
        EXPECT_EQ(result->debugDescription,
                  "Hidden clipboard unsafe (bytes=7, lazy=true); Safari web AX-write fallback verified. Clipboard "
                  "retention: " +
                      std::string(keepLast ? "retained" : "disabled") + ". Prior shadow invalidated.");
    }
    // A write the page refuses leaves the transcript in the HUD.
    auto page = fixtures::browserPageField(desktop, "com.apple.Safari");
    // A value write that errors leaves the route without a delivery path, so it falls back to the
    // HUD replay message.
    page.field.setValueWrite({.mode = platform::sim::SimWriteMode::error});
    desktop.pasteboard().writeFromOtherApplication({lazy});
    auto request = requestFor(page.app, page.field, "Привет");
    request.surface = HostSurface::safariWebTextInput;
    const auto result = paste(request);
    EXPECT_EQ(result->statusDescription, "Tap HUD to insert — clipboard preserved.");
}

TEST_F(ClipboardPasteRouteTest, AUserCopyDuringTheWaitsIsKeptAndKeepLastKeepsTheTranscript) {
    auto editor = fixtures::nativeTextEditor(desktop);
    // Scheduled to fire while the route is waiting between paste and restore, so the restore finds
    // a pasteboard it did not write.
    desktop.at(150ms, [&] { desktop.pasteboard().writeTextFromOtherApplication("copied meanwhile"); });
    auto result = paste(requestFor(editor.app, editor.field, "one"));
    EXPECT_TRUE(result->debugDescription.ends_with(
        "Clipboard restore was skipped because the pasteboard changed after paste."));
    EXPECT_EQ(traced(*result, "verify_clipboard_restore"), "skipped_changed");
    // The user's newer copy survives, and the original seeded item is not brought back over it.
    EXPECT_EQ(desktop.pasteboard().contentsString(), "copied meanwhile");

    // From here on, keep-last asks the route to skip the restore on purpose.
    setFlag(injection_flag_key::keepLastDictationInClipboard, true);
    result = paste(requestFor(editor.app, editor.field, " two"));
    EXPECT_EQ(traced(*result, "verify_clipboard_restore"), "skipped_keep_last_dictation");
    // The clipboard still held the transcript when the skip was decided, which is why keep-last,
    // not a change, is the reason given.
    EXPECT_EQ(traced(*result, "verify_payload_matches_before_restore"), "true");
    EXPECT_TRUE(result->debugDescription.ends_with(
        "Clipboard restore was skipped because the user chose to keep the latest dictation on the clipboard."));
    // The transcript, not the user's prior copy, is what remains on the clipboard.
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{PasteboardItem::text(" two")});
    EXPECT_TRUE(desktop.log().contains("clipboard_restore_skipped_keep_last_dictation"));

    // Keep-last with a copy during the waits: the restore runs and finds the clipboard changed.
    desktop.at(150ms, [&] { desktop.pasteboard().writeTextFromOtherApplication("newest"); });
    result = paste(requestFor(editor.app, editor.field, " three"));
    EXPECT_EQ(traced(*result, "verify_clipboard_restore"), "skipped_changed");
    EXPECT_EQ(desktop.pasteboard().contentsString(), "newest");
}

TEST_F(ClipboardPasteRouteTest, ARefusedRestoreIsReportedAsSuch) {
    auto editor = fixtures::nativeTextEditor(desktop);
    // The transcript write clears once; the restore clears a second time and its rebuild is refused.
    desktop.pasteboard().afterOwnCall("clear", 2, [&] { desktop.pasteboard().refuseWrites(1); });
    const auto result = paste(requestFor(editor.app, editor.field, "text"));
    // The paste itself landed, so the outcome stays injected; only the restore part of the report
    // changes.
    EXPECT_EQ(result->outcome, TextInjectionOutcome::injected);
    EXPECT_EQ(traced(*result, "verify_clipboard_restore"), "write_refused");
    EXPECT_TRUE(result->debugDescription.ends_with("The original clipboard content could not be restored."));
}

TEST_F(ClipboardPasteRouteTest, ACommandVThatDidNotGoOutPutsTheClipboardBack) {
    auto editor = fixtures::nativeTextEditor(desktop);
    // The first keyboard post fails, so Command-V never goes out.
    desktop.keyboard().failPosts(1);
    auto result = paste(requestFor(editor.app, editor.field, "text"));
    // No result is returned, yet the clipboard is put back and the shadow is invalidated.
    EXPECT_FALSE(result);
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});
    EXPECT_EQ(shadowCalls, std::vector<std::string>{"invalidate"});

    // Escape while the clipboard holds the transcript: the paste is refused and the dictation ends as cancelled.
    auto request = requestFor(editor.app, editor.field, "text");
    // Cancels the token right after the route's first pasteboard write, while the clipboard holds
    // the transcript.
    desktop.pasteboard().afterOwnCall("write", 1, [token = request.token] { token->isCancelled = true; });
    shadowCalls.clear();
    result = paste(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->statusDescription, "Dictation canceled with Escape.");
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});
    // A cancelled paste calls no shadow callback at all.
    EXPECT_TRUE(shadowCalls.empty());
    EXPECT_EQ(editor.field.value(), "");

    // Escape before anything was written.
    request = requestFor(editor.app, editor.field, "text");
    // Cancelled before the call, so the route stops before its first pasteboard write.
    request.token->isCancelled = true;
    desktop.callLog().clear();
    result = paste(request);
    EXPECT_EQ(result->statusDescription, "Dictation canceled with Escape.");
    EXPECT_EQ(desktop.callLog().count("pasteboard.write"), 0u);
}

TEST_F(ClipboardPasteRouteTest, AFreshTargetThatLostTheFrontIsNotPastedInto) {
    auto editor = fixtures::nativeTextEditor(desktop);
    auto request = requestFor(editor.app, editor.field, "text");
    // With anchorIsPress false, the target counts as a fresh anchor. Its app is rechecked against
    // the frontmost app just before dispatch.
    request.anchorIsPress = false;
    // Another app takes the front after the request was planned.
    desktop.launchFrontmost({.bundleIdentifier = "com.apple.Notes", .name = "Notes"});
    const auto result = paste(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, TextInjectionOutcome::clipboardReady);
    // The result is flagged for copy-only manual recovery and as an anchor-drift abort.
    EXPECT_TRUE(result->copyOnlyManualRecovery);
    EXPECT_TRUE(result->anchorDriftAborted);
    EXPECT_EQ(result->debugDescription, "fresh_anchor_drift_aborted: the fresh target app lost frontmost between "
                                        "planning and ⌘V dispatch.");
    // The clipboard is untouched, no shadow callback runs and no key is posted.
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});
    EXPECT_TRUE(shadowCalls.empty());
    EXPECT_EQ(desktop.callLog().count("keyboard.post"), 0u);
    // The log line names the application that held the front at the abort.
    const auto line = desktop.log().last("fresh_anchor_drift_aborted_pre_dispatch");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->field("frontmost_bundle"), "com.apple.Notes");
}

// A host that reads the clipboard only when the paste lands (0.35 s after Command-V, after the restore).
class ClipboardPasteRiskyHostTest : public ClipboardPasteRouteTest {
protected:
    // Set in SetUp. These point into objects the simulated desktop owns, which live for the whole
    // test.
    platform::sim::SimRunningApp* chat = nullptr;
    platform::sim::SimAXNode* composer = nullptr;

    void SetUp() override {
        ClipboardPasteRouteTest::SetUp();
        // Registers the host's bundle identifier in the fixture's Electron bundle set before the
        // host is launched.
        rescues.electronBundles.insert("com.openai.chat");
        chat = &desktop.launchFrontmost({.bundleIdentifier = "com.openai.chat", .name = "ChatGPT"});
        auto& ax = desktop.accessibility().app(chat->pid);
        auto& window = ax.addWindow("ChatGPT", {{100, 80}, {1000, 800}});
        composer = &window.addChild("AXTextArea");
        // The composer reads the clipboard 350 ms after Command-V, which is later than the
        // restore.
        composer->makeText().setPasteRule({SimPasteMode::readsLate, 350ms});
        // Focused so that the host's focused element is the composer that receives the paste.
        composer->focus();
    }
    ClipboardPasteRequest chatRequest() {
        auto request = requestFor(*chat, *composer, "transcript");
        // Marks the target as an Electron bundle; the skip-restore log line below reports this as
        // electron=true.
        request.target.isElectronBundle = true;
        return request;
    }
};

// With default flags, the restore runs before the host's late read.
TEST_F(ClipboardPasteRiskyHostTest, ARestoreBeforeTheHostReadsIsWhatItPastes) {
    const auto result = paste(chatRequest());
    // Advances past the host's delayed read so the paste actually lands in the composer.
    time.advance(1s);
    EXPECT_EQ(traced(*result, "verify_clipboard_restore"), "restored");
    // The very fault the risky-host rule exists for.
    EXPECT_EQ(composer->value(), "the user's copy");
}

TEST_F(ClipboardPasteRiskyHostTest, TheSkipSwitchLeavesTheTranscriptForTheHost) {
    // The skip switch leaves the transcript on the clipboard, so the late read gets the
    // transcript.
    setFlag(kClipboardSkipRestoreOnRiskyHostKey, true);
    const auto result = paste(chatRequest());
    time.advance(1s);
    EXPECT_EQ(composer->value(), "transcript");
    EXPECT_EQ(traced(*result, "verify_clipboard_restore"), "skipped_risky_host");
    EXPECT_EQ(traced(*result, "verify_risky_host_restore"), "true");
    EXPECT_TRUE(result->debugDescription.ends_with("Clipboard restore was skipped on a risky (async-read) host to "
                                                   "avoid crashing it; the transcript remains on the clipboard."));
    EXPECT_EQ(desktop.pasteboard().contentsString(), "transcript");
    const auto line = desktop.log().last("clipboard_restore_skipped_risky_host");
    ASSERT_TRUE(line);
    // This was an immediate skip, not a deferred one.
    EXPECT_EQ(line->field("deferred"), "false");
    EXPECT_EQ(line->field("electron"), "true");
}

TEST_F(ClipboardPasteRiskyHostTest, TheDeferredRestoreGivesTheClipboardBackOnceTheHostIsLeft) {
    // With the deferred switch, the restore waits until the risky host is no longer frontmost.
    setFlag(kClipboardDeferredRestoreOnCrashHostKey, true);
    const auto result = paste(chatRequest());
    EXPECT_EQ(traced(*result, "verify_clipboard_restore"), "skipped_risky_host_deferred");
    time.advance(1s);
    EXPECT_EQ(composer->value(), "transcript");
    // One second after the paste the transcript is still on the clipboard, because the host is
    // still in front.
    EXPECT_EQ(desktop.pasteboard().contentsString(), "transcript");
    // Leaving the host arms the deferred restore. 300 ms later the user's item is back in full.
    desktop.launchFrontmost({.bundleIdentifier = "com.apple.Notes", .name = "Notes"});
    time.advance(300ms);
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});
    // Re-injected after an undone cancel: the hint makes the host risky and nothing is deferred.
    desktop.workspace().bringToFront(chat->pid);
    auto request = chatRequest();
    // With isUndoRestore set, the restore is skipped immediately and no deferred restore is
    // scheduled.
    request.isUndoRestore = true;
    const auto undo = paste(request);
    EXPECT_EQ(traced(*undo, "verify_clipboard_restore"), "skipped_risky_host");
    EXPECT_EQ(desktop.log().last("clipboard_restore_skipped_risky_host")->field("deferred"), "false");
}

TEST_F(ClipboardPasteRouteTest, AnEarlyLandingOutweighsAFieldThatClearedBeforeTheReadBack) {
    auto messenger = fixtures::messengerComposer(desktop);
    // Clears the composer partway through verification. The late read-back therefore sees no
    // growth, while the early watch has already seen the text.
    desktop.at(250ms, [&] { messenger.composer.setValue(""); });
    const auto result = paste(requestFor(messenger.app, messenger.composer, "hello"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, TextInjectionOutcome::injected);
    EXPECT_EQ(result->deliveryVerification, TextDeliveryVerification::verified);
    EXPECT_EQ(traced(*result, "verify_reason"), "early_transient_landing");
    EXPECT_EQ(traced(*result, "verify_late_reason"), "ax_value_did_not_grow");
    EXPECT_EQ(traced(*result, "verify_early_landing"), "true");
    EXPECT_EQ(traced(*result, "verify_early_landing_contains"), "true");
    // The base promote path applies while the element stays valid.
    EXPECT_EQ(traced(*result, "verify_early_landing_promote_path"), "base");
    // Even though the result is verified, the early-landing verdict invalidates the shadow instead
    // of committing it.
    EXPECT_EQ(shadowCalls, std::vector<std::string>{"invalidate"});
}

// A native messenger's composer sends and is torn down before the read-back ends: the value never grew and the
// element died, but the early landing watch saw the transcript in the field before. Only with its switch on does
// that evidence turn the failed read-back into a verified paste.
TEST_F(ClipboardPasteRouteTest, AnEarlyLandingInAComposerTornDownAfterwardsIsPromotedOnlyWithItsSwitch) {
    // The same teardown scenario runs with the promote switch off and then on.
    for (const bool promoteOnInvalid : {false, true}) {
        SCOPED_TRACE(promoteOnInvalid ? "switch on" : "switch off");
        setFlag("clipboardEarlyLandingPromoteOnInvalidEnabled", promoteOnInvalid);
        shadowCalls.clear();
        auto messenger = fixtures::messengerComposer(desktop);
        auto* composer = &messenger.composer;
        // These lambdas capture a raw pointer. The messenger lives until the end of the loop body,
        // which covers every scheduled call because the paste finishes first.
        desktop.at(250ms, [composer] { composer->setValue(""); });
        // The element is destroyed at this offset, so at least one read-back attempt sees it as
        // invalid.
        desktop.at(450ms, [composer] { composer->destroy(); });
        auto request = requestFor(messenger.app, messenger.composer, "hello");
        request.surface = HostSurface::nativeChatComposer;

        const auto result = paste(std::move(request));

        ASSERT_TRUE(result);
        EXPECT_EQ(traced(*result, "verify_early_landing_contains"), "true");
        // At least one read-back attempt found the element invalid.
        EXPECT_EQ(traced(*result, "verify_element_valid_all_attempts"), "false");
        if (promoteOnInvalid) {
            EXPECT_EQ(result->outcome, TextInjectionOutcome::injected);
            EXPECT_EQ(result->deliveryVerification, TextDeliveryVerification::verified);
            EXPECT_EQ(traced(*result, "verify_reason"), "early_landing_survived_invalidation");
            EXPECT_EQ(traced(*result, "verify_late_reason"), "ax_value_did_not_grow");
            EXPECT_EQ(traced(*result, "verify_early_landing_promote_path"), "invalidated_element");
            EXPECT_EQ(shadowCalls, std::vector<std::string>{"invalidate"});
        } else {
            // Without the switch, the failed read-back stands and the paste is only dispatched,
            // not verified.
            EXPECT_EQ(result->outcome, TextInjectionOutcome::dispatchedUnverified) << result->debugDescription;
            EXPECT_EQ(traced(*result, "verify_reason"), "ax_value_did_not_grow");
            EXPECT_EQ(traced(*result, "verify_early_landing_promote_path"), "<absent>");
        }
        // Lets any remaining simulated work finish before the next pass builds a new composer.
        time.advance(1s);
    }
}

// The forensic keys say what the clipboard held before the restore, which application was frontmost at the paste and
// which clipboard managers run; they are written only with their switch on and change no verdict.
TEST_F(ClipboardPasteRouteTest, TheForensicKeysDescribeTheClipboardAndTheFrontAtThePasteOnlyWithTheirSwitch) {
    // Launched without taking the front. It is the clipboard manager the forensic key lists when
    // the switch is on.
    desktop.launch({.bundleIdentifier = "org.p0deje.Maccy", .name = "Maccy"});
    for (const bool forensics : {false, true}) {
        SCOPED_TRACE(forensics ? "switch on" : "switch off");
        setFlag("clipboardForensicsEnabled", forensics);
        // The editor is prefilled with Hello, so the paste appends " world".
        auto editor = fixtures::nativeTextEditor(desktop, "Hello");
        const auto result = paste(requestFor(editor.app, editor.field, " world"));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outcome, TextInjectionOutcome::injected);
        EXPECT_EQ(result->deliveryVerification, TextDeliveryVerification::verified);
        if (forensics) {
            EXPECT_EQ(traced(*result, "verify_pb_matches_transcript_pre_restore"), "true");
            // 6 is the length of " world", the transcript still on the clipboard just before the
            // restore.
            EXPECT_EQ(traced(*result, "verify_pb_len_pre_restore"), "6");
            EXPECT_EQ(traced(*result, "verify_frontmost_at_dispatch"), "com.apple.TextEdit");
            EXPECT_EQ(traced(*result, "verify_frontmost_at_dispatch_matches"), "true");
            EXPECT_EQ(traced(*result, "verify_clipboard_managers"), "org.p0deje.Maccy");
        } else {
            for (const auto* key : {"verify_pb_matches_transcript_pre_restore", "verify_pb_len_pre_restore",
                                    "verify_frontmost_at_dispatch", "verify_frontmost_at_dispatch_matches",
                                    "verify_clipboard_managers"}) {
                EXPECT_EQ(traced(*result, key), "<absent>") << key;
            }
        }
        // The restore happens with or without forensics, so the keys change no outcome.
        EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});
    }
}

TEST_F(ClipboardPasteRouteTest, TheSafariAuditNeverClaimsMoreThanADispatchedPaste) {
    // Both trust-paste switches are on, so the route takes the paste on trust and audits it
    // separately.
    setFlag("safariWebTrustPasteEnabled", true);
    setFlag("safariWebTrustPasteAuditEnabled", true);
    auto page = fixtures::browserPageField(desktop, "com.apple.Safari");
    page.field.text()->trailingNewlineArtefact = false;
    auto request = requestFor(page.app, page.field, "hello");
    request.surface = HostSurface::safariWebTextInput;
    // Marks the Safari field's value as settable for this trust-paste case.
    request.axValueSettable = true;
    auto result = paste(request);
    EXPECT_EQ(result->outcome, TextInjectionOutcome::injected);
    // Under the audit the outcome is injected, but delivery is only dispatchedUnverified. The
    // read-back verdict is recorded separately in the trust_paste_shadow keys.
    EXPECT_EQ(result->deliveryVerification, TextDeliveryVerification::dispatchedUnverified);
    EXPECT_EQ(traced(*result, "verify_reason"), "safari_trust_audit");
    EXPECT_EQ(traced(*result, "trust_paste_shadow_verdict"), "verified");
    EXPECT_EQ(traced(*result, "trust_paste_shadow_reason"), "num_chars_growth");
    EXPECT_TRUE(result->debugDescription.starts_with(
        "Clipboard paste dispatched. Insertion not verified by the target app (AX read-back inconclusive). "));
    // A verified shadow verdict commits the shadow even though delivery is reported unverified.
    EXPECT_EQ(shadowCalls, std::vector<std::string>{"commit"});
    EXPECT_TRUE(service->lastSuccessfulInjection());

    // A read-back that fails stays injected, and the shadow goes.
    auto deaf = fixtures::browserPageField(desktop, "com.apple.Safari");
    // This page ignores pastes, so the audit's read-back fails.
    deaf.field.setPasteRule({SimPasteMode::ignore});
    request = requestFor(deaf.app, deaf.field, "hello");
    request.surface = HostSurface::safariWebTextInput;
    request.axValueSettable = true;
    shadowCalls.clear();
    result = paste(request);
    EXPECT_EQ(result->outcome, TextInjectionOutcome::injected);
    EXPECT_EQ(traced(*result, "trust_paste_shadow_verdict"), "failed");
    // A failed audit verdict leaves the outcome injected but invalidates the shadow.
    EXPECT_EQ(shadowCalls, std::vector<std::string>{"invalidate"});
}

TEST_F(ClipboardPasteRouteTest, ANonEditableChromiumTargetIsLeftForTheUsersOwnPaste) {
    auto page = fixtures::browserPageField(desktop);
    // Targets the web area's parent when there is one, so the target is not a text element.
    auto request = requestFor(page.app, page.webArea.parent() ? *page.webArea.parent() : page.webArea, "text");
    // A group role tells the route the captured target is not a text input.
    request.target.role = "AXGroup";
    request.electronOrChromium = true;
    desktop.callLog().clear();
    const auto result = paste(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, TextInjectionOutcome::clipboardReady);
    EXPECT_EQ(result->statusDescription, "Click into the text field, then ⌘V to paste.");
    EXPECT_EQ(result->debugDescription,
              "Captured AX role was AXGroup on com.google.Chrome; ElectronComposerFocusRescue did not move focus to a "
              "text input. Skipped synthetic ⌘V to avoid macOS system alert sound on a non-text responder.");
    EXPECT_EQ(desktop.callLog().count("keyboard.post"), 0u);
    // The transcript is left on the clipboard for the user's own Command-V, and the prior item is
    // not restored.
    EXPECT_EQ(desktop.pasteboard().contentsString(), "text");
    // One rescue attempt was made before the route gave up on posting.
    EXPECT_EQ(injectRescues.legacyRescues, 1);

    // After a concluded rescue the guard does not apply.
    injectRescues.rescueFocusResult = true;
    request.resolutionStage = std::make_shared<InjectionRunBoxes::ResolutionStage>();
    desktop.pasteboard().writeFromOtherApplication({users});
    const auto rescued = paste(request);
    EXPECT_EQ(rescued->method, TextInjectionMethod::clipboardPaste);
    // A concluded rescue is recorded as the host focus rescue stage.
    EXPECT_EQ(request.resolutionStage->value, TextInjectionResolutionStage::hostFocusRescue);
    EXPECT_EQ(postedKeyDowns().size(), 1u);
}

TEST_F(ClipboardPasteRouteTest, TheNotionWindowTrustsItsFirstResponder) {
    auto notion = fixtures::nativeTextEditor(desktop);
    // Gives the plain editor this bundle identifier so the route's forced-synthetic-paste rule for
    // it applies.
    notion.app.bundleIdentifier = "notion.id";
    // Targets the window element rather than a text field.
    auto request = requestFor(notion.app, notion.window, "text");
    request.electronOrChromium = true;
    const auto result = paste(request);
    EXPECT_EQ(result->method, TextInjectionMethod::clipboardPaste);
    EXPECT_EQ(postedKeyDowns().size(), 1u);
    EXPECT_TRUE(desktop.log().contains("Force-synthetic-paste (notion): AX target window-shaped / dark; trusting "
                                       "Cocoa first responder. Risk: alert beep if user not in text input."));
}

class ClipboardPasteLandingTest : public ClipboardPasteRouteTest {
protected:
    // Initialized after the base class, whose desktop this fixture uses, because base subobjects
    // are built before members.
    fixtures::ChatApp chat = fixtures::webRuntimeChat(desktop, 120ms, "com.anthropic.claudefordesktop");
    // Shared with each request, so the test can read the keys and flags the route leaves in it.
    std::shared_ptr<ElectronLandingBox> box = std::make_shared<ElectronLandingBox>();

    // Builds a request aimed at the chat window, not the composer, on the Electron chat composer
    // surface.
    ClipboardPasteRequest landingRequest() {
        auto request = requestFor(chat.app, chat.window, "hello");
        request.surface = HostSurface::electronChatComposer;
        request.electronOrChromium = true;
        request.landingBox = box;
        return request;
    }
    // Builds a found rescue on the composer with a performed, successful write. Credibility is
    // plausible when no veto reasons are given; otherwise it would veto with exactly those
    // reasons.
    FocusRescueAttempt attemptOn(std::optional<platform::AXElement> frozenWindow,
                                 std::vector<std::string> vetoReasons = {}) {
        FocusRescueAttempt attempt;
        attempt.candidate = desktop.accessibility().element(chat.composer);
        attempt.candidateRole = "AXTextArea";
        attempt.strategy = "walk_up";
        attempt.frozenWindow = std::move(frozenWindow);
        attempt.credibility = vetoReasons.empty() ? ElectronLandingCredibility::Verdict::plausible()
                                                  : ElectronLandingCredibility::Verdict::wouldVeto(vetoReasons);
        attempt.writeDisposition = FocusRescueAttempt::WriteDisposition::performed(true);
        return attempt;
    }
    // Reads one landing key from the box, with "<absent>" for a key the route never wrote.
    std::string landing(std::string_view key) {
        const auto found = box->values.find(key);
        return found == box->values.end() ? std::string("<absent>") : found->second;
    }
};

TEST_F(ClipboardPasteLandingTest, WithoutRescuesThePasteIsTheLegacyOne) {
    chat.ax.setDark(false);
    // A rescue set that does nothing, passed in place of the fixture's scripted rescues.
    NoInjectTimeRescues none;
    auto request = requestFor(chat.app, chat.composer, "hello");
    request.landingBox = box;
    request.surface = HostSurface::electronChatComposer;
    // Builds the environment by hand so the paste runs with the empty rescue set.
    const auto result = run(pasteViaClipboard({context, delivery, none, *service}, std::move(request)));
    ASSERT_TRUE(result);
    // Without rescues the single Command-V goes out untagged.
    EXPECT_EQ(postedKeyDowns(), (Downs{{platform::key_code::v, std::nullopt}}));
    // The landing box is left untouched: no keys are written and it keeps the legacy policy.
    EXPECT_TRUE(box->values.empty());
    EXPECT_EQ(box->policy, ElectronPastePolicyState::legacy);
    EXPECT_FALSE(box->pasteDispatched);
}

TEST_F(ClipboardPasteLandingTest, AnObservedPasteIsTaggedAndMeasured) {
    chat.ax.setDark(false);
    injectRescues.policy = ElectronPastePolicyState::shadowObserve;
    // A found rescue with no frozen window.
    injectRescues.attemptOutcome = FocusRescueAttemptOutcome::attempt(attemptOn(std::nullopt));
    // Reports the composer tree as alive, so the observation step can run.
    injectRescues.treeProbe = {ComposerTreeProbe::Kind::alive, 0, false};
    // Baseline capture uses the real reader, so the empty composer's placeholder shows up in the
    // lengths below.
    injectRescues.baseline = [&](const platform::AXElement& element) {
        return ElectronLandingBaseline::capture(context.readContext(), element);
    };
    // The observation stub fills its box as if it ran two ticks and saw the text at tick 1. It
    // then returns a spawned task that ends after 100 ms of simulated time.
    injectRescues.observe = [&](std::shared_ptr<ElectronLandingObservationBox> observation) {
        observation->ticksRun = 2;
        observation->candidateContainsAtTick = 1;
        observation->completed = true;
        return std::optional(concurrency::spawn(
            time.main(), []() -> concurrency::Task<void> { co_await concurrency::sleepFor(100ms); }()));
    };
    auto request = landingRequest();
    // Supplied so the route can record capture diagnostics, such as the accessibility health class
    // checked below.
    request.captureDiag = std::make_shared<InjectionRunBoxes::CaptureDiag>();
    const auto result = paste(request);
    ASSERT_TRUE(result);
    // In observe mode, Command-V carries the synthetic event tag.
    EXPECT_EQ(postedKeyDowns(), (Downs{{platform::key_code::v, kSyntheticEventTag}}));
    // Exactly one focus attempt was made, in plain write mode.
    EXPECT_EQ(injectRescues.attempts, std::vector{InjectTimeRescues::FocusWriteMode::write});
    EXPECT_EQ(landing("elp_version"), "1");
    EXPECT_EQ(landing("elp_mode"), "shadow");
    EXPECT_EQ(landing("elp_bundle"), "com.anthropic.claudefordesktop");
    EXPECT_EQ(landing("elp_rescue"), "found");
    EXPECT_EQ(landing("elp_write"), "performed_ok");
    EXPECT_EQ(landing("elp_frozen_window"), "nil");
    EXPECT_EQ(landing("elp_would_veto"), "none");
    EXPECT_EQ(landing("elp_obs_timeout_install"), "ok");
    // The empty composer echoes its placeholder.
    EXPECT_EQ(landing("elp_base_candidate"), "len=16,num=16,range=0:0");
    EXPECT_EQ(landing("elp_obs_handles_equal"), "true");
    EXPECT_EQ(landing("elp_obs"), "ran");
    EXPECT_EQ(landing("elp_obs_candidate_contains"), "1");
    EXPECT_TRUE(box->pasteDispatched);
    // Arms a repaste for the chat's bundle after the dispatch.
    ASSERT_TRUE(box->repasteArm);
    EXPECT_EQ(box->repasteArm->bundleIdentifier, "com.anthropic.claudefordesktop");
    // Exactly one spike is recorded, and it is for the chat's process.
    EXPECT_EQ(injectRescues.spikes, (std::vector<std::pair<std::int32_t, std::int64_t>>{{chat.app.pid, 2000}}));
    EXPECT_EQ(request.captureDiag->values.at("ax_health_class"), "ok");
    // Every lowered element is back at the usual time-out.
    EXPECT_EQ(desktop.accessibility().element(chat.composer).handle()->messagingTimeout, std::nullopt);
    EXPECT_EQ(chat.composer.value(), "hello");
}

TEST_F(ClipboardPasteLandingTest, TheEnforcePolicyStopsAPasteItCannotStandBehind) {
    chat.ax.setDark(false);
    // Enforce mode blocks the dispatch when the pre-dispatch checks fail.
    injectRescues.policy = ElectronPastePolicyState::enforceFailOpen;
    struct Case {
        std::string name;
        FocusRescueAttempt attempt;
        std::string message;
        std::string key;
        std::string value;
    };
    // Two cases: a rescue with no frozen window trips the pre-dispatch guard, and a frozen window
    // with veto reasons trips the veto. The veto reasons appear comma-joined in both the message
    // and the key.
    const std::vector<Case> cases = {
        {"no frozen window", attemptOn(std::nullopt),
         "Electron landing enforce: pre-dispatch TOCTOU guard failed (no_frozen_window).", "elp_enforce_toctou",
         "no_frozen_window"},
        {"a hard veto", attemptOn(desktop.accessibility().element(chat.window), {"geometry_offscreen", "disabled"}),
         "Electron landing enforce: rescue candidate is not the composer (geometry_offscreen,disabled) — paste "
         "manually into the message box.",
         "elp_enforce_veto", "geometry_offscreen,disabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh box per case, so keys from the previous case cannot satisfy this one.
        box = std::make_shared<ElectronLandingBox>();
        injectRescues.attemptOutcome = FocusRescueAttemptOutcome::attempt(c.attempt);
        shadowCalls.clear();
        // Reseeded so each case can check that the user's clipboard is left exactly as it was.
        desktop.pasteboard().writeFromOtherApplication({users});
        desktop.callLog().clear();
        const auto result = paste(landingRequest());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outcome, TextInjectionOutcome::clipboardReady);
        EXPECT_EQ(result->debugDescription, c.message);
        // Both guards are reported to the trace as an unsafe target.
        EXPECT_EQ(result->verificationTrace->at("support_insertion_reason"), "unsafe_target");
        EXPECT_EQ(landing(c.key), c.value);
        EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});
        EXPECT_EQ(shadowCalls, std::vector<std::string>{"invalidate"});
        EXPECT_EQ(desktop.callLog().count("keyboard.post"), 0u);
    }
    // Under enforce, the focus attempt runs in write-unless-vetoed mode.
    EXPECT_EQ(injectRescues.attempts.back(), InjectTimeRescues::FocusWriteMode::writeUnlessVetoed);
}

TEST_F(ClipboardPasteLandingTest, AWedgedTreeIsNotMeasuredAndTheTargetsDriftStopsThePaste) {
    chat.ax.setDark(false);
    injectRescues.policy = ElectronPastePolicyState::abWrite;
    // The rescue is not applicable, for the reason recorded as elp_rescue below.
    injectRescues.attemptOutcome = FocusRescueAttemptOutcome::notApplicable("captured_role_text");
    // Reports the composer tree as dead, so observation is skipped as a wedge.
    injectRescues.treeProbe = {ComposerTreeProbe::Kind::dead, 3, true};
    setFlag("electronLandingDirectComposerProbeEnabled", true);
    auto request = landingRequest();
    // Aims the request directly at the composer rather than the window.
    request.target = targetOf(chat.app, chat.composer);
    // Makes another app frontmost during the rescue, so the route sees the target drift before
    // dispatch.
    injectRescues.onRescue = [&] { desktop.launchFrontmost({.bundleIdentifier = "com.apple.Notes", .name = "Notes"}); };
    const auto result = paste(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(landing("elp_rescue"), "captured_role_text");
    EXPECT_EQ(landing("elp_direct_probe"), "skipped_no_element");
    EXPECT_EQ(landing("elp_obs"), "skipped_wedge");
    EXPECT_EQ(landing("elp_predispatch_drift"), "aborted");
    EXPECT_EQ(result->debugDescription, "electron_landing_predispatch_drift: the target app lost frontmost during the "
                                        "shadow-measurement reads.");
    // The drift abort leaves the user's clipboard exactly as it was.
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});
}

} // namespace
} // namespace orvane
