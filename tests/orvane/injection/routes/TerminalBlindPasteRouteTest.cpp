/*
 * Drives the terminal blind paste route end to end on a simulated desktop. The route snapshots the
 * user's clipboard, writes the transcript, rechecks its guards and posts Command-V. After a
 * dispatch it leaves the transcript on the clipboard; after a decline it puts the user's copy
 * back. The fixture starts each test with a terminal host as the target and a foreign clipboard
 * item holding both text and rich text, so the tests can tell whether the route touched it.
 * Helpers call either the full route or only its write half with a chosen eligibility, and read
 * single keys from the result's verification trace.
 */
#include "orvane/injection/routes/TerminalBlindPasteRoute.h"
#include "DeliveryTestSupport.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/SyntheticEventTag.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionShadow.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using platform::PasteboardItem;
using Continuity = TerminalBlindPreactivationContinuity;

class TerminalBlindPasteRouteTest : public testsupport::DeliveryTestBase {
protected:
    fixtures::TextFieldHost host = fixtures::terminal(desktop);
    FocusedElementCapture target = targetOf(host.app, host.field);
    std::shared_ptr<InjectionCancellationToken> token = std::make_shared<InjectionCancellationToken>();
    // The user's own clipboard item, with a second representation, which the route must not lose.
    PasteboardItem users = usersItem();

    static PasteboardItem usersItem() {
        auto item = PasteboardItem::text("the user's copy");
        item.setData("public.rtf", {'{', '}'});
        return item;
    }
    // Placed on the clipboard as another application's content before each test.
    void SetUp() override { desktop.pasteboard().writeFromOtherApplication({users}); }

    // Full route with terminal surfaces and terminal input permitted; continuity is the only input
    // the tests vary.
    TextInjectionResult pasteIntoTerminal(Continuity continuity = Continuity::stable) {
        return terminalBlindPaste(environment(), "ls -la", target, {HostSurface::terminal, HostSurface::terminal, true},
                                  continuity, token, nullptr);
    }
    TextInjectionResult pasteWithEligibility(const TerminalBlindEligibility& eligibility) {
        return terminalBlindPasteWrite(environment(), "ls -la", eligibility, token, nullptr);
    }
    // Eligibility as the fallback path builds it: an unknown surface and no terminal input.
    TerminalBlindEligibility fallbackEligibility(const FocusedElementCapture& capture) {
        return {capture, "final_no_field_selected", Continuity::stable, HostSurface::unknown, false};
    }
    // Looks up one trace key and answers <absent> when the route did not record it. The result
    // must carry a trace.
    static std::string traced(const TextInjectionResult& result, std::string_view key) {
        const auto& trace = *result.verificationTrace;
        const auto found = trace.find(key);
        return found == trace.end() ? std::string("<absent>") : found->second;
    }
};

TEST_F(TerminalBlindPasteRouteTest, PastesIntoATerminalAndLeavesTheTranscriptOnTheClipboard) {
    // Seeds a shadow entry and a last successful injection for this terminal; a fired paste must
    // clear both.
    auto& store = service->shadow().store();
    ASSERT_TRUE(store.store({{"com.apple.Terminal", host.app.pid, "node-1"}, time.wallNow(), "old"}));
    service->recordSuccessfulInjection(target, RecentInjectionShape::continuationFragment, time.wallNow());
    const auto result = pasteIntoTerminal();
    time.runUntilIdle();
    EXPECT_EQ(result.method, TextInjectionMethod::terminalElectronChatBlindPaste);
    EXPECT_EQ(result.outcome, TextInjectionOutcome::dispatchedUnverified);
    EXPECT_EQ(result.statusDescription, "Paste dispatched.");
    EXPECT_EQ(result.debugDescription, "Final guarded Cmd-V dispatched after app-specific focus rescue exhausted; "
                                       "target acceptance is intentionally unverified.");
    EXPECT_TRUE(result.deliveryVerificationWasExplicit);
    // The terminal receives the text, and the clipboard keeps the transcript instead of the user's
    // copy.
    EXPECT_EQ(host.field.value(), "user@host ~ % ls -la");
    EXPECT_EQ(desktop.pasteboard().contentsString(), "ls -la");
    // Exactly one key-down: V carrying the event tag.
    EXPECT_EQ(postedKeyDowns(), (std::vector<std::pair<std::uint16_t, std::optional<std::int64_t>>>{
                                    {platform::key_code::v, kSyntheticEventTag}}));
    const DiagnosticFields expected = {
        {"terminal_blind_eligible", "yes"},
        {"terminal_blind_scope_reason", "terminal_input"},
        {"terminal_blind_decision", "fired"},
        {"terminal_blind_dispatch_count", "1"},
        {"cmd_v_posted", "yes"},
        {"delivery_verification", "dispatched_unverified"},
        {"manual_hud_shown", "no"},
        {"ax_trust", "trusted"},
        {"preactivation_window_stable", "yes"},
        {"preactivation_window_continuity", "stable"},
        {"window_identity", "equal"},
        {"terminal_blind_post_seam_ax_reads", "6"},
        {"clipboard_payload", "matched"},
        {"shadow_invalidation", "bulk_bundle_pid"},
        {"repaste_monitor_origin", "electron_chat_terminal"},
    };
    EXPECT_EQ(result.verificationTrace, expected);
    // A fired paste arms the repaste monitor, drops the last successful injection and invalidates
    // the shadow by bundle and process.
    EXPECT_TRUE(delivery.repasteMonitor().isArmed());
    EXPECT_FALSE(service->lastSuccessfulInjection());
    EXPECT_FALSE(store.shadow({"com.apple.Terminal", host.app.pid, "node-1"}, time.wallNow()));
    EXPECT_TRUE(desktop.log().contains("terminal_electron_chat_blind_paste FIRED"));
}

