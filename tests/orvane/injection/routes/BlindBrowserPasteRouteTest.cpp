/*
 * Tests the blind paste route used when a browser's accessibility tree cannot confirm the target:
 * it writes the transcript to the clipboard, posts one tagged Command-V and reports the delivery
 * as dispatched but unverified. decisionFor builds the press-time snapshot that the dispatch guard
 * compares against the live page, and paste runs the route with the shared token on the simulated
 * desktop. The guard checks its dangers in a fixed order, and the first one names the abort. The
 * tested aborts report clipboardReady without pasting. Diagnostics come through the result's
 * trace, an optional sink and the latency ledger.
 */
#include "orvane/injection/routes/BlindBrowserPasteRoute.h"
#include "DeliveryTestSupport.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/SyntheticEventTag.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"
#include "orvane/injection/targeting/InjectionShadow.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using platform::PasteboardItem;

class BlindBrowserPasteRouteTest : public testsupport::DeliveryTestBase {
protected:
    std::shared_ptr<InjectionCancellationToken> token = std::make_shared<InjectionCancellationToken>();

    void SetUp() override {
        // Seeds a clipboard owned by another application, so each test can see what the route
        // leaves behind.
        desktop.pasteboard().writeTextFromOtherApplication("the user's copy");
        // Titles proven unless a row says otherwise.
        injectRescues.titleDrift = std::optional<std::string>();
    }
    BrowserBlindPasteDecision decisionFor(const fixtures::BrowserPage& page,
                                          BrowserBlindPasteMode mode = BrowserBlindPasteMode::darkTreeFallback,
                                          std::string origin = "unproven") {
        // A press on the page's window with matching titles, a stable window and the application
        // frontmost, so each guard case changes one thing at a time.
        PressTimeSnapshot press;
        press.pid = page.app.pid;
        press.bundleID = page.app.bundleIdentifier;
        press.pressRole = "AXWindow";
        press.windowElement = desktop.accessibility().element(page.window);
        press.windowTitle = "Inbox";
        press.pressWindowTitle = "Inbox";
        press.forcedPasteWindowStable = true;
        press.isFrontmostAtPress = true;
        press.browserReprobeVerdict = BrowserReprobeVerdict::exhausted({});
        return {press, std::move(origin), mode};
    }
    TextInjectionResult paste(const BrowserBlindPasteDecision& decision, BlindBrowserPasteContext extra = {}) {
        return run(blindBrowserPaste(environment(), "привет", decision, std::move(extra), token, nullptr));
    }
    // Reports "<absent>" for a missing key so that a failed expectation prints a readable value
    // instead of dereferencing the end iterator.
    static std::string traced(const TextInjectionResult& result, std::string_view key) {
        const auto found = result.verificationTrace->find(key);
        return found == result.verificationTrace->end() ? std::string("<absent>") : found->second;
    }
};

