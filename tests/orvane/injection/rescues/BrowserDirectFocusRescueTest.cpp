/*
 * Tests `BrowserDirectFocusRescue::evaluate`, which checks the element the browser reports as
 * focused and either accepts it as the target or names why it declines. The fixture's `evaluate`
 * builds a `FocusedElementCapture` from three overrides the tests set (pid, press window, no press
 * window) and runs with the `chromium()` policy's denied role descriptions. Tests check
 * acceptance, each decline reason in the order the checks run, and that every accessibility
 * timeout the rescue lowers is restored afterwards.
 */
#include "orvane/injection/rescues/BrowserDirectFocusRescue.h"
#include "RescueTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using platform::AXError;
using platform::AXValue;

class BrowserDirectFocusRescueTest : public testsupport::RescueTestBase {
protected:
    BrowserDirectFocusRescueDecision evaluate(const fixtures::BrowserPage& page, bool requireWebArea = true) {
        FocusedElementCapture press;
        press.processIdentifier = pressPid.value_or(page.app.pid);
        // Without an override the pressed window is the page's own window, so the press matches
        // the page.
        press.pressWindowElement = pressWindow ? std::optional(elementOf(*pressWindow)) : elementOf(page.window);
        if (noPressWindow) {
            press.pressWindowElement.reset();
        }
        const auto policy = RescueBundlePolicy::chromium();
        // `read()` and the application element of the page's process are passed together with the
        // page window and the built capture.
        return BrowserDirectFocusRescue::evaluate(read(), desktop.accessibility().applicationElement(page.app.pid),
                                                  elementOf(page.window), press, requireWebArea,
                                                  policy.deniedRoleDescriptions);
    }

public:
    // Public so the case lambdas, which receive the fixture by reference, can set them.
    std::optional<std::int32_t> pressPid;
    const platform::sim::SimAXNode* pressWindow = nullptr;
    bool noPressWindow = false;
};

TEST_F(BrowserDirectFocusRescueTest, ThePageFieldTheBrowserReportsIsAcceptedAndEveryTimeoutRestored) {
    auto page = fixtures::browserPageField(desktop);
    const auto decision = evaluate(page);
    ASSERT_TRUE(decision.asAccepted()) << decision.declineReason();
    EXPECT_EQ(decision.asAccepted()->candidate, elementOf(page.field));
    EXPECT_EQ(decision.asAccepted()->role, "AXTextArea");
    EXPECT_EQ(decision.asAccepted()->subrole, std::nullopt);
    // Both the application element and the field had their timeout lowered to 0.25, and the ledger
    // shows every one put back.
    EXPECT_TRUE(ax.lowered(desktop.accessibility().applicationElement(page.app.pid), 0.25f));
    EXPECT_TRUE(ax.lowered(elementOf(page.field), 0.25f));
    EXPECT_TRUE(ax.unrestored().empty());
}

TEST_F(BrowserDirectFocusRescueTest, APolicyWithoutTheWebAreaContractDeclinesBeforeTouchingAnything) {
    auto page = fixtures::browserPageField(desktop);
    // Declining here happens before any timeout is changed, so the ledger sees no calls.
    EXPECT_EQ(evaluate(page, false).declineReason(), "policy_without_webarea_contract");
    EXPECT_EQ(ax.timeoutCalls, 0);
}