// Where the clipboard shortcuts go to Control, a terminal pastes with Shift as well and takes Control+V for a key of
// its shell; the keyboard knows which to post only from the route that found the terminal.
TEST_F(TerminalBlindPasteRouteTest, EveryTerminalOfTheFamilyIsPastedIntoWithTheTerminalsChord) {
    // Gathers every terminal identity of the family (exact bundles, Linux identities and bundle
    // prefixes) and drives each one through its own terminal fixture.
    const auto& identities = identitiesOf(HostFamily::terminal);
    std::vector<std::string_view> terminals(identities.bundleIdentifiers.begin(), identities.bundleIdentifiers.end());
    terminals.insert(terminals.end(), identities.linuxIdentities.begin(), identities.linuxIdentities.end());
    for (const auto prefix : identities.bundlePrefixes) {
        terminals.push_back(prefix);
    }
    // Makes sure the Linux identities are actually exercised by the loop.
    ASSERT_FALSE(identities.linuxIdentities.empty());
    for (const auto terminal : terminals) {
        SCOPED_TRACE(terminal);
        auto fresh = fixtures::terminal(desktop, terminal);
        target = targetOf(fresh.app, fresh.field);
        // Refills the clipboard, because the previous paste left the transcript there.
        desktop.pasteboard().writeFromOtherApplication({users});
        const auto before = desktop.keyboard().postedEvents().size();
        const auto result = pasteIntoTerminal();
        ASSERT_EQ(result.outcome, TextInjectionOutcome::dispatchedUnverified);
        const auto& posted = desktop.keyboard().postedEvents();
        ASSERT_EQ(posted.size(), before + 2);
        // Both events carry V with the command modifier and are marked as going to a terminal.
        for (auto event = posted.begin() + static_cast<std::ptrdiff_t>(before); event != posted.end(); ++event) {
            EXPECT_EQ(event->keyCode, platform::key_code::v);
            EXPECT_EQ(event->modifierFlags, platform::modifier_flag::command);
            EXPECT_TRUE(event->toTerminal);
        }
        time.runUntilIdle();
    }
    // The same route into a window that is no terminal posts the application's chord.
    auto editor = fixtures::nativeTextEditor(desktop);
    desktop.pasteboard().writeFromOtherApplication({users});
    const auto before = desktop.keyboard().postedEvents().size();
    // The fallback eligibility into a plain editor still dispatches, but its events are not marked
    // for a terminal.
    const auto result = pasteWithEligibility(fallbackEligibility(targetOf(editor.app, editor.field)));
    ASSERT_EQ(result.outcome, TextInjectionOutcome::dispatchedUnverified);
    const auto& posted = desktop.keyboard().postedEvents();
    ASSERT_EQ(posted.size(), before + 2);
    EXPECT_FALSE(posted[before].toTerminal);
    EXPECT_FALSE(posted[before + 1].toTerminal);
}

