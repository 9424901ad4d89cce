/*
 * Exercises the blind Electron-chat paste route against a simulated desktop whose chat fixture
 * exposes a dark accessibility tree. Each test builds a focus capture from the fixture and runs
 * blindElectronChatPaste through the paste helper with the shared cancellation token. It then
 * checks the outcome, which is either a completed TextInjectionResult or a Declined reason,
 * together with the composer text, pasteboard contents, posted key events and the call log. The
 * cold arm uses a capture whose role is the window. The dead arm strips role and subrole and fires
 * only when the tree is proven hung.
 */
#include "orvane/injection/routes/BlindElectronChatPasteRoute.h"
#include "DeliveryTestSupport.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/SyntheticEventTag.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using platform::PasteboardItem;

// Bundle identifier given to the chat fixture; the cold test fires with it, while the
// Chromium-browser case changes only this field and is declined.
constexpr std::string_view kClaudeDesktop = "com.anthropic.claudefordesktop";

class BlindElectronChatPasteRouteTest : public testsupport::DeliveryTestBase {
protected:
    // Held in an optional so the decline table can emplace a fresh fixture for each case, dropping
    // the windows, sheets, subroles and darkness changes the previous case made.
    std::optional<fixtures::ChatApp> chat{fixtures::webRuntimeChat(desktop, 120ms, kClaudeDesktop)};
    // Shared with every paste call; tests set isCancelled to simulate Escape, and the abort table
    // replaces it per case because a cancelled token stays cancelled.
    std::shared_ptr<InjectionCancellationToken> token = std::make_shared<InjectionCancellationToken>();

    // Seeds a clipboard written by another application so each test can tell whether the route
    // overwrote, kept or restored the user's copy.
    void SetUp() override { desktop.pasteboard().writeTextFromOtherApplication("the user's copy"); }

    // The cold arm: the dark tree reports the window as the focus.
    FocusedElementCapture coldTarget() { return targetOf(chat->app, chat->window); }
    // Dead-arm capture: the window target with role and subrole cleared, as when no focused
    // element is reported; the route accepts it only after probing the tree.
    FocusedElementCapture deadTarget() {
        auto target = targetOf(chat->app, chat->window);
        target.role.reset();
        target.subrole.reset();
        return target;
    }
    // Defaults are a plain "hello" payload, a stable window, no separately typed trailing space
    // and no latency ledger; run drives the asynchronous route until it yields an outcome.
    BlindElectronChatOutcome paste(const FocusedElementCapture& target, std::string payload = "hello",
                                   bool windowStable = true, bool trailingSpaceAsKey = false,
                                   std::shared_ptr<InjectionLatencyLedger> ledger = nullptr) {
        return run(blindElectronChatPaste(environment(), std::move(payload), target, windowStable, trailingSpaceAsKey,
                                          token, std::move(ledger)));
    }
    // Returns "<absent>" for a missing key so absence compares like any traced value; it
    // dereferences verificationTrace unchecked, so it needs a result that carries a trace.
    static std::string traced(const TextInjectionResult& result, std::string_view key) {
        const auto found = result.verificationTrace->find(key);
        return found == result.verificationTrace->end() ? std::string("<absent>") : found->second;
    }
};

TEST_F(BlindElectronChatPasteRouteTest, TheColdArmPastesIntoTheDarkComposer) {
    const auto outcome = paste(coldTarget());
    // Drains the simulated clock so the chat app consumes the posted ⌘V before the composer is
    // read.
    time.runUntilIdle();
    ASSERT_TRUE(outcome.asCompleted());
    const auto& result = *outcome.asCompleted();
    EXPECT_EQ(result.method, TextInjectionMethod::blindElectronChatPaste);
    EXPECT_EQ(result.outcome, TextInjectionOutcome::dispatchedUnverified);
    EXPECT_EQ(result.debugDescription, "Cold-Electron-chat blind ⌘V dispatched (AX-dark composer, unverifiable).");
    // The full trace for a cold fire: both guards fired, rung "c", no typed space, and no semantic
    // clipboard step because the clipboard already holds the whole payload.
    EXPECT_EQ(result.verificationTrace, (DiagnosticFields{{"inject_blind_decision", "fired"},
                                                          {"c_guard_result", "fired"},
                                                          {"d1_rung", "c"},
                                                          {"blind_trailing_space", "not_requested"},
                                                          {"blind_semantic_clipboard", "not_needed"}}));
    EXPECT_EQ(chat->composer.value(), "hello");
    // The transcript stays on the clipboard afterwards; this route does not put the user's copy
    // back.
    EXPECT_EQ(desktop.pasteboard().contentsString(), "hello");
    // Exactly one key-down, V, carrying kSyntheticEventTag so the repaste monitor can tell the
    // route's paste from the user's own.
    EXPECT_EQ(postedKeyDowns(), (std::vector<std::pair<std::uint16_t, std::optional<std::int64_t>>>{
                                    {platform::key_code::v, kSyntheticEventTag}}));
    // A blind dispatch arms the repaste monitor, since nothing confirms that the text landed.
    EXPECT_TRUE(delivery.repasteMonitor().isArmed());
}

