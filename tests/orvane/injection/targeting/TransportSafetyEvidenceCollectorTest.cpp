/*
 * Tests how the transport safety evidence collector walks from a focused element up its
 * accessibility parents in a browser. It records text shape, role and text clues, the ancestry
 * outcome, a hop count and the elapsed time. TransportSafetyGate turns that evidence into allow,
 * deny, abstain or notApplicable. Reads run under a per-element messaging timeout and an overall
 * deadline, and the shown non-browser bundles are skipped with no accessibility call. Later tests
 * follow the verdict onward: when resolveTransportSafetyVerdict computes one, how the shadow and
 * enforce switches decide whether transportCapability sees it, how reads reach injection metrics,
 * and how TransportSafetyGateRun runs and logs the gate per delivery.
 */
#include "orvane/injection/targeting/TransportSafetyEvidenceCollector.h"

#include "concurrency/Spawn.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "orvane/injection/targeting/InjectionMeasurement.h"
#include "orvane/injection/targeting/TransportSafetyGateRun.h"
#include "platform/sim/SimAXFixtures.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Verdict = TransportSafetyGate::Verdict;
using platform::AXError;
namespace fixtures = platform::sim::fixtures;

class TransportSafetyEvidenceCollectorTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    AXReadContext context{desktop.accessibility(), time};

    // Also fills the application element and the app name, which falls back to "Unknown App". A
    // subrole is set only when the node has a string AXSubrole. The running-application lookup is
    // dereferenced without a check.
    FocusedElementCapture captureOf(const platform::sim::SimAXNode& node) {
        const auto app = desktop.workspace().runningApplication(node.pid());
        FocusedElementCapture capture;
        capture.element = desktop.accessibility().element(node);
        capture.application = desktop.accessibility().applicationElement(node.pid());
        capture.processIdentifier = node.pid();
        capture.bundleIdentifier = app->bundleIdentifier;
        capture.applicationName = app->localizedName.value_or("Unknown App");
        capture.role = node.role();
        if (const auto* subrole = node.attribute("AXSubrole"); subrole && subrole->asString()) {
            capture.subrole = *subrole->asString();
        }
        return capture;
    }

    TransportSafetyEvidenceCollector::Collection collect(const FocusedElementCapture& capture) {
        return TransportSafetyEvidenceCollector::collect(context, capture);
    }

    // Collects and evaluates in one step for cases that need only the verdict.
    Verdict verdictOf(const platform::sim::SimAXNode& node) {
        return TransportSafetyGate::evaluate(collect(captureOf(node)).evidence);
    }
};

TEST_F(TransportSafetyEvidenceCollectorTest, JudgesTheFocusOfSimulatedBrowserPages) {
    auto page = fixtures::browserPageField(desktop);
    const auto collection = collect(captureOf(page.field));
    // A text field inside the web area is allowed.
    EXPECT_EQ(TransportSafetyGate::evaluate(collection.evidence), Verdict::allow());
    EXPECT_TRUE(collection.evidence.focusedIsTextShaped);
    EXPECT_EQ(collection.hops, 2); // a group, then the web area

    const struct {
        const char* name;
        fixtures::BrowserPage (*make)(platform::sim::SimDesktop&, std::string_view);
        Verdict verdict;
    } cases[] = {
        {"omnibox in the toolbar", fixtures::browserAddressBar, Verdict::deny(Verdict::DenyReason::notUnderWebArea)},
        {"password field of the page", fixtures::browserSecureField,
         Verdict::deny(Verdict::DenyReason::secureWebField)},
        {"menu item that took the focus", fixtures::browserMenuItem,
         Verdict::deny(Verdict::DenyReason::notUnderWebArea)},
    };
    // Each case builds a page under a second browser bundle, so the collector covers more than one
    // browser. The address bar and a focused menu item sit outside the web area and are denied for
    // it. A page password field is denied as a secure field.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto other = c.make(desktop, "com.brave.Browser");
        EXPECT_EQ(verdictOf(other.field), c.verdict);
    }
}

TEST_F(TransportSafetyEvidenceCollectorTest, DeniesADarkTreeThatOnlyShowsItsWindow) {
    auto page = fixtures::darkBrowserPage(desktop);
    // Capture of a dark tree ends on the window the browser reports as focused.
    const auto collection = collect(captureOf(page.window));
    // Zero hops and a notUnderWebArea deny: a tree exposing only its window gives no web-area
    // ancestor, and the gate treats that as outside the page, not as inconclusive.
    EXPECT_EQ(TransportSafetyGate::evaluate(collection.evidence), Verdict::deny(Verdict::DenyReason::notUnderWebArea));
    EXPECT_EQ(collection.hops, 0);
}

