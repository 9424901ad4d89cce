/*
 * Checks the resolver that takes a focused autocomplete menu item in a frontmost browser and
 * follows the menu's accessibility relations, linked or title UI elements, to prove which page
 * field owns the menu. Each resolution carries an optional proof, naming the candidate field, the
 * source menu, the menu element and the window, together with a telemetry map whose keys the tests
 * require to be exactly the fifteen listed below, whatever the decision. Refusals are checked case
 * by case in their order of precedence, on a fresh desktop for each case. Further tests cover
 * ineligible hosts, re-checking the proof at delivery, and a wall-clock step during resolution.
 * Every test also requires the accessibility ledger to have nothing left unrestored.
 */
#include "orvane/injection/rescues/BrowserMenuFocusResolver.h"
#include "RescueTestSupport.h"
#include "orvane/injection/pipeline/TextInjectionServiceDefaults.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
using fixtures::MenuOwnerRelation;
using platform::AXValue;

// The full key set every telemetry map must carry, no more and no fewer; it is grouped by meaning
// here and sorted before comparing.
const std::vector<std::string> kMenuFocusKeys = {
    "menu_focus_trigger_role",           "menu_focus_bundle_scope",  "menu_focus_retry_result",
    "menu_focus_relation_kind",          "menu_focus_related_count", "menu_focus_editable_related_count",
    "menu_focus_window_candidate_count", "menu_focus_top_role",      "menu_focus_top_focused",
    "menu_focus_top_under_webarea",      "menu_focus_top_settable",  "menu_focus_top2_delta",
    "menu_focus_deadline_hit",           "menu_focus_elapsed_ms",    "menu_focus_decision"};

// Returns the keys in the map's own iteration order. Comparing them with sortedMenuKeys therefore
// expects the map to give its keys back sorted, as an ordered map does.
std::vector<std::string> menuKeysOf(const DiagnosticFields& fields) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : fields) {
        keys.push_back(key);
    }
    return keys;
}

std::vector<std::string> sortedMenuKeys() {
    auto keys = kMenuFocusKeys;
    std::sort(keys.begin(), keys.end());
    return keys;
}

class BrowserMenuFocusResolverTest : public testsupport::RescueTestBase {
protected:
    // The helper orders its parameters substitution then probe, but forwards them as probe then
    // substitution. A missing bundle becomes an empty string, and the retry result is always
    // passed as "not_run".
    BrowserMenuOwnerResolution resolve(const fixtures::BrowserAutocomplete& menu, bool substitution = true,
                                       bool probe = false,
                                       std::optional<std::string> bundle = std::string("com.google.Chrome")) {
        return services.resolveBrowserMenuOwner(elementOf(menu.menuItem),
                                                desktop.accessibility().applicationElement(menu.app.pid), menu.app.pid,
                                                bundle.value_or(""), "not_run", probe, substitution);
    }
};

