// The clipboard route's rows that its own tests run on scripted rescues, once more with the production rescues: the
// observed paste into a web-runtime chat found from its window, the enforce policy refusing a composer it cannot stand
// behind (off both displays, or with no window to freeze), the wedged tree, the direct probe of a captured text area
// with the focus drifting away during the reads, and the legacy rescue that either moves the focus or leaves a
// non-editable target to the user's own paste. Every lowered messaging time-out is back at 1.0 s afterwards.

#include "RescueServicesPipelineSupport.h"
#include "orvane/injection/pipeline/TextInjectionServiceDefaults.h"
#include "orvane/injection/routes/ClipboardPasteRoute.h"
#include "orvane/injection/routes/SyntheticEventTag.h"
#include "orvane/injection/targeting/InjectionFlags.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using platform::PasteboardItem;

// Bundle identifier the fixture's chat is built with, shared by every test in this file.
constexpr std::string_view kRouteRescueChat = "com.anthropic.claudefordesktop";

// Every test starts with the accessibility permission granted, the user's own item on the
// pasteboard and a chat whose tree answers. It pastes through the real clipboard route, wired to
// the production rescues.
class ClipboardRouteWithRescueServicesTest : public testsupport::RescueServicesPipelineBase {
protected:
    // The user's pasteboard item. Tests compare the pasteboard with it to show that a refused or
    // held paste left it in place.
    PasteboardItem users = PasteboardItem::text("the user's copy");
    fixtures::ChatApp chat = fixtures::webRuntimeChat(desktop, 120ms, kRouteRescueChat);
    // Landing box handed to landing requests. Tests read its policy, dispatch flag and traced
    // values after the paste, and the enforce test swaps in a fresh one for each case.
    std::shared_ptr<ElectronLandingBox> box = std::make_shared<ElectronLandingBox>();
    // Names of the shadow callbacks, in the order the route called them.
    std::vector<std::string> shadowCalls;

    void SetUp() override {
        desktop.permissions().setAccessibilityTrusted(true);
        // Written as if by another application, so the pasteboard holds a foreign item before each
        // paste.
        desktop.pasteboard().writeFromOtherApplication({users});
        // Keeps the chat's tree answering so the rescues can reach its composer; the wedged-tree
        // test disables the whole interface instead.
        chat.ax.setDark(false);
    }

    // Builds a plain request: the text, the target and a before-snapshot read from the target
    // element, with the rendered text also used as the terminal text. The callbacks only record
    // their names, and the token, resolution-stage and capture-diagnostic boxes are fresh for
    // tests to read afterwards. Surface, landing box and electronOrChromium are left to the
    // caller.
    ClipboardPasteRequest requestFor(const FocusedElementCapture& target, std::string text) {
        ClipboardPasteRequest request;
        request.renderedText = std::move(text);
        request.target = target;
        request.before = AccessibilityTextSnapshot::read({ax, time}, target.element);
        request.terminalText = request.renderedText;
        request.commitShadow = [this] { shadowCalls.emplace_back("commit"); };
        request.invalidateShadow = [this] { shadowCalls.emplace_back("invalidate"); };
        request.invalidateSecondShadow = [this] { shadowCalls.emplace_back("invalidate_second"); };
        request.token = std::make_shared<InjectionCancellationToken>();
        request.resolutionStage = std::make_shared<InjectionRunBoxes::ResolutionStage>();
        request.captureDiag = std::make_shared<InjectionRunBoxes::CaptureDiag>();
        return request;
    }
    // The chat's window as the press saw it (its tree was still asleep), for a paste under the landing policy.
    ClipboardPasteRequest landingRequest(platform::sim::SimAXNode& element, std::string text = "hello") {
        auto request = requestFor(targetOf(chat.app, element), std::move(text));
        request.surface = HostSurface::electronChatComposer;
        request.electronOrChromium = true;
        request.landingBox = box;
        return request;
    }
    // Spawns the route on the simulated main executor and runs the clock until it finishes. The
    // route's result is optional, so each test asserts it is present before reading it.
    std::optional<TextInjectionResult> paste(ClipboardPasteRequest request) {
        auto handle = concurrency::spawn(
            time.main(), pasteViaClipboard({DeliveryContext::from(ports, defaults), delivery, rescues, *service},
                                           std::move(request)));
        testsupport::runUntilDone(time, handle);
        EXPECT_TRUE(handle.isDone());
        return handle.get();
    }
    // The value recorded under key in the landing box, or "<absent>" when the key was never
    // written.
    std::string landing(std::string_view key) const { return traced(box->values, key); }
};