TEST_F(BrowserDirectFocusRescueTest, DeclinesComeInTheOrderTheirTestsRun) {
    using Setup =
        std::function<void(BrowserDirectFocusRescueTest&, fixtures::BrowserPage&, platform::sim::SimAccessibility&)>;
    struct Case {
        const char* name;
        Setup setup;
        const char* reason;
    };
    // Each case breaks one thing in an otherwise accepted page; its reason is the first check that
    // fails, so the list follows the order of the checks.
    const Case cases[] = {
        {"no press window", [](auto& t, auto&, auto&) { t.noPressWindow = true; }, "no_press_window_anchor"},
        {"another window was pressed",
         [](auto& t, auto& page, auto&) {
             // The pressed window is a different window of the same app, so the press no longer
             // anchors to the page.
             t.pressWindow = &page.ax.addWindow("other", {{0, 0}, {10, 10}});
         },
         "press_window_drift"},
        {"nothing focused", [](auto&, auto& page, auto&) { page.ax.clearFocus(); }, "no_focused_element"},
        {"another process pressed", [](auto& t, auto& page, auto&) { t.pressPid = page.app.pid + 1; }, "pid_mismatch"},
        {"a group has the focus", [](auto&, auto& page, auto&) { page.field.parent()->setFocusable(true).focus(); },
         "role_trigger_shape"},
        {"a button has the focus",
         [](auto&, auto& page, auto&) { page.webArea.addChild("AXButton").setFocusable(true).focus(); },
         "role_not_editable"},
        {"unreadable role",
         [](auto&, auto& page, auto&) { page.field.failAttribute("AXRole", AXError::cannotComplete); },
         "role_unreadable"},
        {"not focused", [](auto&, auto& page, auto&) { page.field.overrideAttribute("AXFocused", AXValue(false)); },
         "not_focused"},
        {"disabled", [](auto&, auto& page, auto&) { page.field.setEnabled(false); }, "not_enabled"},
        {"read-only", [](auto&, auto& page, auto&) { page.field.setSettable("AXValue", false); }, "value_not_settable"},
        {"an address field in the page",
         [](auto&, auto& page, auto&) { page.field.set("AXRoleDescription", AXValue("Address line")); },
         "denied_role_description"},
        {"a secure-looking description",
         [](auto&, auto& page, auto&) { page.field.set("AXRoleDescription", AXValue("Password entry")); }, "secure"},
        {"a verification-code placeholder",
         [](auto&, auto& page, auto&) { page.field.setPlaceholder("Enter the Verification Code"); }, "secure"},
        {"a one-time PIN title", [](auto&, auto& page, auto&) { page.field.set("AXTitle", AXValue("Your PIN")); },
         "secure"},
        {"an element of another window",
         [](auto&, auto& page, auto& world) {
             auto& other = page.ax.addWindow("other", {{0, 0}, {10, 10}});
             // The field now names another window as its own.
             page.field.overrideAttribute("AXWindow", AXValue(world.element(other)));
         },
         "window_mismatch"},
        {"a parent that cannot answer",
         [](auto&, auto& page, auto&) { page.field.failAttribute("AXParent", AXError::cannotComplete); },
         "ancestry_error"},
        {"a slow field", [](auto&, auto& page, auto&) { page.field.setCallCost(40ms); }, "deadline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::sim::SimDesktop caseDesktop{time};
        auto page = fixtures::browserPageField(caseDesktop);
        testsupport::TimeoutLedgerAccessibility caseAx{caseDesktop.accessibility()};
        BrowserDirectFocusRescueTest& self = *this;
        // The overrides live on the fixture and would carry over between cases, so each iteration
        // resets them first.
        self.pressPid.reset();
        self.pressWindow = nullptr;
        self.noPressWindow = false;
        c.setup(self, page, caseDesktop.accessibility());
        FocusedElementCapture press;
        press.processIdentifier = pressPid.value_or(page.app.pid);
        press.pressWindowElement = caseDesktop.accessibility().element(pressWindow ? *pressWindow : page.window);
        if (noPressWindow) {
            press.pressWindowElement.reset();
        }
        // Uses this case's desktop and ledger instead of the fixture helper, which reads the
        // shared desktop.
        const auto decision = BrowserDirectFocusRescue::evaluate(
            {caseAx, time}, caseDesktop.accessibility().applicationElement(page.app.pid),
            caseDesktop.accessibility().element(page.window), press, true,
            RescueBundlePolicy::chromium().deniedRoleDescriptions);
        EXPECT_EQ(decision.declineReason(), c.reason);
        EXPECT_TRUE(caseAx.unrestored().empty());
    }
    // Exactly two decline reasons belong to the dark set.
    EXPECT_TRUE(BrowserDirectFocusRescue::browserDirectFocusDarkDeclineReasons().contains("role_trigger_shape"));
    EXPECT_TRUE(BrowserDirectFocusRescue::browserDirectFocusDarkDeclineReasons().contains("no_focused_element"));
    EXPECT_EQ(BrowserDirectFocusRescue::browserDirectFocusDarkDeclineReasons().size(), 2u);
}

TEST_F(BrowserDirectFocusRescueTest, AFieldWithoutItsWindowIsProvenByTheWalkOnlyAfterAWebArea) {
    auto page = fixtures::browserPageField(desktop);
    // Without its window attribute, the field's window is proven by walking its parents, which
    // meet the web area first.
    page.field.failAttribute("AXWindow", AXError::noValue);
    const auto decision = evaluate(page);
    ASSERT_TRUE(decision.asAccepted()) << decision.declineReason();

    // The same kind of field placed straight in the window: the walk meets the window before any web area.
    auto& outside = page.window.addChild("AXTextArea").makeText();
    // Focus moves to the new field, whose walk up meets the window before any web area.
    outside.failAttribute("AXWindow", AXError::noValue).focus();
    EXPECT_EQ(evaluate(page).declineReason(), "not_under_webarea");
    EXPECT_TRUE(ax.unrestored().empty());
}

TEST_F(BrowserDirectFocusRescueTest, ADarkBrowserReportsItsWindowAndDeclinesAsTriggerShape) {
    auto page = fixtures::darkBrowserPage(desktop);
    // A dark page reports its window as focused, which fails the trigger-shape check.
    EXPECT_EQ(evaluate(page).declineReason(), "role_trigger_shape");
}

} // namespace
} // namespace orvane