TEST_F(BlindBrowserPasteRouteTest, PastesIntoADarkPageAndLeavesTheTranscriptOnTheClipboard) {
    auto page = fixtures::darkBrowserPage(desktop);
    auto& store = service->shadow().store();
    // Stores a shadow entry for the page's process first so the test can show that the route
    // removes it.
    ASSERT_TRUE(store.store({{"com.google.Chrome", page.app.pid, "node-1"}, time.wallNow(), "old"}));
    const auto ledger = std::make_shared<InjectionLatencyLedger>(time, currentUptimeMillis(time));
    DiagnosticFields record;
    // This flag makes transport_gate_mode read "shadow"; the cold-tab test leaves it unset and
    // sees "off".
    setFlag("transportSafetyGateShadowEnabled", true);
    const auto result =
        run(blindBrowserPaste(environment(), "привет", decisionFor(page),
                              {.rescueDetail = "exhausted",
                               .diagnosticsSink = [&](const DiagnosticFields& fields) { record = fields; },
                               .warmthAtPress = "cold",
                               .warmStimulusOutcome = "none",
                               .warmStimulusReadsCompleted = 3},
                              token, ledger));
    // Runs the remaining scheduled work so the ledger steps and the monitor state are settled
    // before the checks.
    time.runUntilIdle();
    EXPECT_EQ(result.method, TextInjectionMethod::blindBrowserPaste);
    EXPECT_EQ(result.outcome, TextInjectionOutcome::dispatchedUnverified);
    EXPECT_FALSE(result.deliveryVerificationWasExplicit);
    EXPECT_EQ(result.statusDescription, "Текст вставлен. Если не туда — он ещё в буфере, нажми ⌘V в нужном месте.");
    EXPECT_EQ(result.debugDescription, "Cold-browser blind ⌘V dispatched (unverifiable dark tree) origin=unproven.");
    EXPECT_EQ(result.verificationTrace, (DiagnosticFields{{"inject_blind_decision", "fired"},
                                                          {"blind_mode", "dark_tree_fallback"},
                                                          {"inject_b1_verdict", "exhausted_dark"},
                                                          {"inject_origin", "unproven"}}));
    EXPECT_EQ(page.field.value(), "привет");
    // The transcript stays on the clipboard in place of the user's earlier copy.
    EXPECT_EQ(desktop.pasteboard().contentsString(), "привет");
    // Exactly one key-down is posted: V carrying the synthetic-event tag.
    EXPECT_EQ(postedKeyDowns(), (std::vector<std::pair<std::uint16_t, std::optional<std::int64_t>>>{
                                    {platform::key_code::v, kSyntheticEventTag}}));
    EXPECT_TRUE(delivery.repasteMonitor().isArmed());
    EXPECT_FALSE(store.shadow({"com.google.Chrome", page.app.pid, "node-1"}, time.wallNow()));
    for (const auto* step : {"plan_ready_ms", "clipboard_written_ms", "cmd_v_dispatched_ms", "cleanup_done_ms"}) {
        EXPECT_TRUE(ledger->snapshot()->contains(step)) << step;
    }
    // The sink receives 22 fields, including the rescue detail and the warm-stimulus count passed
    // in the context.
    EXPECT_EQ(record.size(), 22u);
    EXPECT_EQ(record.at("transport_gate_mode"), "shadow");
    EXPECT_EQ(record.at("blind_counterfactual"), "n/a_dark_tree");
    EXPECT_EQ(record.at("b1_rescue_detail"), "exhausted");
    EXPECT_EQ(record.at("warm_stimulus_reads_completed"), "3");
    EXPECT_EQ(record.at("transport_gate_hops"), "-1");
    const auto line = desktop.log().last("blind_browser_paste FIRED");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->field("posted"), "true");
    // chars counts characters, not bytes: "привет" is 6 letters but 12 UTF-8 bytes.
    EXPECT_EQ(line->field("chars"), "6");
}