// Three phases: a hung tree lets the dead arm fire, a live tree declines it as "alive", and an
// AXRole read error is treated as inconclusive rather than as proof of a wedge.
TEST_F(BlindElectronChatPasteRouteTest, TheDeadArmFiresOnlyOnAProvenWedge) {
    chat->ax.setHung(true);
    auto outcome = paste(deadTarget());
    time.runUntilIdle();
    ASSERT_TRUE(outcome.asCompleted());
    EXPECT_EQ(outcome.asCompleted()->debugDescription,
              "Dead-Electron-chat blind ⌘V dispatched (AX-wedged, unverifiable).");
    EXPECT_EQ(traced(*outcome.asCompleted(), "d1_rung"), "c_dead");
    EXPECT_EQ(traced(*outcome.asCompleted(), "dead_confirm"), "dead");
    // The dead arm has no focused element to inspect, so the modal and secure-input denials are
    // skipped and only the frontmost pid and bundle are checked.
    EXPECT_TRUE(desktop.log().contains("dispatch_dead_arm_no_focused_element — modal/secure deny skipped, frontmost "
                                       "pid+bundle is the only AX gate"));
    EXPECT_EQ(chat->composer.value(), "hello");

    chat->ax.setHung(false);
    outcome = paste(deadTarget());
    ASSERT_TRUE(outcome.asDeclined());
    EXPECT_EQ(*outcome.asDeclined(), (BlindElectronChatOutcome::Declined{"dead_arm_tree_alive", "alive"}));

    // Making the root's AXRole read fail turns the liveness probe inconclusive; the detail string
    // embeds the raw code of AXError::failure.
    chat->ax.root().failAttribute("AXRole", platform::AXError::failure);
    outcome = paste(deadTarget());
    ASSERT_TRUE(outcome.asDeclined());
    EXPECT_EQ(*outcome.asDeclined(),
              (BlindElectronChatOutcome::Declined{"dead_arm_probe_inconclusive", "inconclusive_ax_error_-25200"}));
}