// Under the shadow policy with the observer spike on, a paste aimed at the window must walk up to
// the composer, focus it, freeze the window and land after the existing draft with one tagged
// Command-V.
TEST_F(ClipboardRouteWithRescueServicesTest, AnObservedPasteFindsTheComposerFromTheWindowAndWatchesItLand) {
    setFlag(injection_flag_key::electronLandingShadow, true);
    setFlag(injection_flag_key::electronLandingAXObserverSpike, true);
    chat.composer.setValue("draft, ");
    auto request = landingRequest(chat.window);

    const auto result = paste(request);

    ASSERT_TRUE(result);
    EXPECT_EQ(commandVTags(), std::vector<std::optional<std::int64_t>>{kSyntheticEventTag});
    EXPECT_EQ(chat.composer.value(), "draft, hello");
    EXPECT_EQ(box->policy, ElectronPastePolicyState::shadowObserve);
    EXPECT_EQ(landing("elp_mode"), "shadow");
    EXPECT_EQ(landing("elp_rescue"), "found");
    EXPECT_EQ(landing("elp_rescue_strategy"), "walk_up");
    EXPECT_EQ(landing("elp_write"), "performed_ok");
    EXPECT_EQ(landing("elp_candidate_role"), "AXTextArea");
    EXPECT_EQ(landing("elp_candidate_focused_after"), "t");
    EXPECT_EQ(landing("elp_frozen_window"), "ok");
    EXPECT_EQ(landing("elp_would_veto"), "none");
    EXPECT_EQ(landing("elp_obs_timeout_install"), "ok");
    EXPECT_EQ(landing("elp_obs_handles_equal"), "true") << "the composer has the focus: observed once";
    // "draft, " is seven characters long, which is where the 7s in the base-candidate record come
    // from.
    EXPECT_EQ(landing("elp_base_candidate"), "len=7,num=7,range=7:0");
    EXPECT_EQ(landing("elp_obs"), "ran");
    EXPECT_EQ(landing("elp_obs_candidate_contains"), "0") << "the text showed at the first tick";
    EXPECT_EQ(landing("elp_obs_ticks"), "1");
    // The resolution stage records the host focus rescue, because the composer was reached from
    // the window and not targeted directly.
    EXPECT_EQ(request.resolutionStage->value, TextInjectionResolutionStage::hostFocusRescue);
    EXPECT_TRUE(box->pasteDispatched);
    EXPECT_TRUE(rescues.landingObserver().hasArmedSpike());
    const auto& diag = request.captureDiag->values;
    // Captured as its window, the tree counts as cold however much of it answered.
    EXPECT_EQ(traced(diag, "ax_health_class"), "trigger_role");
    EXPECT_EQ(traced(diag, "axgeo_path"), "dfs");
    EXPECT_EQ(traced(diag, "axgeo_n_writable"), "1");
    EXPECT_TRUE(ax.unrestored().empty());
}