TEST_F(TerminalBlindPasteRouteTest, AnIntegratedTerminalWithPositiveEvidenceIsPastedInto) {
    auto editor = fixtures::codeEditorWithTerminal(desktop);
    target = targetOf(editor.app, editor.terminalPanel);
    // A code editor's terminal panel is pasted into when the eligibility gives a code-editor
    // surface, a terminal fallback surface and terminal input permitted.
    const auto result =
        terminalBlindPaste(environment(), "make", target, {HostSurface::codeEditor, HostSurface::terminal, true},
                           Continuity::stable, token, nullptr);
    time.runUntilIdle();
    EXPECT_EQ(result.outcome, TextInjectionOutcome::dispatchedUnverified);
    EXPECT_EQ(editor.terminalPanel.value(), "$ make");
    // Without terminal input permitted (the messenger's fallback), the same surface stops the paste.
    desktop.pasteboard().writeFromOtherApplication({users});
    // Pasting into the same panel with the fallback eligibility fails the pre-post check, which
    // finds terminal evidence on the focused element, and the user's item is back on the
    // clipboard.
    const auto declined = pasteWithEligibility(fallbackEligibility(target));
    EXPECT_EQ(traced(declined, "terminal_blind_decision"), "declined_pre_post_terminal_surface");
    EXPECT_EQ(declined.debugDescription, "Terminal blind paste did not dispatch: focused element exposed positive "
                                         "terminal_surface evidence before Cmd-V");
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});
}

TEST_F(TerminalBlindPasteRouteTest, AnIneligibleTerminalKeepsTheClipboardUntouched) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        Continuity continuity;
    };
    // Each row makes the route ineligible in one way. Every row expects a clipboard-ready result
    // marked for manual copy, no pasteboard write at all, and the user's item left in place.
    const std::vector<Case> cases = {
        {"secure input", [&] { desktop.keyboard().setSecureEventInput(true); }, Continuity::stable},
        {"untrusted", [&] { desktop.permissions().setAccessibilityTrusted(false); }, Continuity::stable},
        {"switched off", [&] { setFlag(injection_flag_key::terminalElectronChatBlindPaste, false); },
         Continuity::stable},
        {"window changed", [] {}, Continuity::changed},
        {"secure field", [&] { target.subrole = "AXSecureTextField"; }, Continuity::stable},
        {"no bundle", [&] { target.bundleIdentifier.reset(); }, Continuity::stable},
        {"not a terminal", [&] { target.bundleIdentifier = "com.apple.TextEdit"; }, Continuity::stable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for each row because some rows edit the target.
        target = targetOf(host.app, host.field);
        c.arrange();
        desktop.callLog().clear();
        const auto result = pasteIntoTerminal(c.continuity);
        EXPECT_EQ(result.outcome, TextInjectionOutcome::clipboardReady);
        EXPECT_EQ(result.debugDescription, "Terminal input was not eligible for automatic paste.");
        EXPECT_TRUE(result.copyOnlyManualRecovery);
        EXPECT_EQ(desktop.callLog().count("pasteboard.write"), 0u);
        EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});
        // Desktop-wide state is put back after each row. Rows that changed only the target or the
        // continuity need nothing more.
        desktop.keyboard().setSecureEventInput(false);
        desktop.permissions().setAccessibilityTrusted(true);
        ASSERT_TRUE(defaults.remove(injection_flag_key::terminalElectronChatBlindPaste));
    }
    // An unknown window identity goes on.
    target = targetOf(host.app, host.field);
    // An unavailable window identity is not treated as a change: the paste still dispatches, and
    // the trace records the identity as unavailable.
    const auto result = pasteIntoTerminal(Continuity::identityUnavailable);
    EXPECT_EQ(result.outcome, TextInjectionOutcome::dispatchedUnverified);
    EXPECT_EQ(traced(result, "preactivation_window_stable"), "unavailable");
    EXPECT_EQ(traced(result, "preactivation_window_continuity"), "identity_unavailable");
}

TEST_F(TerminalBlindPasteRouteTest, TheClipboardHalfRefusesAnUnsafeClipboardAndPutsItBackAfterAFailedWrite) {
    // A representation with no data cannot be snapshotted, so the route stops before writing and
    // leaves the item in place.
    PasteboardItem lazy = PasteboardItem::text("visible");
    lazy.representations.push_back({"com.example.promise", std::nullopt});
    desktop.pasteboard().writeFromOtherApplication({lazy});
    auto result = pasteIntoTerminal();
    EXPECT_EQ(result.debugDescription,
              "Terminal blind paste skipped because the existing clipboard could not be safely snapshotted.");
    EXPECT_EQ(result.verificationTrace->at("support_insertion_reason"), "clipboard_unavailable");
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{lazy});

    desktop.pasteboard().writeFromOtherApplication({users});
    // One refused write keeps the transcript off the clipboard, and the user's item stays.
    desktop.pasteboard().refuseWrites(1);
    result = pasteIntoTerminal();
    EXPECT_EQ(result.debugDescription,
              "Terminal blind paste could not write the semantic transcript to the clipboard.");
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});

    // A token already cancelled when the write half starts ends with the Escape status and no
    // pasteboard write.
    token->isCancelled = true;
    desktop.callLog().clear();
    result = pasteWithEligibility(fallbackEligibility(target));
    EXPECT_EQ(result.statusDescription, "Dictation canceled with Escape.");
    EXPECT_EQ(desktop.callLog().count("pasteboard.write"), 0u);
}