TEST_F(TransportSafetyEvidenceCollectorTest, AbstainsOnTheWebAreaItselfWhichIsNoTextField) {
    auto page = fixtures::browserPageField(desktop);
    const auto collection = collect(captureOf(page.webArea));
    // Starting on the web area counts as underWebArea at zero hops. The gate still abstains
    // because the element itself is not text-shaped, so ancestry alone never yields allow here.
    EXPECT_EQ(collection.evidence.ancestry, TransportSafetyGate::AncestryOutcome::underWebArea());
    EXPECT_EQ(collection.hops, 0);
    EXPECT_EQ(TransportSafetyGate::evaluate(collection.evidence),
              Verdict::abstain(Verdict::AbstainReason::notTextShaped));
}

TEST_F(TransportSafetyEvidenceCollectorTest, ReadsRoleDescriptionsAndTextsLowerCased) {
    auto page = fixtures::browserPageField(desktop);
    page.field.set("AXRoleDescription", platform::AXValue("Address and Search Bar"));
    // Role descriptions are matched after lower-casing; this one marks browser chrome.
    EXPECT_EQ(verdictOf(page.field), Verdict::deny(Verdict::DenyReason::browserChromeControl));

    page.field.set("AXRoleDescription", platform::AXValue("text entry area"));
    // A Cyrillic title word is read as a password clue and denies as a secure field.
    page.field.set("AXTitle", platform::AXValue("Пароль"));
    EXPECT_EQ(verdictOf(page.field), Verdict::deny(Verdict::DenyReason::secureWebField));

    // The title is removed so the placeholder alone decides. "Enter PIN here" denies, but
    // "Spinning wheel" is allowed although it contains the letters pin, so clues match whole
    // words.
    page.field.unset("AXTitle");
    page.field.setPlaceholder("Enter PIN here");
    EXPECT_EQ(verdictOf(page.field), Verdict::deny(Verdict::DenyReason::secureWebField));

    page.field.setPlaceholder("Spinning wheel");
    EXPECT_EQ(verdictOf(page.field), Verdict::allow());
}

TEST_F(TransportSafetyEvidenceCollectorTest, AbstainsWhenTheParentChainBreaks) {
    const struct {
        AXError error;
        Verdict verdict;
    } cases[] = {
        {AXError::attributeUnsupported, Verdict::abstain(Verdict::AbstainReason::ancestryNilParent)},
        {AXError::noValue, Verdict::abstain(Verdict::AbstainReason::ancestryNilParent)},
        {AXError::failure, Verdict::abstain(Verdict::AbstainReason::ancestryNilParent)},
        {AXError::cannotComplete, Verdict::abstain(Verdict::AbstainReason::ancestryAXError)},
        {AXError::invalidUIElement, Verdict::abstain(Verdict::AbstainReason::ancestryAXError)},
    };
    // A fresh page is built per case because failAttribute stays on the node. The field's parent
    // is reached (one hop), then that parent's AXParent read fails. Unsupported, noValue and
    // generic failure count as a missing parent; cannotComplete and invalidUIElement count as an
    // AX error. Both abstain.
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::axErrorCode(c.error));
        auto page = fixtures::browserPageField(desktop);
        page.field.parent()->failAttribute("AXParent", c.error);
        const auto collection = collect(captureOf(page.field));
        EXPECT_EQ(TransportSafetyGate::evaluate(collection.evidence), c.verdict);
        EXPECT_EQ(collection.hops, 1);
    }
}

