/*
 * Tests the functions that turn a focused-element capture into string diagnostic fields: role
 * classes for support and for Electron logs, the substitute-eligibility flag, the provenance
 * block, and the Electron block. The plain classifiers are checked with fixed inputs.
 * electronDiagnosticFields runs against a simulated desktop, whose virtual clock supplies the
 * launch age and whose workspace supplies the Info.plist version and the application's life.
 * Results are DiagnosticFields maps compared whole or by key, so a key that should be left out is
 * checked with contains rather than by value.
 */
#include "orvane/injection/targeting/CaptureDiagnosticFields.h"

#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(CaptureDiagnosticFields, ClassesRolesForSupportAndForElectronDiagnostics) {
    // Each row gives both classifiers the same role, so a difference between the two tables shows
    // on one line. AXScrollArea is "other" for support but container_shaped for Electron. An empty
    // role is "other" or "nil". The lowercase row shows that role matching is case-sensitive.
    const struct {
        std::optional<std::string> role;
        const char* support;
        const char* electron;
    } cases[] = {
        {std::nullopt, "none", "nil"},
        {"", "other", "nil"},
        {"AXTextArea", "field", "text_shaped"},
        {"AXComboBox", "field", "text_shaped"},
        {"AXWindow", "window", "window_shaped"},
        {"AXApplication", "window", "window_shaped"},
        {"AXWebArea", "container", "container_shaped"},
        {"AXGroup", "container", "container_shaped"},
        {"AXScrollArea", "other", "container_shaped"},
        {"AXButton", "other", "other"},
        {"axtextarea", "other", "other"},
    };
    for (const auto& c : cases) {
        // value_or gives the trace a readable label for the nullopt row, which has no role string.
        SCOPED_TRACE(c.role.value_or("(none)"));
        EXPECT_EQ(supportRoleClass(c.role), c.support);
        EXPECT_EQ(electronRoleShape(c.role), c.electron);
    }
}

TEST(CaptureDiagnosticFields, CallsOnlySafariContainersSubstituteEligible) {
    // Eligibility needs both a container-class role and this bundle. The same AXGroup in another
    // browser bundle, or a field role in this bundle, yields "false".
    EXPECT_EQ(captureRoleFields("AXGroup", "com.apple.Safari"),
              (DiagnosticFields{{"cap_captured_role", "AXGroup"},
                                {"cap_captured_role_class", "container"},
                                {"cap_substitute_eligible", "true"}}));
    EXPECT_EQ(captureRoleFields("AXGroup", "com.google.Chrome").at("cap_substitute_eligible"), "false");
    EXPECT_EQ(captureRoleFields("AXTextArea", "com.apple.Safari").at("cap_substitute_eligible"), "false");
    // A missing role still produces all three keys, using "nil" and "none", so consumers can rely
    // on the keys being present.
    EXPECT_EQ(captureRoleFields(std::nullopt, "com.apple.Safari"),
              (DiagnosticFields{{"cap_captured_role", "nil"},
                                {"cap_captured_role_class", "none"},
                                {"cap_substitute_eligible", "false"}}));
}

TEST(CaptureDiagnosticFields, DescribesTheCaptureByItsPressRoleAndProvenance) {
    // A null capture gives the same three role fields as a missing role, plus the provenance
    // "none".
    EXPECT_EQ(captureProvenanceFields(nullptr), (DiagnosticFields{{"cap_captured_role", "nil"},
                                                                  {"cap_captured_role_class", "none"},
                                                                  {"cap_substitute_eligible", "false"},
                                                                  {"cap_capture_provenance", "none"}}));
    FocusedElementCapture capture;
    capture.bundleIdentifier = "com.apple.Safari";
    capture.role = "AXGroup";
    // The reported role follows osReportedPressRole rather than role. AXTextArea wins over
    // AXGroup, so the class becomes "field" and eligibility turns false even in the eligible
    // bundle.
    capture.osReportedPressRole = "AXTextArea";
    capture.provenance = FocusedElementCaptureProvenance::browserMenuOwnerRelation;
    // The provenance enum value is written in snake case, so browserMenuOwnerRelation becomes
    // browser_menu_owner_relation.
    EXPECT_EQ(captureProvenanceFields(&capture),
              (DiagnosticFields{{"cap_captured_role", "AXTextArea"},
                                {"cap_captured_role_class", "field"},
                                {"cap_substitute_eligible", "false"},
                                {"cap_capture_provenance", "browser_menu_owner_relation"}}));
}

class ElectronDiagnosticFieldsTest : public ::testing::Test {
protected:
    // Member order matters: desktop is built from time and context from desktop, and C++
    // initialises members in declaration order.
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    AXReadContext context{desktop.accessibility(), time};
    // The app is launched when the fixture is built, which starts the launch age at the virtual
    // clock's start. The bundle path is the prefix the version read uses for Contents/Info.plist.
    platform::sim::SimRunningApp& app = desktop.launchFrontmost({.bundleIdentifier = std::string("com.openai.codex"),
                                                                 .name = "Codex",
                                                                 .bundlePath = "/Applications/Codex.app"});