TEST_F(TerminalBlindPasteRouteTest, EveryDeclineSaysWhyAndPutsTheClipboardBack) {
    struct Case {
        std::string name;
        std::function<void(fixtures::TextFieldHost&)> arrange;
        std::string decision;
        std::string debug;
        std::string status;
        std::string restore;
    };
    auto& pasteboard = desktop.pasteboard();
    const std::string held = "Transcript ready in HUD — tap to copy.";
    // Each row hooks one of the route's own pasteboard calls, by name and call count, to change
    // the world mid-route. It then names the decision, the debug reason, the user-facing status
    // and the restore outcome it expects.
    const std::vector<Case> cases = {
        {"trust lost after the write",
         [&](auto&) {
             pasteboard.afterOwnCall("write", 1, [&] { desktop.permissions().setAccessibilityTrusted(false); });
         },
         "declined_ax_untrusted", "ax_untrusted",
         "Accessibility permission is missing — turn on the Linux desktop's accessibility (AT-SPI) for Tavrin, then "
         "try again.",
         "restored"},
        {"the user copies before the checks",
         [&](auto&) {
             // Hooking the second change-count read is caught before the final safety checks.
             // Hooking the second items read, in a later row, is caught right before Command-V,
             // with its own debug text.
             pasteboard.afterOwnCall("changeCount", 2, [&] { pasteboard.writeTextFromOtherApplication("newer"); });
         },
         "declined_clipboard_changed_pre_post", "clipboard ownership changed before final safety checks",
         "Вставка отменена — новый буфер оставлен без изменений. Нажми на текст, чтобы скопировать.",
         "skippedBecauseClipboardChanged"},
        {"secure input between the two checks",
         [&](auto&) { pasteboard.afterOwnCall("items", 2, [&] { desktop.keyboard().setSecureEventInput(true); }); },
         "declined_pre_post_secure_input", "secure_input", held, "restored"},
        {"another window in front",
         [](auto& h) {
             // A newly focused window fails the window check before Command-V.
             h.ax.setFocusedWindow(&h.ax.addWindow("Other", {{0, 0}, {300, 200}}));
         },
         "declined_pre_post_window_changed", "focused window changed before Cmd-V", held, "restored"},
        {"a password prompt", [](auto& h) { h.field.set("AXRoleDescription", "Password"); },
         "declined_pre_post_secure_field", "focused element exposed positive secure_field evidence before Cmd-V", held,
         "restored"},
        {"the user copies right before the paste",
         [&](auto&) {
             pasteboard.afterOwnCall("items", 2, [&] { pasteboard.writeTextFromOtherApplication("newer"); });
         },
         "declined_clipboard_changed_pre_post", "clipboard ownership changed immediately before Cmd-V",
         "Вставка отменена — новый буфер оставлен без изменений. Нажми на текст, чтобы скопировать.",
         "skippedBecauseClipboardChanged"},
        {"Command-V not posted", [&](auto&) { desktop.keyboard().failPosts(1); }, "post_failed",
         "CGEvent Cmd-V post failed", held, "restored"},
        {"a prompt takes the keyboard after the last check",
         [&](auto&) { desktop.keyboard().failPosts(1, platform::KeyPostFailure::secureInput); },
         "declined_secure_input", "secure_input", held, "restored"},
        {"a refused restore",
         [&](auto&) {
             // The post fails, and a hooked clear refuses the next write, so the user's item
             // cannot be put back and the restore reports writeRefused.
             desktop.keyboard().failPosts(1);
             pasteboard.afterOwnCall("clear", 2, [&] { pasteboard.refuseWrites(1); });
         },
         "post_failed", "CGEvent Cmd-V post failed", held, "writeRefused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh terminal, and trust, secure input and the user's item are reset,
        // since hooks and failures from the previous row may have changed them.
        auto fresh = fixtures::terminal(desktop);
        target = targetOf(fresh.app, fresh.field);
        pasteboard.writeFromOtherApplication({users});
        desktop.permissions().setAccessibilityTrusted(true);
        desktop.keyboard().setSecureEventInput(false);
        c.arrange(fresh);
        const auto result = pasteIntoTerminal();
        EXPECT_EQ(result.outcome, TextInjectionOutcome::clipboardReady);
        EXPECT_EQ(traced(result, "terminal_blind_decision"), c.decision);
        EXPECT_EQ(result.debugDescription, "Terminal blind paste did not dispatch: " + c.debug);
        EXPECT_EQ(result.statusDescription, c.status);
        EXPECT_EQ(traced(result, "terminal_blind_clipboard_restore"), c.restore);
        EXPECT_EQ(traced(result, "manual_hud_shown"), "yes");
        EXPECT_EQ(traced(result, "cmd_v_posted"), "no");
        // The permission key appears only in the row that lost trust.
        EXPECT_EQ(traced(result, "accessibility_permission"),
                  c.decision == "declined_ax_untrusted" ? "missing" : "<absent>");
        // Wherever the decline happens, the route has made at most six accessibility reads at its
        // post seam, the count a fired paste records.
        EXPECT_LE(std::stoi(traced(result, "terminal_blind_post_seam_ax_reads")), 6);
        // Restored rows get the user's item back, and clipboard-changed rows keep the newer copy.
        // The refused restore is not checked further.
        if (c.restore == "restored") {
            EXPECT_EQ(pasteboard.contents(), std::vector{users});
        } else if (c.restore == "skippedBecauseClipboardChanged") {
            EXPECT_EQ(pasteboard.contentsString(), "newer");
        }
        time.runUntilIdle();
        // Nothing reached the terminal: its field still holds only the prompt.
        EXPECT_EQ(fresh.field.value(), "user@host ~ % ");
    }
}

TEST_F(TerminalBlindPasteRouteTest, EscapeBetweenTheWriteAndThePasteRestoresTheClipboard) {
    // Cancels right after the route's first write, so the transcript is already on the clipboard
    // when the cancellation is seen.
    desktop.pasteboard().afterOwnCall("write", 1, [&] { token->isCancelled = true; });
    const auto result = pasteIntoTerminal();
    EXPECT_EQ(result.statusDescription, "Dictation canceled with Escape.");
    EXPECT_EQ(traced(result, "terminal_blind_decision"), "declined_cancelled");
    EXPECT_EQ(traced(result, "manual_hud_shown"), "no");
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});
    // A cancellation is not logged as a decline and does not show the manual HUD.
    EXPECT_FALSE(desktop.log().contains("terminal_electron_chat_blind_paste DECLINED"));
    // Also when the caller owns the clipboard.
    auto editor = fixtures::nativeTextEditor(desktop);
    token->isCancelled = true;
    desktop.pasteboard().clearContents();
    // Here the caller has already written the transcript; the route is handed the user's snapshot
    // and the current change count.
    ASSERT_TRUE(desktop.pasteboard().writeItems({PasteboardItem::text("ls -la")}));
    const auto snapshot = PasteboardSnapshot{{users}, 0, false, 0, false};
    const auto notOwned =
        dispatchTerminalBlindPaste(environment(), "ls -la", fallbackEligibility(targetOf(editor.app, editor.field)),
                                   snapshot, desktop.pasteboard().changeCount(), std::nullopt, token, nullptr, false);
    EXPECT_EQ(traced(notOwned, "terminal_blind_decision"), "declined_cancelled");
    // Even so, the cancellation puts the user's item back.
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});
}