// Under the enforce policy each case must end clipboardReady with its own message and veto key.
// The user's item must be back on the pasteboard, only the invalidate callback may have run, no
// keystroke may be posted, the composer must stay empty and nothing may be dispatched.
TEST_F(ClipboardRouteWithRescueServicesTest, TheEnforcePolicyStopsAPasteItCannotStandBehind) {
    setFlag(injection_flag_key::electronFailOpenEnforce, true);
    // Two displays side by side, 1440x900 at the origin and 1920x1080 from x=1440. Together they
    // span x 0 to 3360 and y 0 to 1080, so a composer at (5000, 3000) lies outside both.
    desktop.screens().setScreens({platform::sim::SimScreens::standardScreen(1440, 900),
                                  platform::sim::SimScreens::standardScreen(1920, 1080, {1440, 0})});
    struct Case {
        std::string name;
        std::function<FocusedElementCapture()> arrange;
        std::string message;
        std::string key;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"the composer lies beyond both displays",
         [this] {
             chat.composer.setFrame({{5000, 3000}, {740, 60}});
             return targetOf(chat.app, chat.window);
         },
         "Electron landing enforce: rescue candidate is not the composer (geometry_offscreen) — paste manually into "
         "the message box.",
         "elp_enforce_veto", "geometry_offscreen"},
        {"no window to freeze: the search began at the application, which has no focused window",
         [this] {
             // Back on screen, so geometry does not stop this case. Clearing the focused window
             // and retargeting the application element leaves the pre-dispatch guard no window to
             // freeze.
             chat.composer.setFrame({{340, 780}, {740, 60}});
             chat.ax.setFocusedWindow(nullptr);
             auto target = targetOf(chat.app, chat.window);
             target.element = desktop.accessibility().applicationElement(chat.app.pid);
             target.role = "AXApplication";
             return target;
         },
         "Electron landing enforce: pre-dispatch TOCTOU guard failed (no_frozen_window).", "elp_enforce_toctou",
         "no_frozen_window"},
    };
    // Each case gets a fresh landing box, an empty callback record and call log, and the user's
    // item written again, so no case sees the previous one's state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box = std::make_shared<ElectronLandingBox>();
        shadowCalls.clear();
        desktop.pasteboard().writeFromOtherApplication({users});
        desktop.callLog().clear();
        auto request = requestFor(c.arrange(), "hello");
        request.surface = HostSurface::electronChatComposer;
        request.electronOrChromium = true;
        request.landingBox = box;

        const auto result = paste(request);

        ASSERT_TRUE(result);
        EXPECT_EQ(result->outcome, TextInjectionOutcome::clipboardReady);
        EXPECT_EQ(result->debugDescription, c.message);
        EXPECT_EQ(landing("elp_mode"), "enforce");
        EXPECT_EQ(landing(c.key), c.value);
        EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});
        EXPECT_EQ(shadowCalls, std::vector<std::string>{"invalidate"});
        EXPECT_EQ(desktop.callLog().count("keyboard.post"), 0u);
        EXPECT_EQ(chat.composer.value(), "");
        EXPECT_FALSE(box->pasteDispatched);
        EXPECT_TRUE(ax.unrestored().empty());
    }
    // One skipped focus write in total across the two cases, and the message ties it to the
    // off-display case.
    EXPECT_EQ(desktop.log().withMessage("Focus rescue write skipped").size(), 1u)
        << "the composer beyond both displays was not focused";
}

// With the interface disabled the rescue finds no writable node and the tree is classed ax_dead.
// The route falls back to the manual-paste status, posting no keystroke and leaving the text on
// the pasteboard.
TEST_F(ClipboardRouteWithRescueServicesTest, AWedgedTreeIsReportedDeadAndTheWindowGetsNoPaste) {
    setFlag(injection_flag_key::electronLandingShadow, true);
    desktop.accessibility().setApiDisabled(true);
    auto request = landingRequest(chat.window);

    const auto result = paste(request);

    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, TextInjectionOutcome::clipboardReady);
    EXPECT_EQ(result->statusDescription, "Click into the text field, then ⌘V to paste.");
    EXPECT_EQ(landing("elp_rescue"), "no_writable_found");
    const auto& diag = request.captureDiag->values;
    EXPECT_EQ(traced(diag, "ax_health_class"), "ax_dead");
    EXPECT_EQ(traced(diag, "axgeo_visited"), "2") << "the application and its window, both unreadable";
    EXPECT_EQ(desktop.callLog().count("keyboard.post"), 0u);
    EXPECT_EQ(desktop.pasteboard().contentsString(), "hello") << "left for the user's own paste";
}

TEST_F(ClipboardRouteWithRescueServicesTest, ACapturedTextAreaIsProbedDirectlyAndAFocusDriftStopsThePaste) {
    setFlag(injection_flag_key::electronLandingShadow, true);
    // A text-area capture takes the direct-probe path. The assertions below show its on-screen,
    // placeholder and negative checks all ran before the drift check aborted.
    setFlag("electronLandingDirectComposerProbeEnabled", true);
    auto request = landingRequest(chat.composer);
    // Another application comes forward while the probe reads the composer's placeholder.
    ax.beforeRead = [this](std::string_view attribute) {
        if (attribute == "AXPlaceholderValue") {
            ax.beforeRead = nullptr;
            desktop.launchFrontmost({.bundleIdentifier = std::string("com.apple.Notes"), .name = "Notes"});
        }
    };

    const auto result = paste(request);

    ASSERT_TRUE(result);
    EXPECT_EQ(landing("elp_rescue"), "captured_role_text");
    EXPECT_EQ(landing("elp_direct_probe"), "ran");
    EXPECT_EQ(landing("elp_direct_onscreen"), "onscreen");
    EXPECT_EQ(landing("elp_direct_placeholder"), "yes");
    EXPECT_EQ(landing("elp_direct_neg"), "none");
    EXPECT_EQ(landing("elp_predispatch_drift"), "aborted");
    EXPECT_EQ(result->debugDescription, "electron_landing_predispatch_drift: the target app lost frontmost during the "
                                        "shadow-measurement reads.");
    EXPECT_EQ(traced(request.captureDiag->values, "ax_health_class"), "<absent>") << "the tree was never walked";
    EXPECT_EQ(desktop.pasteboard().contents(), std::vector{users});
    EXPECT_EQ(desktop.callLog().count("keyboard.post"), 0u);
    EXPECT_TRUE(ax.unrestored().empty());
}