    // Builds a new capture on each call from the launched app's pid, name and bundle. The role is
    // always AXWindow and the Electron flag is set, so only the desktop state differs between
    // tests.
    FocusedElementCapture capture() {
        FocusedElementCapture capture;
        capture.application = desktop.accessibility().applicationElement(app.pid);
        capture.processIdentifier = app.pid;
        capture.bundleIdentifier = app.bundleIdentifier;
        capture.applicationName = app.name;
        capture.isElectronBundle = true;
        capture.role = "AXWindow";
        return capture;
    }
};

TEST_F(ElectronDiagnosticFieldsTest, ReportsTheManualAccessibilityStateLaunchAgeAndVersion) {
    desktop.workspace().setPropertyList("/Applications/Codex.app/Contents/Info.plist",
                                        platform::PropertyValue::Dictionary{{"CFBundleShortVersionString", "1.4.2"}});
    // Sets AXManualAccessibility on the application element, so that the later read returns
    // success with the value true.
    ASSERT_EQ(desktop.accessibility().setAttributeValue(capture().application, "AXManualAccessibility",
                                                        platform::AXValue(true)),
              platform::AXError::success);
    // 95.5 s after launch, the field reads "95", so the fraction of a second is dropped, not
    // rounded.
    time.advance(95'500ms);
    EXPECT_EQ(electronDiagnosticFields(context, desktop.workspace(), capture(), "skip_synthetic_unresolved_non_input"),
              (DiagnosticFields{{"electron_diag_reason", "skip_synthetic_unresolved_non_input"},
                                {"electron_diag_role_class", "window_shaped"},
                                {"electron_diag_captured_role", "AXWindow"},
                                {"electron_diag_is_electron", "true"},
                                {"electron_diag_manual_ax_err", "0"},
                                {"electron_diag_manual_ax_value", "true"},
                                {"electron_diag_cold_launch_secs", "95"},
                                {"electron_diag_app_version", "1.4.2"}}));
}

TEST_F(ElectronDiagnosticFieldsTest, ReportsARefusedReadByItsErrorNumber) {
    // Makes the app answer the manual-accessibility read with attributeUnsupported. That error's
    // raw number is reported and the value becomes "n/a".
    desktop.accessibility().app(app.pid).setManualAccessibilityAnswer(platform::AXError::attributeUnsupported);
    const auto fields = electronDiagnosticFields(context, desktop.workspace(), capture(), "probe");
    EXPECT_EQ(fields.at("electron_diag_manual_ax_err"), "-25205");
    EXPECT_EQ(fields.at("electron_diag_manual_ax_value"), "n/a");
    EXPECT_FALSE(fields.contains("electron_diag_app_version")); // no readable Info.plist
    // The app is still running, so the launch age is reported even though the read failed and no
    // version exists.
    EXPECT_TRUE(fields.contains("electron_diag_cold_launch_secs"));
}

TEST_F(ElectronDiagnosticFieldsTest, LeavesOutLaunchAgeAndVersionOfAnApplicationThatExited) {
    desktop.workspace().setPropertyList("/Applications/Codex.app/Contents/Info.plist",
                                        platform::PropertyValue::Dictionary{{"CFBundleShortVersionString", "1.4.2"}});
    // The capture is taken while the app runs. Quitting afterwards leaves it pointing at a process
    // the workspace no longer has.
    const auto captured = capture();
    desktop.workspace().quit(app.pid);
    const auto fields = electronDiagnosticFields(context, desktop.workspace(), captured, "probe");
    // With the process gone, launch age and version are both omitted, even though the Info.plist
    // written above still exists. The reason is still copied through.
    EXPECT_FALSE(fields.contains("electron_diag_cold_launch_secs"));
    EXPECT_FALSE(fields.contains("electron_diag_app_version"));
    EXPECT_EQ(fields.at("electron_diag_manual_ax_value"), "n/a");
    EXPECT_EQ(fields.at("electron_diag_reason"), "probe");
}

TEST(CaptureDiagnosticFields, ListsTheNineChromiumBrowsers) {
    const auto& browsers = chromiumBrowserBundleIDs();
    // The set holds exactly nine identifiers. Safari and a non-browser Electron bundle must stay
    // outside it.
    EXPECT_EQ(browsers.bundleIdentifiers().size(), 9u);
    EXPECT_TRUE(browsers.contains("company.thebrowser.Browser"));
    EXPECT_FALSE(browsers.contains("com.apple.Safari"));
    EXPECT_FALSE(browsers.contains("com.tinyspeck.slackmacgap"));
}

} // namespace
} // namespace orvane