TEST_F(TransportSafetyEvidenceCollectorTest, StopsAfterTwentyFiveOrdinaryAncestors) {
    auto page = fixtures::browserPageField(desktop);
    // A deep chain of groups outside the web area.
    auto* parent = &page.window;
    // Thirty groups put the text area far from any web area.
    for (int i = 0; i < 30; ++i) {
        parent = &parent->addChild("AXGroup");
    }
    auto& deep = parent->addChild("AXTextArea");
    // Each call costs 100 µs of virtual time. Eight focused reads plus two per hop over 25 hops is
    // 58 reads, or about 5.8 ms, below the 30 ms budget. So the hop cap ends the walk, and it is
    // still reported with the deadline reason.
    desktop.accessibility().app(page.app.pid).setCallCost(100us);
    const auto collection = collect(captureOf(deep));
    EXPECT_EQ(collection.evidence.ancestry, TransportSafetyGate::AncestryOutcome::inconclusive(
                                                TransportSafetyGate::AncestryOutcome::InconclusiveReason::deadline));
    EXPECT_EQ(collection.hops, 25);
    EXPECT_EQ(TransportSafetyGate::evaluate(collection.evidence),
              Verdict::abstain(Verdict::AbstainReason::ancestryDeadline));
}

TEST_F(TransportSafetyEvidenceCollectorTest, KeepsToItsBudgetWithAHungElementAndRestoresTheTimeout) {
    auto page = fixtures::browserPageField(desktop);
    // A hung field makes every read run to its capped timeout.
    page.field.setHung(true);
    auto capture = captureOf(page.field);
    const auto start = time.continuousNow();
    const auto collection = collect(capture);
    const auto spent = time.continuousNow() - start;

    // Each call is capped at 25 ms: the second read starts before the 30 ms deadline, nothing after it.
    EXPECT_LE(spent, 50ms + 1ms);
    // elapsedMs is the spent virtual time truncated to whole milliseconds.
    EXPECT_EQ(collection.elapsedMs, std::chrono::duration_cast<std::chrono::milliseconds>(spent).count());
    EXPECT_TRUE(collection.evidence.focusedIsTextShaped); // the captured role stands in for the failed read
    EXPECT_EQ(TransportSafetyGate::evaluate(collection.evidence),
              Verdict::abstain(Verdict::AbstainReason::ancestryDeadline));
    // The element's messaging timeout is back at 1.0 s afterwards, so the collector's per-call cap
    // does not carry over to later reads of the same element.
    EXPECT_EQ(capture.element.handle()->messagingTimeout, 1.0f);
}

TEST_F(TransportSafetyEvidenceCollectorTest, AbstainsWhenTheFocusedElementRefusesATimeout) {
    auto page = fixtures::browserPageField(desktop);
    page.field.setRefusesMessagingTimeout(true);
    desktop.callLog().clear();
    // When the element refuses a messaging timeout, the collector abstains with an AX error before
    // any read: zero hops, zero milliseconds and no ax.read.
    const auto collection = collect(captureOf(page.field));
    EXPECT_EQ(TransportSafetyGate::evaluate(collection.evidence),
              Verdict::abstain(Verdict::AbstainReason::ancestryAXError));
    EXPECT_EQ(collection.hops, 0);
    EXPECT_EQ(collection.elapsedMs, 0);
    EXPECT_EQ(desktop.callLog().count("ax.read"), 0u);
}

TEST_F(TransportSafetyEvidenceCollectorTest, AbstainsWithAnExhaustedDeadlineBeforeAnyRead) {
    auto page = fixtures::browserPageField(desktop);
    TransportSafetyEvidenceCollector::Options options;
    // A deadline equal to now is already spent, so the collector abstains on the deadline without
    // reading.
    options.deadline = time.continuousNow();
    desktop.callLog().clear();
    const auto collection = TransportSafetyEvidenceCollector::collect(context, captureOf(page.field), options);
    EXPECT_EQ(TransportSafetyGate::evaluate(collection.evidence),
              Verdict::abstain(Verdict::AbstainReason::ancestryDeadline));
    EXPECT_EQ(desktop.callLog().count("ax.read"), 0u);
}

TEST_F(TransportSafetyEvidenceCollectorTest, LeavesOtherApplicationsAloneWithoutAnyAccessibilityCall) {
    auto chat = fixtures::webRuntimeChat(desktop);
    auto capture = captureOf(chat.composer);
    FocusedElementCapture safari = capture;
    safari.bundleIdentifier = "com.apple.Safari";
    FocusedElementCapture none = capture;
    none.bundleIdentifier.reset();
    desktop.callLog().clear();
    // The chat runtime's bundle, a different bundle identifier and no bundle all give
    // notApplicable with no hops and no time. The empty call log shows the bundle check precedes
    // every accessibility call.
    for (const auto& target : {capture, safari, none}) {
        const auto collection = collect(target);
        EXPECT_EQ(TransportSafetyGate::evaluate(collection.evidence), Verdict::notApplicable());
        EXPECT_EQ(collection.hops, 0);
        EXPECT_EQ(collection.elapsedMs, 0);
    }
    EXPECT_TRUE(desktop.callLog().calls().empty());
}