TEST_F(ClipboardRouteWithRescueServicesTest, TheLegacyRescueMovesTheFocusOrLeavesANonEditableTargetToTheUser) {
    // A browser the rescue does not serve: its group is no text field, so no Command-V is sent to it.
    auto page = fixtures::browserPageField(desktop);
    // The web area's parent group is targeted directly with no landing box. The legacy path
    // refuses it without walking the tree, so no health class is recorded.
    auto group = requestFor(targetOf(page.app, *page.webArea.parent()), "text");
    group.electronOrChromium = true;
    desktop.callLog().clear();
    const auto left = paste(group);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->outcome, TextInjectionOutcome::clipboardReady);
    EXPECT_EQ(left->statusDescription, "Click into the text field, then ⌘V to paste.");
    EXPECT_EQ(desktop.callLog().count("keyboard.post"), 0u);
    EXPECT_EQ(traced(group.captureDiag->values, "ax_health_class"), "<absent>");

    // The chat's window under the legacy policy: the composer is found, focused, and takes the paste.
    desktop.workspace().bringToFront(chat.app.pid);
    // The user's item is written again, because the browser run above left the text on the
    // pasteboard.
    desktop.pasteboard().writeFromOtherApplication({users});
    chat.window.focus();
    // No landing flag is set in this test, so the box records the legacy policy with no values.
    // The Cyrillic text must arrive in the composer unchanged.
    auto window = landingRequest(chat.window, "привет");
    const auto pasted = paste(window);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->method, TextInjectionMethod::clipboardPaste);
    EXPECT_EQ(box->policy, ElectronPastePolicyState::legacy);
    EXPECT_TRUE(box->values.empty());
    EXPECT_EQ(window.resolutionStage->value, TextInjectionResolutionStage::hostFocusRescue);
    EXPECT_EQ(chat.composer.value(), "привет");
    EXPECT_EQ(commandVTags(), std::vector<std::optional<std::int64_t>>{std::nullopt}) << "a legacy paste is untagged";
    EXPECT_EQ(desktop.log().last("Focus rescue: focused composer")->field("strategy"), "walk_up");
    EXPECT_EQ(traced(window.captureDiag->values, "ax_health_class"), "trigger_role");
    EXPECT_TRUE(ax.unrestored().empty());
}

// A pipeline that hands the delivery to the real clipboard route, as the plain branch does for a web-runtime chat, and
// optionally still ends in the manual-paste recovery after the route's paste went out: the fault the landing
// invariant is there to catch.
// Safari reports its page's web area as the focus while the paste lands in a text area inside it: the read-back of
// the web area fails, and only with the browser re-probe switched on do the page's fields, listed before the paste,
// show where the text went.
TEST_F(ClipboardRouteWithRescueServicesTest, TheBrowserReprobeFindsThePasteInAFieldOfTheReportedWebArea) {
    // Each pass builds a new page and switches its trailing-newline artefact off. The field must
    // hold exactly hello in both passes, but verification passes only when the re-probe flag lets
    // it find the growth in the text area under the reported web area.
    for (const bool reprobe : {false, true}) {
        SCOPED_TRACE(reprobe ? "re-probe on" : "re-probe off");
        setFlag("browserVerifyReprobeEnabled", reprobe);
        auto page = fixtures::browserPageField(desktop, "com.apple.Safari");
        page.field.text()->trailingNewlineArtefact = false;
        const auto result = paste(requestFor(targetOf(page.app, page.webArea), "hello"));

        ASSERT_TRUE(result);
        EXPECT_EQ(page.field.value(), "hello");
        if (reprobe) {
            EXPECT_EQ(result->outcome, TextInjectionOutcome::injected) << result->debugDescription;
            EXPECT_EQ(result->deliveryVerification, TextDeliveryVerification::verified);
            EXPECT_EQ(traced(result->verificationTrace, "verify_reason"), "growth_reprobed");
            EXPECT_EQ(traced(result->verificationTrace, "verify_reprobed"), "true");
            EXPECT_EQ(traced(result->verificationTrace, "verify_reprobe_node_role"), "AXTextArea");
            EXPECT_EQ(traced(result->verificationTrace, "verify_node_role"), "AXWebArea");
        } else {
            EXPECT_NE(result->outcome, TextInjectionOutcome::injected) << result->debugDescription;
            EXPECT_EQ(traced(result->verificationTrace, "verify_reprobed"), "<absent>");
        }
        time.advance(1s);
    }
}