TEST_F(BlindBrowserPasteRouteTest, TheDispatchGuardNamesTheFirstDangerInItsOrder) {
    struct Case {
        std::string name;
        std::function<fixtures::BrowserPage()> page;
        std::function<void(fixtures::BrowserPage&, BrowserBlindPasteDecision&)> arrange;
        std::string reason;
    };
    const auto dark = [&] { return fixtures::darkBrowserPage(desktop); };
    const auto lit = [&] { return fixtures::browserPageField(desktop); };
    // Rows follow the guard's order, and each row adds one danger to a page built from the dark or
    // lit fixture.
    const std::vector<Case> cases = {
        {"another application in front", dark,
         [&](auto&, auto&) { desktop.launchFrontmost({.bundleIdentifier = "com.apple.Notes", .name = "Notes"}); },
         "frontmost_changed"},
        {"another window", dark,
         [](auto& p, auto&) {
             // Focusing a new window makes the live window differ from the press window.
             p.ax.setFocusedWindow(&p.ax.addWindow("Other", {{0, 0}, {400, 300}}));
         },
         "window_drift"},
        {"no press window", dark, [](auto&, auto& d) { d.pressTime.windowElement.reset(); }, "no_press_window"},
        {"a sheet in front", dark, [](auto& p, auto&) { p.window.overrideAttribute("AXRole", "AXSheet"); },
         "modal_window"},
        {"title unproven", dark, [&](auto&, auto&) { injectRescues.titleDrift.reset(); }, "title_unproven"},
        {"title drift", dark,
         [&](auto&, auto&) { injectRescues.titleDrift = std::optional<std::string>("title_drift"); }, "title_drift"},
        {"another web chat", dark,
         [&](auto&, auto& d) {
             // The origin proven at press differs from the live web chat, even though both hosts
             // are allowlisted.
             d.mode = BrowserBlindPasteMode::coldTabAllowlisted;
             d.origin = "webchatone.com";
             injectRescues.webChatOrigin = "webchattwo.ai";
             injectRescues.allowlistedHosts = {"webchatone.com", "webchattwo.ai"};
         },
         "origin_drift"},
        {"a modal field", lit, [](auto& p, auto&) { p.field.set("AXModal", true); }, "modal_attr"},
        {"a password field", [&] { return fixtures::browserSecureField(desktop); }, [](auto&, auto&) {},
         "secure_field"},
        {"a one-time code field", lit, [](auto& p, auto&) { p.field.setPlaceholder("Enter the verification code"); },
         "secure_field"},
        {"the address bar", [&] { return fixtures::browserAddressBar(desktop); },
         [](auto& p, auto&) { p.field.set("AXRoleDescription", "address and search bar"); }, "omnibox"},
        {"browser chrome", [&] { return fixtures::browserAddressBar(desktop); }, [](auto&, auto&) {},
         "browser_chrome_focus"},
        {"an unreadable ancestry", lit,
         [](auto& p, auto&) { p.field.parent()->failAttribute("AXParent", platform::AXError::cannotComplete); },
         "focus_ancestry_unproven"},
        {"the focus moves during the reads", lit,
         [&](auto& p, auto&) {
             // Each read of the field costs 20ms, so the guard is still reading at 60ms when
             // another field in the same web area takes focus.
             p.field.setCallCost(20ms);
             desktop.at(60ms, [&p] {
                 auto& other = p.webArea.addChild("AXTextArea");
                 other.makeText();
                 other.focus();
             });
         },
         "post_read_focus_drift"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share injectRescues, so its title and origin state are reset before each row.
        injectRescues.titleDrift = std::optional<std::string>();
        injectRescues.webChatOrigin.reset();
        auto page = c.page();
        auto decision = decisionFor(page);
        c.arrange(page, decision);
        EXPECT_EQ(blindBrowserDispatchGuard(environment(), decision), c.reason);
    }
}

TEST_F(BlindBrowserPasteRouteTest, EveryAbortLeavesTheTranscriptOnTheClipboardWithoutAPaste) {
    struct Case {
        std::string name;
        std::function<void(fixtures::BrowserPage&)> arrange;
        std::string decision;
        std::string status;
        std::string debug;
    };
    const std::vector<Case> cases = {
        {"title unproven", [&](auto&) { injectRescues.titleDrift.reset(); }, "guard_failed",
         "Не удалось безопасно вставить — текст в буфере, нажми ⌘V.",
         "Cold-browser blind paste aborted at dispatch guard: title_unproven."},
        {"a terminal surface", [](auto& p) { p.field.set("AXIdentifier", "xterm-host"); }, "guard_failed",
         "Автовставка остановлена — текст в буфере, нажми ⌘V в нужном месте.",
         "Cold-browser blind paste aborted on positive live danger: terminal_surface."},
        {"a copy before the paste",
         [&](auto&) {
             // After the route's first changeCount read, another application writes "newer", so
             // clipboard ownership changes just before Command-V.
             desktop.pasteboard().afterOwnCall("changeCount", 1,
                                               [&] { desktop.pasteboard().writeTextFromOtherApplication("newer"); });
         },
         "clipboard_changed_pre_post", "Вставка отменена — новый буфер оставлен без изменений.",
         "Cold-browser blind paste clipboard ownership changed immediately before Cmd-V; newer clipboard preserved."},
        {"Command-V not posted", [&](auto&) { desktop.keyboard().failPosts(1); }, "post_failed",
         "Не удалось вставить — текст в буфере, нажми ⌘V.", "Cold-browser blind paste: synthetic ⌘V failed to post."},
        {"a prompt takes the keyboard at the keystroke",
         [&](auto&) { desktop.keyboard().failPosts(1, platform::KeyPostFailure::secureInput); }, "secure_input",
         "Не удалось вставить — текст в буфере, нажми ⌘V.", "Cold-browser blind paste: synthetic ⌘V failed to post."},
        {"a refused write", [&](auto&) { desktop.pasteboard().refuseWrites(1); }, "clipboard_write_failed",
         "Не удалось подготовить вставку — попробуй ещё раз.",
         "Cold-browser blind paste: clipboard write failed; no ⌘V sent."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        injectRescues.titleDrift = std::optional<std::string>();
        auto page = fixtures::browserPageField(desktop);
        page.field.text()->trailingNewlineArtefact = false;
        desktop.pasteboard().writeTextFromOtherApplication("the user's copy");
        c.arrange(page);
        // Cleared per row so the keyboard.post count covers only this paste.
        desktop.callLog().clear();
        const auto result = paste(decisionFor(page));
        EXPECT_EQ(result.outcome, TextInjectionOutcome::clipboardReady);
        EXPECT_EQ(traced(result, "inject_blind_decision"), c.decision);
        EXPECT_EQ(result.statusDescription, c.status);
        EXPECT_EQ(result.debugDescription, c.debug);
        // Only the two post failures reach the keyboard; every other abort stops before posting.
        EXPECT_EQ(desktop.callLog().count("keyboard.post") > 0,
                  c.decision == "post_failed" || c.decision == "secure_input");
        time.runUntilIdle();
        // No abort puts any text into the field.
        EXPECT_EQ(page.field.value(), "");
        if (c.decision == "clipboard_changed_pre_post") {
            EXPECT_EQ(desktop.pasteboard().contentsString(), "newer");
        } else if (c.decision != "clipboard_write_failed") {
            EXPECT_EQ(desktop.pasteboard().contentsString(), "привет");
        }
    }
    // After the loop, the last log line shows posted=false and the repaste monitor is not armed.
    EXPECT_EQ(desktop.log().last("blind_browser_paste FIRED")->field("posted"), "false");
    EXPECT_FALSE(delivery.repasteMonitor().isArmed());
}

TEST_F(BlindBrowserPasteRouteTest, EscapeBeforeTheWriteAndTheColdTabMode) {
    auto page = fixtures::darkBrowserPage(desktop);
    // Cancelled before anything runs, the route reports the Escape status and never calls the
    // pasteboard.
    token->isCancelled = true;
    desktop.callLog().clear();
    auto result = paste(decisionFor(page));
    EXPECT_EQ(result.statusDescription, "Dictation canceled with Escape.");
    EXPECT_EQ(pasteboardCalls(), 0u);

    token = std::make_shared<InjectionCancellationToken>();
    // With the live web-chat origin equal to the press origin and allowlisted, the cold-tab mode
    // fires for real.
    injectRescues.webChatOrigin = "webchatone.com";
    injectRescues.allowlistedHosts = {"webchatone.com"};
    DiagnosticFields record;
    result = paste(decisionFor(page, BrowserBlindPasteMode::coldTabAllowlisted, "webchatone.com"),
                   {.diagnosticsSink = [&](const DiagnosticFields& fields) { record = fields; }});
    EXPECT_EQ(result.outcome, TextInjectionOutcome::dispatchedUnverified);
    EXPECT_EQ(traced(result, "blind_mode"), "cold_tab_allowlisted");
    EXPECT_EQ(record.at("blind_counterfactual"), "fired_real");
    // The gate flag is not set in this test, unlike the dark-page test.
    EXPECT_EQ(record.at("transport_gate_mode"), "off");
    EXPECT_EQ(desktop.log().last("blind_browser_paste FIRED")->field("origin"), "webchatone.com");
}

} // namespace
} // namespace orvane