TEST_F(TransportSafetyEvidenceCollectorTest, ResolvesAVerdictForTheUnknownHostFloorOnlyWhenAsked) {
    auto page = fixtures::browserAddressBar(desktop);
    const auto capture = captureOf(page.field);
    InjectionPlan refused;
    refused.operation = EditOperation::abortNoClipboard;
    const auto cached = Verdict::abstain(Verdict::AbstainReason::ancestryDeadline);

    // A cached verdict is returned as is, whatever the other inputs.
    EXPECT_EQ(resolveTransportSafetyVerdict(context, cached, refused, InjectionAnchor::press(), HostSurface::unknown,
                                            false, capture),
              cached);
    InjectionPlan inserted;
    inserted.operation = EditOperation::insert;
    // Without a cached verdict, one is computed only for an abortNoClipboard plan, a press anchor
    // and a false flag. An insert plan, a fresh anchor or a set flag each give none.
    EXPECT_EQ(resolveTransportSafetyVerdict(context, std::nullopt, inserted, InjectionAnchor::press(),
                                            HostSurface::unknown, false, capture),
              std::nullopt);
    EXPECT_EQ(resolveTransportSafetyVerdict(context, std::nullopt, refused, InjectionAnchor::fresh(10),
                                            HostSurface::unknown, false, capture),
              std::nullopt);
    EXPECT_EQ(resolveTransportSafetyVerdict(context, std::nullopt, refused, InjectionAnchor::press(),
                                            HostSurface::unknown, true, capture),
              std::nullopt);

    auto unknownApp = capture;
    unknownApp.bundleIdentifier = "com.example.unknown";
    // With all three conditions met, the gate is evaluated, and an unknown bundle yields
    // notApplicable.
    EXPECT_EQ(resolveTransportSafetyVerdict(context, std::nullopt, refused, InjectionAnchor::press(),
                                            HostSurface::unknown, false, unknownApp),
              Verdict::notApplicable());
}

TEST_F(TransportSafetyEvidenceCollectorTest, LimitsTheTransportOnlyWhenTheGateIsEnforced) {
    platform::sim::SimPreferencesSuite defaults{"channel"};
    auto page = fixtures::browserAddressBar(desktop);
    const auto capture = captureOf(page.field);
    // The ASSERTs inside the lambda only return from the lambda, so a failed set does not stop the
    // test.
    const auto transportUnder = [&](bool enforceFlag, bool shadowFlag) {
        ASSERT_TRUE(defaults.set("transportSafetyGateEnforceEnabled", platform::PropertyValue(enforceFlag)));
        ASSERT_TRUE(defaults.set("transportSafetyGateShadowEnabled", platform::PropertyValue(shadowFlag)));
    };
    // With neither switch set the mode is off.
    EXPECT_EQ(TransportSafetyGate::modeLabel(defaults), "off");
    EXPECT_FALSE(TransportSafetyGate::isShadowOrEnforceEnabled(defaults));

    // In shadow mode the verdict is computed and labelled, but the caller passes no verdict on.
    transportUnder(false, true);
    EXPECT_EQ(TransportSafetyGate::modeLabel(defaults), "shadow");
    const auto verdict = TransportSafetyGate::evaluate(collect(capture).evidence);
    EXPECT_EQ(verdict.label(), "deny_not_under_webarea");
    // Observed only: the capability decision gets no verdict.
    EXPECT_EQ(HostSurfaceClassifier::transportCapability(context, defaults, HostSurface::unknown, capture, true,
                                                         std::nullopt),
              TransportCapability::clipboardOnly);

    // Under enforce, the address bar's deny lowers the capability to manualPasteOnly; the page
    // field's allow leaves clipboardOnly.
    transportUnder(true, false);
    EXPECT_EQ(TransportSafetyGate::modeLabel(defaults), "enforce");
    EXPECT_EQ(
        HostSurfaceClassifier::transportCapability(context, defaults, HostSurface::unknown, capture, true, verdict),
        TransportCapability::manualPasteOnly);

    auto pageField = fixtures::browserPageField(desktop);
    const auto fieldCapture = captureOf(pageField.field);
    const auto allowed = TransportSafetyGate::evaluate(collect(fieldCapture).evidence);
    EXPECT_EQ(allowed, Verdict::allow());
    EXPECT_EQ(HostSurfaceClassifier::transportCapability(context, defaults, HostSurface::unknown, fieldCapture, true,
                                                         allowed),
              TransportCapability::clipboardOnly);
}

