// The routes of a plan that aborted without the clipboard: the Safari page's substitute composer given the focus and
// pasted into, and the blind paste into a web-runtime chat with what each of its declines leads to.

#include "PipelineTestSupport.h"

#include "orvane/injection/routes/SyntheticEventTag.h"

namespace orvane {
namespace {

using namespace testsupport;
using namespace platform::sim::fixtures;
using platform::sim::SimFocusMode;

// The base for aborted plan routes: it seeds the clipboard with another application's text before
// each test, so restoration can be checked. It delivers one fixed transcript while counting
// paste-dispatched callbacks and keeping the planner's metadata.
class AbortedPlanRoutesTest : public PipelineTestBase {
protected:
    void SetUp() override { desktop.pasteboard().writeTextFromOtherApplication("user's clipboard"); }

    TextInjectionResult deliver(FocusedElementCapture target) {
        auto request = requestFor("Ответ готов", std::move(target));
        // The counter lets routes that send Cmd-V without this callback be told apart from ones
        // that call it.
        request.onPasteDispatched = [this] { ++dispatchedCallbacks; };
        request.onPlannerMetadata = [this](const DiagnosticFields& fields) { metadata = fields; };
        return inject(std::move(request));
    }

    int dispatchedCallbacks = 0;
    DiagnosticFields metadata;
};

class SafariSubstituteTest : public AbortedPlanRoutesTest {
protected:
    // A member initialiser builds the cold Safari page before SetUp runs, so SetUp can point the
    // substitute resolution at its composer.
    SafariColdPage page = coldSafariPage(desktop);