// Sends every request straight to the real clipboard route as a web-runtime chat composer, with
// the service's run boxes wired into the paste request. When holdAfterThePaste is set, or the
// route returns nothing, it ends in a manual hold even if the route's paste already went out.
class ClipboardRouteOnlyPipeline final : public InjectionPipeline {
public:
    ClipboardRouteOnlyPipeline(const InjectionPorts& ports, const ChannelDefaults& defaults,
                               TextDeliveryServices& delivery, InjectTimeRescues& rescues)
        : context_(DeliveryContext::from(ports, defaults)), delivery_(delivery), rescues_(rescues) {}

    // Left public so a test can switch the hold on between deliveries.
    bool holdAfterThePaste = false;

    concurrency::Task<TextInjectionResult> runInjectionPipeline(const InjectionRequest& request,
                                                                InjectionRunBoxes boxes) override {
        // The route gets this pipeline's context, delivery services and rescues, along with the
        // service carried in the run boxes.
        const DeliveryRouteEnvironment environment{context_, delivery_, rescues_, *boxes.service};
        ClipboardPasteRequest paste;
        paste.renderedText = request.text;
        paste.target = *request.target;
        paste.before = AccessibilityTextSnapshot::read(context_.readContext(), paste.target.element);
        paste.terminalText = request.text;
        paste.surface = HostSurface::electronChatComposer;
        paste.electronOrChromium = true;
        paste.resolutionStage = boxes.resolutionStage;
        paste.captureDiag = boxes.captureDiag;
        paste.landingBox = boxes.electronLanding;
        paste.ledger = boxes.ledger;
        paste.token = request.cancellationToken;
        auto result = co_await pasteViaClipboard(environment, std::move(paste));
        // A missing route result is also turned into a hold, so this coroutine always returns a
        // result.
        if (holdAfterThePaste || !result) {
            co_return environment.hold(request.text, "Held after the paste.", ManualHoldReason::unknown);
        }
        co_return std::move(*result);
    }
    // A no-op: this pipeline never arms the repaste monitor.
    void armBlindPasteRepasteMonitor(std::string_view, std::string_view, std::string_view) override {}

private:
    DeliveryContext context_;
    TextDeliveryServices& delivery_;
    InjectTimeRescues& rescues_;
};

// Adds a second service whose pipeline is the route-only one. It shares ports, defaults, rescues
// and delivery with the base's production service, so both see the same flags and desktop.
class ElectronLandingInvariantTest : public ClipboardRouteWithRescueServicesTest {
protected:
    ClipboardRouteOnlyPipeline routeOnly{ports, defaults, delivery, rescues};
    std::shared_ptr<TextInjectionService> routeService = std::make_shared<TextInjectionService>(
        ports, TextInjectionService::Collaborators{defaults, rescues, routeOnly, delivery, {}, {}},
        makeDefaultFocusedElementIdentifierReader(ax, time), makeDefaultBrowserMenuOwnerProofValidator(rescues));

    // Injects through the route-only service at the chat's window and runs the clock until the
    // task is done.
    TextInjectionResult deliverThroughTheRoute(std::string text) {
        auto request = RescueServicesPipelineBase::requestFor(std::move(text), targetOf(chat.app, chat.window));
        auto handle = concurrency::spawn(time.main(), routeService->inject(std::move(request)));
        testsupport::runUntilDone(time, handle);
        EXPECT_TRUE(handle.isDone());
        return handle.get();
    }
};