TEST_F(TerminalBlindPasteRouteTest, ADispatchForTheClipboardRouteLeavesTheClipboardToIt) {
    auto editor = fixtures::nativeTextEditor(desktop);
    const auto capture = targetOf(editor.app, editor.field);
    desktop.pasteboard().clearContents();
    ASSERT_TRUE(desktop.pasteboard().writeItems({PasteboardItem::text("text")}));
    // A failed post through the dispatch function, with an outside diagnostics map. No restore is
    // recorded, the transcript stays for the clipboard route, the status asks for a manual paste,
    // and the diagnostics are carried onto the result.
    desktop.keyboard().failPosts(1);
    const auto result = dispatchTerminalBlindPaste(
        environment(), "text", fallbackEligibility(capture), PasteboardSnapshot{{users}, 0, false, 0, false},
        desktop.pasteboard().changeCount(), DiagnosticFields{{"electron", "diag"}}, token, nullptr, false);
    EXPECT_EQ(traced(result, "terminal_blind_decision"), "post_failed");
    EXPECT_EQ(traced(result, "terminal_blind_clipboard_restore"), "<absent>");
    EXPECT_EQ(result.statusDescription, "Click into the text field, then ⌘V to paste.");
    EXPECT_EQ(result.electronDiag, (DiagnosticFields{{"electron", "diag"}}));
    EXPECT_EQ(desktop.pasteboard().contentsString(), "text");
}

} // namespace
} // namespace orvane