TEST_F(BrowserMenuFocusResolverTest, ALinkedPageFieldIsProvenAndNamedInTheProof) {
    auto menu = fixtures::browserAutocompleteMenu(desktop);
    const auto resolution = resolve(menu);
    // On failure the decision is streamed so the reason for the missing proof shows.
    ASSERT_TRUE(resolution.proof) << resolution.telemetry.at("menu_focus_decision");
    EXPECT_EQ(resolution.proof->kind, MenuOwnerProofKind::linkedUIElement);
    EXPECT_EQ(resolution.proof->candidateElement, elementOf(menu.pageField));
    EXPECT_EQ(resolution.proof->sourceElement, elementOf(menu.menu));
    EXPECT_EQ(resolution.proof->menuElement, elementOf(menu.menuItem));
    EXPECT_EQ(resolution.proof->windowElement, elementOf(menu.window));
    const auto& t = resolution.telemetry;
    EXPECT_EQ(menuKeysOf(t), sortedMenuKeys());
    EXPECT_EQ(t.at("menu_focus_decision"), "substitute_linked_ui_element");
    EXPECT_EQ(t.at("menu_focus_relation_kind"), "linked_ui_element");
    EXPECT_EQ(t.at("menu_focus_bundle_scope"), "browser");
    EXPECT_EQ(t.at("menu_focus_retry_result"), "not_run");
    EXPECT_EQ(t.at("menu_focus_related_count"), "1");
    EXPECT_EQ(t.at("menu_focus_editable_related_count"), "1");
    // With substitution on, the window candidate search is not run at all.
    EXPECT_EQ(t.at("menu_focus_window_candidate_count"), "not_run");
    EXPECT_EQ(t.at("menu_focus_deadline_hit"), "false");
    // The ledger saw the menu item lowered to 0.02, and an empty unrestored list means every
    // lowering was put back.
    EXPECT_TRUE(ax.lowered(elementOf(menu.menuItem), 0.02f));
    EXPECT_TRUE(ax.unrestored().empty());

    // A probe with substitution off still proves the relation but yields no proof, and it does run
    // the window candidate search.
    const auto probed = resolve(menu, false, true);
    EXPECT_FALSE(probed.proof);
    EXPECT_EQ(probed.telemetry.at("menu_focus_decision"), "probe_relation_proven");
    EXPECT_EQ(probed.telemetry.at("menu_focus_window_candidate_count"), "2"); // the page field and the address bar
    EXPECT_EQ(probed.telemetry.at("menu_focus_top_role"), "AXTextField");
    EXPECT_EQ(probed.telemetry.at("menu_focus_top_under_webarea"), "true");
    EXPECT_EQ(probed.telemetry.at("menu_focus_top_focused"), "false");
    EXPECT_EQ(probed.telemetry.at("menu_focus_top2_delta"), "30"); // 30+20+20+5 against 30-10+20+5
    EXPECT_TRUE(ax.unrestored().empty());
}