// With all three landing flags on the policy is enforce. The test runs production, then route-only
// with a forced hold, then production again, checking the fault count and the Command-V tags after
// each step.
TEST_F(ElectronLandingInvariantTest, ARecoveryAfterADispatchedPasteSwitchesTheLandingPolicyOff) {
    for (const auto key : {injection_flag_key::electronLandingShadow, injection_flag_key::electronLandingAB,
                           injection_flag_key::electronFailOpenEnforce}) {
        setFlag(key, true);
    }
    // Counts fault lines carrying the invariant's exact message. It must be 0 after the clean
    // paste and 1 at the end.
    const auto faultLines = [this] {
        return desktop.log()
            .withMessage("elp_invariant_violation recovery UI after a dispatched \u2318V inside the electron-landing "
                         "policy scope \u2014 disabling landing policy flags")
            .size();
    };

    // The production pipeline under the enforce policy: a tagged paste, measured and recorded, no recovery.
    const auto enforced = inject(RescueServicesPipelineBase::requestFor("Hello.", targetOf(chat.app, chat.window)));
    EXPECT_EQ(enforced.method, TextInjectionMethod::clipboardPaste) << enforced.debugDescription;
    EXPECT_EQ(chat.composer.value(), "Hello.");
    EXPECT_EQ(traced(enforced.electronLanding, "elp_mode"), "enforce");
    EXPECT_EQ(traced(enforced.electronLanding, "elp_dispatched"), "true");
    EXPECT_EQ(traced(enforced.electronLanding, "elp_recovery_visible"), "false");
    EXPECT_EQ(traced(enforced.electronLanding, "elp_invariant_violation"), "<absent>");
    EXPECT_EQ(commandVTags(), std::vector<std::optional<std::int64_t>>{kSyntheticEventTag});
    EXPECT_EQ(faultLines(), 0u);

    // The same route, and still the manual-paste recovery after its paste went out.
    routeOnly.holdAfterThePaste = true;
    desktop.pasteboard().writeFromOtherApplication({users});
    const auto broken = deliverThroughTheRoute(" more");
    EXPECT_EQ(broken.outcome, TextInjectionOutcome::clipboardReady);
    // Tags accumulate across the test: the route's dispatched paste adds a second tagged Command-V
    // before the hold.
    EXPECT_EQ(commandVTags(), (std::vector<std::optional<std::int64_t>>{kSyntheticEventTag, kSyntheticEventTag}));
    EXPECT_EQ(traced(broken.electronLanding, "elp_mode"), "enforce");
    EXPECT_EQ(traced(broken.electronLanding, "elp_enforce_toctou"), "pass");
    EXPECT_EQ(traced(broken.electronLanding, "elp_dispatched"), "true");
    EXPECT_EQ(traced(broken.electronLanding, "elp_recovery_visible"), "true");
    EXPECT_EQ(traced(broken.electronLanding, "elp_invariant_violation"), "true");
    const auto fault = desktop.log().last("elp_invariant_violation recovery UI after a dispatched \u2318V inside the "
                                          "electron-landing policy scope \u2014 disabling landing policy flags");
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->level, platform::LogLevel::fault);
    EXPECT_EQ(fault->field("mode"), "enforce");
    // The fault turns each landing flag off in the shared defaults, which is what puts the next
    // paste under the legacy policy.
    for (const auto key : {injection_flag_key::electronLandingShadow, injection_flag_key::electronLandingAB,
                           injection_flag_key::electronFailOpenEnforce}) {
        EXPECT_EQ(defaults.boolValue(key), false) << key;
    }

    // The next paste, through the production pipeline, runs under the legacy policy: untagged, nothing recorded.
    desktop.pasteboard().writeFromOtherApplication({users});
    const auto next = inject(RescueServicesPipelineBase::requestFor("Again.", targetOf(chat.app, chat.window)));
    EXPECT_EQ(next.method, TextInjectionMethod::clipboardPaste) << next.debugDescription;
    EXPECT_FALSE(next.electronLanding);
    // The third Command-V is untagged, which matches the legacy policy.
    EXPECT_EQ(commandVTags(),
              (std::vector<std::optional<std::int64_t>>{kSyntheticEventTag, kSyntheticEventTag, std::nullopt}));
    EXPECT_EQ(faultLines(), 1u);
    EXPECT_TRUE(ax.unrestored().empty());
}

} // namespace
} // namespace orvane