    void SetUp() override {
        AbortedPlanRoutesTest::SetUp();
        // Both flags must be on for the aborted plan to hand the web area's paste to the
        // substitute composer.
        setFlag("safariColdContainerAbortEnabled", true);
        setFlag("safariColdInjectSubstituteEnabled", true);
        SafariColdInjectResolution resolution;
        resolution.element = desktop.accessibility().element(page.composer);
        // The substitute is injected directly as a resolution, so these tests need no real probe.
        injectRescues.safariSubstitute = resolution;
    }
};

TEST_F(SafariSubstituteTest, FocusedSubstituteIsPastedIntoUnderItsOwnIdentity) {
    const auto result = deliver(targetOf(page.app, page.webArea));

    // Although the plan aborted, the paste still reports clipboardPaste, because it went to the
    // substitute.
    EXPECT_EQ(result.method, TextInjectionMethod::clipboardPaste) << result.debugDescription;
    EXPECT_EQ(result.outcome, TextInjectionOutcome::injected);
    EXPECT_EQ(result.captureDiag->at("cap_force_abort_focus"), "took");
    EXPECT_EQ(page.composer.value(), "Ответ готов");
    // The sidebar staying empty shows that only the substitute received the text.
    EXPECT_EQ(page.sidebar.value(), "");
    // The callback stays at zero even though the ledger below records a dispatched Cmd-V.
    EXPECT_EQ(dispatchedCallbacks, 0);
    EXPECT_TRUE(result.latencyLedger->contains("cmd_v_dispatched_uptime_ms"));
    // The aborted plan predicts nothing, so the shadow work is recorded under the substitute's identity as a skip.
    const auto identity = service->shadow().targetIdentity(targetOf(page.app, page.composer));
    ASSERT_TRUE(identity);
    const auto outcome = service->shadow().store().writeOutcome(*identity, time.wallNow());
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->starts_with("skip_")) << *outcome;
    // The container, the web area, gets no outcome; only the substitute's identity has one.
    const auto container = service->shadow().targetIdentity(targetOf(page.app, page.webArea));
    EXPECT_FALSE(service->shadow().store().writeOutcome(*container, time.wallNow()));
    // The other application's clipboard text is back after the paste.
    EXPECT_EQ(desktop.pasteboard().contentsString(), "user's clipboard");
}

TEST_F(SafariSubstituteTest, SubstituteThatIsNotInjectableIsNeverPastedInto) {
    struct Row {
        const char* name;
        std::function<void()> arrange;
        std::string focusTook;
    };
    const std::vector<Row> rows = {
        {"focus refused", [this] { page.composer.setFocusMode(SimFocusMode::ignore); }, "no"},
        {"secure field",
         [this] {
             injectRescues.safariSubstitute->subrole = "AXSecureTextField";
             page.composer.set("AXSubrole", platform::AXValue("AXSecureTextField"));
         },
         "yes"},
        {"role unreadable", [this] { page.composer.failAttribute("AXRole", platform::AXError::cannotComplete); },
         "yes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row breaks the substitute in one way. The reset at the end of the loop restores it
        // before the next row.
        row.arrange();

        const auto result = deliver(targetOf(page.app, page.webArea));

        EXPECT_EQ(result.captureDiag->at("cap_force_abort_focus"), "failed_manual");
        // focus_took records whether the focus move worked before the substitute was judged not
        // injectable.
        EXPECT_EQ(desktop.log().last("safari_cold_substitute skip=not_injectable")->field("focus_took"), row.focusTook);
        EXPECT_NE(result.method, TextInjectionMethod::clipboardPaste);
        // The empty-composer check runs only when focus was refused or a secure subrole was set.
        // The unreadable-role row skips it.
        if (row.focusTook == "no" || injectRescues.safariSubstitute->subrole) {
            // Neither the substitute nor the final fallback's guarded paste types into it.
            EXPECT_EQ(page.composer.value(), "");
        }
        // These resets undo every arrangement, including the subrole on the injected resolution,
        // and give the web area the focus back for the next row.
        page.composer.setFocusMode(SimFocusMode::accept);
        page.composer.unset("AXSubrole");
        injectRescues.safariSubstitute->subrole.reset();
        page.webArea.focus();
    }
}

TEST_F(SafariSubstituteTest, PasteWithoutAResultEndsInTheTerminalStylePasteOrTheHold) {
    for (const bool terminalStyle : {true, false}) {
        SCOPED_TRACE(terminalStyle ? "terminal-style paste" : "hold");
        // The flag chooses whether a failed substitute paste ends in the terminal-style blind
        // paste or in holding the transcript.
        setFlag("terminalElectronChatBlindPasteEnabled", terminalStyle);
        // The web area gets the focus again before each pass, because the previous pass may have
        // moved it.
        page.webArea.focus();
        desktop.pasteboard().refuseWrites(1); // the substitute's clipboard paste cannot write

        const auto result = deliver(targetOf(page.app, page.webArea));

        EXPECT_EQ(result.captureDiag->at("cap_force_abort_focus"), "took");
        if (terminalStyle) {
            EXPECT_EQ(result.method, TextInjectionMethod::terminalElectronChatBlindPaste) << result.debugDescription;
        } else {
            // When held, the message names Safari's bundle and the web area role, and no copy-only
            // manual recovery is offered.
            EXPECT_EQ(result.debugDescription, "Target focus unstable (host=unknown, bundle=com.apple.Safari, "
                                               "role=AXWebArea). Transcript held for manual copy.");
            EXPECT_EQ(result.verificationTrace->at("support_insertion_reason"), "unsafe_target");
            EXPECT_FALSE(result.copyOnlyManualRecovery);
        }
    }
}

// A web-runtime chat whose composer has the focus while the capture holds only its window, which cannot take the focus:
// the target is never ready, so the plan aborts and the blind Electron chat paste is asked.
class ElectronChatDeclineTest : public AbortedPlanRoutesTest {
protected:
    ChatApp coldChat(std::string_view bundle) {
        // The chat is built with a 120 ms delay for the given bundle.
        auto chat = webRuntimeChat(desktop, std::chrono::milliseconds(120), bundle);
        chat.ax.setDark(false);
        // A window that ignores focus keeps the target from ever becoming ready, so the plan
        // aborts.
        chat.window.setFocusMode(SimFocusMode::ignore);
        return chat;
    }

    std::string traced(const TextInjectionResult& result, const std::string& key) {
        return result.verificationTrace && result.verificationTrace->contains(key) ? result.verificationTrace->at(key)
                                                                                   : std::string("<none>");
    }
};

TEST_F(ElectronChatDeclineTest, SafetyDeclinesHoldTheTranscriptWithTheGuardsReason) {
    anchorAtPress = true; // the window change is judged against the press target
    struct Row {
        const char* name;
        std::function<FocusedElementCapture(ChatApp&)> arrange;
        std::string reason;
    };
    const std::vector<Row> rows = {
        {"secure input",
         [this](ChatApp& chat) {
             // Turning on secure event input is enough to make the guard decline with
             // secure_input.
             desktop.keyboard().setSecureEventInput(true);
             return targetOf(chat.app, chat.window);
         },
         "secure_input"},
        {"window changed before activation",
         [this](ChatApp& chat) {
             auto target = targetOf(chat.app, chat.window);
             // Opening another editor after the capture makes the window at activation differ from
             // the press target.
             unregisteredEditor(desktop, true);
             return target;
         },
         "window_unstable"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The first row leaves secure input on, so it is cleared before every row.
        desktop.keyboard().setSecureEventInput(false);
        auto chat = coldChat("com.anthropic.claudefordesktop");
        const auto target = row.arrange(chat);
        // The posted-event count taken before delivery lets commandVTags look only at events
        // posted by this delivery. Empty means no Cmd-V was sent.
        const auto posted = postedEventCount();

        const auto result = deliver(target);

        EXPECT_EQ(result.method, TextInjectionMethod::clipboardReady) << result.debugDescription;
        EXPECT_EQ(result.debugDescription,
                  "Cold Electron chat: blind-paste safety gate declined (" + row.reason + ").");
        EXPECT_EQ(traced(result, "support_insertion_reason"), "unsafe_target");
        EXPECT_EQ(traced(result, "c_guard_result"), row.reason);
        EXPECT_EQ(traced(result, "terminal_blind_eligible"), "<none>");
        EXPECT_TRUE(commandVTags(posted).empty());
        EXPECT_EQ(chat.composer.value(), "");
    }
    // Cleared once more after the loop, so the last row's state cannot reach later code.
    desktop.keyboard().setSecureEventInput(false);
}

TEST_F(ElectronChatDeclineTest, OtherDeclinesFallBackToTheClipboardWithTheirScope) {
    struct Row {
        const char* name;
        std::string bundle;
        std::function<FocusedElementCapture(ChatApp&)> arrange;
        std::string reason;
        std::string scope;
        std::string deadConfirm;
    };
    // In each row the guard declines for a non-safety reason, yet the terminal blind paste still
    // runs. The scope field tells the reasons apart.
    const std::vector<Row> rows = {
        {"host the blind route does not serve", "com.tinyspeck.slackmacgap",
         [this](ChatApp& chat) { return targetOf(chat.app, chat.window); }, "bundle_excluded", "bundle_excluded",
         "<none>"},
        {"both switches off", "com.anthropic.claudefordesktop",
         [this](ChatApp& chat) {
             setFlag("electronChatForceSyntheticPasteEnabled", false);
             setFlag("deadElectronChatBlindPasteEnabled", false);
             return targetOf(chat.app, chat.window);
         },
         "flag_off", "flag_off", "<none>"},
        {"no role, tree alive", "com.anthropic.claudefordesktop",
         [this](ChatApp& chat) {
             auto target = targetOf(chat.app, chat.window);
             target.role.reset();
             return target;
         },
         "dead_arm_tree_alive", "dead_arm_tree_alive", "alive"},
        {"window identity unavailable", "com.anthropic.claudefordesktop",
         [](ChatApp& chat) {
             // Failing the focused window attribute makes the window identity unreadable from the
             // start.
             chat.ax.root().failAttribute("AXFocusedWindow", platform::AXError::cannotComplete);
             // An empty capture has process identifier 0, so the loop keeps the default window
             // target.
             return FocusedElementCapture{};
         },
         "window_unstable", "window_identity_unavailable", "<none>"},
        {"window lost before dispatch", "com.anthropic.claudefordesktop",
         [this](ChatApp& chat) {
             // The window reads at the press-time snapshot; by the dispatch it no longer does.
             desktop.pasteboard().afterOwnCall("items", 1, [&chat] {
                 chat.ax.root().failAttribute("AXFocusedWindow", platform::AXError::cannotComplete);
             });
             return targetOf(chat.app, chat.window);
         },
         "dispatch_no_live_window", "dispatch_window_identity_unavailable", "<none>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both switches are turned back on every iteration, because the flag-off row leaves them
        // off.
        setFlag("electronChatForceSyntheticPasteEnabled", true);
        setFlag("deadElectronChatBlindPasteEnabled", true);
        auto chat = coldChat(row.bundle);
        auto target = targetOf(chat.app, chat.window);
        // Only an arranged capture with a real process replaces the default target.
        if (auto arranged = row.arrange(chat); arranged.processIdentifier != 0) {
            target = arranged;
        }
        // Reset per row, so each row's check that the callback stayed at zero counts only its own
        // delivery.
        dispatchedCallbacks = 0;
        const auto posted = postedEventCount();

        const auto result = deliver(target);

        EXPECT_EQ(traced(result, "c_guard_result"), row.reason) << result.debugDescription;
        EXPECT_EQ(traced(result, "terminal_blind_eligible"), "yes");
        EXPECT_EQ(traced(result, "terminal_blind_scope_reason"), row.scope);
        EXPECT_EQ(traced(result, "dead_confirm"), row.deadConfirm);
        EXPECT_EQ(result.method, TextInjectionMethod::terminalElectronChatBlindPaste);
        // Exactly one Cmd-V is posted, and it carries the synthetic event tag.
        EXPECT_EQ(commandVTags(posted), std::vector<std::optional<std::int64_t>>{kSyntheticEventTag});
        EXPECT_EQ(chat.composer.value(), "Ответ готов");
        EXPECT_EQ(dispatchedCallbacks, 0);
        EXPECT_TRUE(result.latencyLedger->contains("cmd_v_dispatched_uptime_ms"));
        // The metadata shows that the plan that led here was the abort without clipboard.
        EXPECT_EQ(metadata.at("plan_operation"), "abortNoClipboard");
    }
}

} // namespace
} // namespace orvane