TEST_F(TransportSafetyEvidenceCollectorTest, TimesEveryReadIntoTheInjectionsReadMetrics) {
    auto page = fixtures::browserPageField(desktop);
    const auto capture = captureOf(page.field);
    InjectionMeasurement measurement(time);
    // Wrapping collect in a coroutine lets measurement.measure attribute the reads made while it
    // runs.
    auto gate = [&]() -> concurrency::Task<void> {
        static_cast<void>(collect(capture));
        co_return;
    };
    desktop.callLog().clear();
    // runUntilIdle drives the spawned task to completion on virtual time before the counts are
    // read.
    concurrency::spawn(time.main(), measurement.measure(gate()));
    time.runUntilIdle();
    const auto reads = desktop.callLog().count("ax.read");
    EXPECT_EQ(reads, 12u); // eight of the focused element, then a parent and a role for each of two hops
    // One recorder entry per ax.read shows every collector read reaches the injection's read
    // metrics.
    EXPECT_EQ(measurement.recorder()->totals().count, static_cast<std::int64_t>(reads));
}

TEST_F(TransportSafetyEvidenceCollectorTest, RunsOncePerDeliveryOnlyWithAGateSwitchOn) {
    platform::sim::SimPreferencesSuite defaults{"channel"};
    platform::Logger logger(desktop.log(), "com.varnel.dictation", "injection");
    auto page = fixtures::browserAddressBar(desktop);
    const auto capture = captureOf(page.field);

    desktop.callLog().clear();
    // With both switches off, start returns nothing and makes no accessibility call.
    const auto off = TransportSafetyGateRun::start(context, defaults, logger, capture);
    EXPECT_EQ(off, std::nullopt);
    EXPECT_TRUE(desktop.callLog().calls().empty());
    EXPECT_EQ(TransportSafetyGateRun::verdictForCapability(off, defaults), std::nullopt);

    ASSERT_TRUE(defaults.set("transportSafetyGateShadowEnabled", platform::PropertyValue(true)));
    // The shadow run's record holds mode, verdict, text shape and hops. verdictForCapability
    // withholds the verdict while only shadow is on.
    const auto observed = TransportSafetyGateRun::start(context, defaults, logger, capture);
    ASSERT_TRUE(observed);
    EXPECT_EQ(observed->mode, "shadow");
    EXPECT_EQ(observed->verdict, Verdict::deny(Verdict::DenyReason::notUnderWebArea));
    EXPECT_TRUE(observed->focusedIsTextShaped);
    EXPECT_EQ(observed->hops, 2);
    EXPECT_EQ(TransportSafetyGateRun::verdictForCapability(observed, defaults), std::nullopt);
    // The run writes a transport_safety_gate log line carrying the verdict label, mode, role and
    // bundle.
    const auto line = desktop.log().last("transport_safety_gate");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->field("verdict"), "deny_not_under_webarea");
    EXPECT_EQ(line->field("mode"), "shadow");
    EXPECT_EQ(line->field("role"), "AXTextField");
    EXPECT_EQ(line->field("bundle"), "com.google.Chrome");

    // Switched to enforcement while the delivery runs: the capability decision reads the switch anew.
    ASSERT_TRUE(defaults.set("transportSafetyGateEnforceEnabled", platform::PropertyValue(true)));
    // verdictForCapability rereads the preferences, so the stored verdict is released once
    // enforcement is on, without running the gate again.
    EXPECT_EQ(TransportSafetyGateRun::verdictForCapability(observed, defaults), observed->verdict);

    desktop.log().clear();
    auto chat = fixtures::webRuntimeChat(desktop);
    // For the non-browser chat, the run still returns a record with the current mode and
    // notApplicable, but writes no log line.
    const auto notApplicable = TransportSafetyGateRun::start(context, defaults, logger, captureOf(chat.composer));
    ASSERT_TRUE(notApplicable);
    EXPECT_EQ(notApplicable->mode, "enforce");
    EXPECT_EQ(notApplicable->verdict, Verdict::notApplicable());
    EXPECT_FALSE(desktop.log().contains("transport_safety_gate"));
}

} // namespace
} // namespace orvane