// Each case arranges the environment and returns the capture; no decline may write the pasteboard,
// post a key or change the user's clipboard.
TEST_F(BlindElectronChatPasteRouteTest, EveryDeclineBeforeTheWriteLeavesNoTrace) {
    struct Case {
        std::string name;
        std::function<FocusedElementCapture()> arrange;
        bool windowStable;
        std::string reason;
    };
    // Order of checks shows in the reasons: flags, bundle exclusions, role, window stability,
    // trust and secure input come before the dispatch-time frontmost, window, identity and modal
    // checks.
    const std::vector<Case> cases = {
        {"both switches off",
         [&] {
             setFlag(injection_flag_key::electronChatForceSyntheticPaste, false);
             setFlag(injection_flag_key::deadElectronChatBlindPaste, false);
             return coldTarget();
         },
         true, "flag_off"},
        {"a Chromium browser",
         [&] {
             auto target = coldTarget();
             target.bundleIdentifier = "com.google.Chrome";
             return target;
         },
         true, "chromium_browser_excluded"},
        {"no bundle",
         [&] {
             auto target = coldTarget();
             target.bundleIdentifier.reset();
             return target;
         },
         true, "bundle_excluded"},
        {"a text role", [&] { return targetOf(chat->app, chat->composer); }, true, "role_not_window"},
        {"the cold switch off",
         [&] {
             // With only the cold switch off, the window-role capture is rejected as
             // role_not_window, the same reason a text role gets.
             setFlag(injection_flag_key::electronChatForceSyntheticPaste, false);
             return coldTarget();
         },
         true, "role_not_window"},
        {"an unstable window", [&] { return coldTarget(); }, false, "window_unstable"},
        {"untrusted",
         [&] {
             desktop.permissions().setAccessibilityTrusted(false);
             return coldTarget();
         },
         true, "ax_untrusted"},
        {"secure input",
         [&] {
             desktop.keyboard().setSecureEventInput(true);
             return coldTarget();
         },
         true, "secure_input"},
        {"another application in front",
         [&] {
             // The capture is taken before the other application comes to the front, so the
             // dispatch check sees the frontmost change.
             auto target = coldTarget();
             desktop.launchFrontmost({.bundleIdentifier = "com.apple.Notes", .name = "Notes"});
             return target;
         },
         true, "dispatch_frontmost_changed"},
        {"another window",
         [&] {
             // The capture keeps the chat window while focus moves to a new Settings window, which
             // is reported as drift.
             auto target = coldTarget();
             chat->ax.setFocusedWindow(&chat->ax.addWindow("Settings", {{0, 0}, {300, 200}}));
             return target;
         },
         true, "dispatch_window_drift"},
        {"an unbound application",
         [&] {
             // When the app refuses a messaging timeout, the window identity cannot be bound and
             // dispatch declines.
             chat->ax.root().setRefusesMessagingTimeout(true);
             return coldTarget();
         },
         true, "dispatch_window_identity_unboundable"},
        {"a sheet has the focus",
         [&] {
             // Lighting the tree lets the modal checks see the focused sheet; in the dark tree it
             // would stay invisible.
             chat->ax.setDark(false);
             chat->window.addChild("AXSheet").setFocusable(true).focus();
             return coldTarget();
         },
         true, "dispatch_modal_role"},
        {"a dialog subrole",
         [&] {
             chat->ax.setDark(false);
             chat->composer.set("AXSubrole", "AXDialog");
             return coldTarget();
         },
         true, "dispatch_modal_subrole"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh fixture and the user's clipboard, and the call log is
        // cleared after arrange so only the route's own calls are counted.
        chat.emplace(fixtures::webRuntimeChat(desktop, 120ms, kClaudeDesktop));
        desktop.pasteboard().writeTextFromOtherApplication("the user's copy");
        const auto target = c.arrange();
        desktop.callLog().clear();
        const auto outcome = paste(target, "hello", c.windowStable);
        ASSERT_TRUE(outcome.asDeclined());
        EXPECT_EQ(outcome.asDeclined()->reason, c.reason);
        // None of these declines comes from the dead-arm probe, so deadConfirm stays empty.
        EXPECT_FALSE(outcome.asDeclined()->deadConfirm);
        EXPECT_EQ(desktop.callLog().count("pasteboard.write"), 0u);
        EXPECT_EQ(desktop.callLog().count("keyboard.post"), 0u);
        EXPECT_EQ(desktop.pasteboard().contentsString(), "the user's copy");
        // Flags, trust and secure input are reset at the end of the case so the next case starts
        // from defaults.
        ASSERT_TRUE(defaults.remove(injection_flag_key::electronChatForceSyntheticPaste));
        ASSERT_TRUE(defaults.remove(injection_flag_key::deadElectronChatBlindPaste));
        desktop.permissions().setAccessibilityTrusted(true);
        desktop.keyboard().setSecureEventInput(false);
    }
}

TEST_F(BlindElectronChatPasteRouteTest, ASpaceTypedAfterThePasteLeavesTheWholeTranscriptOnTheClipboard) {
    // The ledger takes the simulated clock and the current uptime as its origin, so it can record
    // each step of the paste.
    const auto ledger = std::make_shared<InjectionLatencyLedger>(time, currentUptimeMillis(time));
    desktop.callLog().clear();
    // The payload ends in a space, and trailingSpaceAsKey asks for that space to be typed after
    // the paste rather than pasted.
    const auto outcome = paste(coldTarget(), "hello ", true, true, ledger);
    ASSERT_TRUE(outcome.asCompleted());
    const auto& result = *outcome.asCompleted();
    EXPECT_EQ(traced(result, "blind_trailing_space"), "posted");
    // After the space is typed, the clipboard is rewritten to the whole transcript, "hello " with
    // its space, rather than the pasted text without the space.
    EXPECT_EQ(traced(result, "blind_semantic_clipboard"), "restored");
    EXPECT_EQ(chat->composer.value(), "hello ");
    EXPECT_EQ(desktop.pasteboard().contentsString(), "hello ");
    const auto posts = desktop.callLog().matching("keyboard.post");
    // Four keyboard posts are expected; the third comes 100 ms after the first on the simulated
    // clock.
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[2].at - posts[0].at, 100ms);
    for (const auto* step : {"clipboard_written_ms", "cmd_v_dispatched_ms", "semantic_clipboard_restored_ms",
                             "trailing_space_dispatched_ms", "cleanup_done_ms"}) {
        EXPECT_TRUE(ledger->snapshot()->contains(step)) << step;
    }
    // Without the typed space the space travels in the paste.
    const auto inPayload = paste(coldTarget(), "again ", true, false);
    EXPECT_EQ(traced(*inPayload.asCompleted(), "blind_trailing_space"), "in_payload");
}