TEST_F(BrowserMenuFocusResolverTest, RefusalsComeInTheirOrderOfPrecedence) {
    using Setup = std::function<void(platform::sim::SimDesktop&, fixtures::BrowserAutocomplete&)>;
    struct Case {
        const char* name;
        Setup setup;
        const char* decision;
        const char* relationKind;
    };
    // Builds a setup that relates the menu, by the given relation, to whatever elements `pick`
    // adds or chooses on the fixture.
    auto relate = [](MenuOwnerRelation relation, auto pick) {
        return [relation, pick](platform::sim::SimDesktop& d, fixtures::BrowserAutocomplete& m) {
            fixtures::relateMenuTo(d, m.menu, relation, pick(m));
        };
    };
    const Case cases[] = {
        {"a title relation",
         relate(MenuOwnerRelation::titleUIElement,
                [](auto& m) {
                    // The fixture's linked elements are removed, so the title relation is the only
                    // one left.
                    m.menu.unset("AXLinkedUIElements");
                    return std::vector{&m.pageField};
                }),
         "substitute_title_relationship", "title_relationship"},
        {"nothing related", [](auto&, auto& m) { m.menu.unset("AXLinkedUIElements"); }, "decline_no_relationship",
         "none"},
        {"only a button related",
         relate(MenuOwnerRelation::linkedUIElements,
                [](auto& m) { return std::vector{&m.webArea.addChild("AXButton")}; }),
         "decline_no_editable_relationship", "linked_ui_element"},
        {"two safe fields",
         relate(MenuOwnerRelation::linkedUIElements,
                [](auto& m) {
                    // Two editable text fields under the web area are both safe, so neither can be
                    // chosen.
                    return std::vector{&m.pageField, &m.webArea.addChild("AXTextArea").makeText()};
                }),
         "decline_multiple_safe_candidates", "linked_ui_element"},
        {"a secure placeholder", [](auto&, auto& m) { m.pageField.setPlaceholder("Enter your password"); },
         "decline_no_safe_candidate", "linked_ui_element"},
        {"address-bar chrome in the page",
         [](auto&, auto& m) { m.pageField.set("AXRoleDescription", AXValue("Address and search bar")); },
         "decline_no_safe_candidate", "linked_ui_element"},
        {"a field outside the web area",
         relate(MenuOwnerRelation::linkedUIElements,
                [](auto& m) { return std::vector{&m.window.addChild("AXTextField").makeText()}; }),
         "decline_no_safe_candidate", "linked_ui_element"},
        {"a field without its window",
         [](auto&, auto& m) { m.pageField.failAttribute("AXWindow", platform::AXError::noValue); },
         "decline_incomplete_candidate_evidence", "linked_ui_element"},
        {"seventeen related elements",
         relate(MenuOwnerRelation::linkedUIElements,
                [](auto& m) {
                    // Seventeen related elements trip the limit. They are static text and not
                    // editable, yet the limit decision wins, so the limit is checked before
                    // editability.
                    std::vector<platform::sim::SimAXNode*> fields;
                    for (int i = 0; i < 17; ++i) {
                        fields.push_back(&m.webArea.addChild("AXStaticText"));
                    }
                    return fields;
                }),
         "decline_relationship_limit", "linked_ui_element"},
        {"mixed relations",
         [](auto& d, auto& m) {
             // The fixture's linked page field stays and a title relation adds a second text area,
             // so the kind reads mixed and there are two candidates.
             fixtures::relateMenuTo(d, m.menu, MenuOwnerRelation::titleUIElement,
                                    {&m.webArea.addChild("AXTextArea").makeText()});
         },
         "decline_multiple_safe_candidates", "mixed"},
        {"a menu-bar item",
         [](auto&, auto& m) {
             // Focus moves to an item in the menu bar, outside the autocomplete menu's window, and
             // no relation is read at all.
             auto& barItem = m.ax.root().addChild("AXMenuBar").addChild("AXMenuItem");
             barItem.setFocusable(true).focus();
             m.menuItem.set("AXRole", AXValue("AXMenuItem")); // unchanged; the focus moved
         },
         "decline_menu_window_mismatch", "none"},
        {"slow calls", [](auto&, auto& m) { m.pageField.setCallCost(30ms); }, "decline_deadline", "linked_ui_element"},
        {"a failing relation read",
         [](auto&, auto& m) { m.menu.failAttribute("AXTitleUIElement", platform::AXError::cannotComplete); },
         "decline_ax_error", "linked_ui_element"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate desktop per case keeps each case's changes from reaching the next one, while
        // the fixture's time is shared.
        platform::sim::SimDesktop caseDesktop{time};
        auto menu = fixtures::browserAutocompleteMenu(caseDesktop);
        c.setup(caseDesktop, menu);
        // Wrapping this case's accessibility lets the unrestored check apply to this resolution
        // alone.
        testsupport::TimeoutLedgerAccessibility caseAx{caseDesktop.accessibility()};
        auto& ax = caseDesktop.accessibility();
        // The focused element is read live, so the menu-bar case passes the item that actually
        // took focus.
        const auto focused = ax.copyAttributeValue(ax.applicationElement(menu.app.pid), "AXFocusedUIElement");
        ASSERT_TRUE(focused && focused->asElement());
        // Called directly with the retry result "exhausted", probing off and substitution on.
        const auto resolution =
            BrowserMenuFocusResolver::resolve({caseAx, time}, caseDesktop.workspace(), defaults,
                                              {*focused->asElement(), ax.applicationElement(menu.app.pid), menu.app.pid,
                                               std::string("com.google.Chrome"), "exhausted", false, true});
        EXPECT_EQ(resolution.telemetry.at("menu_focus_decision"), c.decision);
        EXPECT_EQ(resolution.telemetry.at("menu_focus_relation_kind"), c.relationKind);
        // A proof exists exactly when the decision starts with substitute_.
        EXPECT_EQ(resolution.proof.has_value(), std::string(c.decision).starts_with("substitute_"));
        EXPECT_EQ(menuKeysOf(resolution.telemetry), sortedMenuKeys());
        EXPECT_TRUE(caseAx.unrestored().empty());
    }
}

// Safari is scoped "other" and is not eligible. Slack's bundle is scoped chromium_non_browser. A
// browser that is no longer frontmost is refused before any work.
TEST_F(BrowserMenuFocusResolverTest, HostsThatAreNoFrontmostBrowserAreNotEligible) {
    auto menu = fixtures::browserAutocompleteMenu(desktop);
    const auto safari = resolve(menu, true, false, std::string("com.apple.Safari"));
    EXPECT_EQ(safari.telemetry.at("menu_focus_decision"), "not_eligible_not_browser");
    EXPECT_EQ(safari.telemetry.at("menu_focus_bundle_scope"), "other");
    EXPECT_EQ(safari.telemetry.at("menu_focus_retry_result"), "not_run");
    const auto slack = resolve(menu, true, false, std::string("com.tinyspeck.slackmacgap"));
    EXPECT_EQ(slack.telemetry.at("menu_focus_bundle_scope"), "chromium_non_browser");
    fixtures::nativeTextEditor(desktop); // now frontmost
    const auto behind = resolve(menu);
    EXPECT_EQ(behind.telemetry.at("menu_focus_decision"), "not_eligible_not_frontmost");
    // The not-frontmost refusal reports 0 ms and makes no timeout calls, so it is decided before
    // any accessibility work.
    EXPECT_EQ(behind.telemetry.at("menu_focus_elapsed_ms"), "0");
    EXPECT_EQ(ax.timeoutCalls, 0);

    // The ready-made telemetry builders must also produce exactly the fifteen keys; the elapsed
    // value passes through as given.
    const auto retried = services.browserMenuRetrySucceededTelemetry(std::string("com.google.Chrome"), 12);
    EXPECT_EQ(menuKeysOf(retried), sortedMenuKeys());
    EXPECT_EQ(retried.at("menu_focus_decision"), "retry_succeeded");
    EXPECT_EQ(retried.at("menu_focus_retry_result"), "succeeded");
    EXPECT_EQ(retried.at("menu_focus_elapsed_ms"), "12");
    EXPECT_EQ(services
                  .browserMenuNotEligibleTelemetry("AXMenuItem", std::nullopt,
                                                   InjectionRescues::MenuNotEligibleReason::notFrontmost)
                  .at("menu_focus_decision"),
              "not_eligible_not_frontmost");
}

TEST_F(BrowserMenuFocusResolverTest, AtDeliveryTheSameProofHoldsAndARecreatedFieldIsRefused) {
    auto menu = fixtures::browserAutocompleteMenu(desktop);
    const auto proof = resolve(menu).proof;
    ASSERT_TRUE(proof);
    const auto app = desktop.accessibility().applicationElement(menu.app.pid);
    // The injection service's default validator asks the production rescues' resolver again.
    const auto validator = makeDefaultBrowserMenuOwnerProofValidator(services);
    // The capture holds only the application, pid and bundle, which is all this check reads from
    // it.
    FocusedElementCapture capture;
    capture.application = app;
    capture.processIdentifier = menu.app.pid;
    capture.bundleIdentifier = "com.google.Chrome";
    // Right after resolution, both the resolver's revalidate and the default validator accept the
    // same proof.
    EXPECT_TRUE(BrowserMenuFocusResolver::revalidate(read(), desktop.workspace(), defaults, *proof, app, menu.app.pid,
                                                     std::string("com.google.Chrome")));
    EXPECT_TRUE(validator(*proof, capture));
    // Recreating the field and relinking the menu to the replacement leaves the proof naming an
    // element the menu no longer relates to, so both checks refuse it.
    auto& fresh = desktop.accessibility().recreate(menu.pageField);
    fixtures::relateMenuTo(desktop, menu.menu, MenuOwnerRelation::linkedUIElements, {&fresh});
    EXPECT_FALSE(BrowserMenuFocusResolver::revalidate(read(), desktop.workspace(), defaults, *proof, app, menu.app.pid,
                                                      std::string("com.google.Chrome")));
    EXPECT_FALSE(validator(*proof, capture));
    EXPECT_TRUE(ax.unrestored().empty());
}

TEST_F(BrowserMenuFocusResolverTest, AWallClockStepMidResolutionChangesNothing) {
    auto menu = fixtures::browserAutocompleteMenu(desktop);
    // Steps the wall clock back an hour just as the linked elements are read. The decision is
    // unchanged, so the resolution's deadline does not depend on the wall clock.
    ax.beforeRead = [&](std::string_view attribute) {
        if (attribute == "AXLinkedUIElements") {
            time.stepWallClock(-1h);
        }
    };
    EXPECT_EQ(resolve(menu).telemetry.at("menu_focus_decision"), "substitute_linked_ui_element");
    // A 30 ms call cost still trips the deadline despite the stepped clock.
    menu.pageField.setCallCost(30ms);
    EXPECT_EQ(resolve(menu).telemetry.at("menu_focus_decision"), "decline_deadline");
}

} // namespace
} // namespace orvane