// Each abort after the write still completes with clipboardReady and leaves the composer empty;
// the clipboard keeps the transcript unless the user copied something newer or the write itself
// was refused.
TEST_F(BlindElectronChatPasteRouteTest, AbortsAfterTheWriteKeepTheTranscriptOnTheClipboard) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string decision;
        std::string status;
        std::string semantic;
        std::string clipboard;
    };
    const std::vector<Case> cases = {
        {"Escape after the write",
         [&] { desktop.pasteboard().afterOwnCall("write", 1, [&] { token->isCancelled = true; }); }, "post_failed",
         "Не удалось вставить — текст в буфере, нажми ⌘V.", "restored", "hello "},
        {"a copy before the paste",
         [&] {
             desktop.pasteboard().afterOwnCall("changeCount", 1,
                                               [&] { desktop.pasteboard().writeTextFromOtherApplication("newer"); });
         },
         "clipboard_changed_pre_post", "Вставка отменена — новый буфер оставлен без изменений.", "changed_pre_post",
         "newer"},
        {"secure input after the write",
         [&] { desktop.pasteboard().afterOwnCall("write", 1, [&] { desktop.keyboard().setSecureEventInput(true); }); },
         "pre_paste_recheck_secure_input", "Не удалось вставить — текст в буфере, нажми ⌘V.", "restored", "hello "},
        {"a refused write", [&] { desktop.pasteboard().refuseWrites(1); }, "clipboard_write_failed",
         "Не удалось подготовить вставку — попробуй ещё раз.", "<absent>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh token per case, because the Escape case leaves its token cancelled.
        token = std::make_shared<InjectionCancellationToken>();
        desktop.keyboard().setSecureEventInput(false);
        desktop.pasteboard().writeTextFromOtherApplication("the user's copy");
        chat->composer.setValue("");
        c.arrange();
        const auto outcome = paste(coldTarget(), "hello ", true, true);
        ASSERT_TRUE(outcome.asCompleted());
        const auto& result = *outcome.asCompleted();
        EXPECT_EQ(result.outcome, TextInjectionOutcome::clipboardReady);
        EXPECT_EQ(traced(result, "inject_blind_decision"), c.decision);
        EXPECT_EQ(result.statusDescription, c.status);
        EXPECT_EQ(traced(result, "blind_semantic_clipboard"), c.semantic);
        // An empty expected clipboard means the case does not check the pasteboard at all.
        if (!c.clipboard.empty()) {
            EXPECT_EQ(desktop.pasteboard().contentsString(), c.clipboard);
        }
        // Draining the clock proves no late ⌘V reaches the composer after an abort.
        time.runUntilIdle();
        EXPECT_EQ(chat->composer.value(), "");
    }
    // Escape before the write touches nothing.
    token->isCancelled = true;
    desktop.pasteboard().writeTextFromOtherApplication("the user's copy");
    const auto cancelled = paste(coldTarget());
    EXPECT_EQ(cancelled.asCompleted()->statusDescription, "Dictation canceled with Escape.");
    EXPECT_EQ(desktop.pasteboard().contentsString(), "the user's copy");
}

} // namespace
} // namespace orvane
