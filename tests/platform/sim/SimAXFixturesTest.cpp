/*
 * Checks the ready-made accessibility fixtures that build typical hosts on a SimDesktop. A table
 * of cases builds each host on a fresh desktop and reads the focused element's role and subrole
 * through the system-wide element. It then matches the frontmost application's bundle identifier
 * and pid. Further tests check where fixtures place their elements, which parent chain the
 * elements sit in, and a fixture's effect on the simulated keyboard.
 */
#include "platform/sim/SimAXFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane::platform::sim {
namespace {

using concurrency::VirtualTime;

// What the system-wide focus reports for each ready-made host, before anything is repaired or woken.
struct FixtureCase {
    const char* name;
    // Builds the host on the given desktop; the handles it returns are not needed here.
    std::function<void(SimDesktop&)> build;
    std::string bundle;
    std::string focusedRole;
    // Empty when the focused element is expected to report no subrole.
    std::optional<std::string> focusedSubrole;
};

TEST(SimAXFixtures, EachHostReportsItsTypicalFocus) {
    const FixtureCase cases[] = {
        {"native editor", [](SimDesktop& d) { fixtures::nativeTextEditor(d); }, "com.apple.TextEdit", "AXTextArea", {}},
        {"browser field", [](SimDesktop& d) { fixtures::browserPageField(d); }, "com.google.Chrome", "AXTextArea", {}},
        {"address bar", [](SimDesktop& d) { fixtures::browserAddressBar(d); }, "com.google.Chrome", "AXTextField", {}},
        {"secure field", [](SimDesktop& d) { fixtures::browserSecureField(d); }, "com.google.Chrome", "AXTextField",
         "AXSecureTextField"},
        {"menu item", [](SimDesktop& d) { fixtures::browserMenuItem(d); }, "com.google.Chrome", "AXMenuItem", {}},
        {"dark page", [](SimDesktop& d) { fixtures::darkBrowserPage(d); }, "com.google.Chrome", "AXWindow",
         "AXStandardWindow"},
        {"web-runtime chat", [](SimDesktop& d) { fixtures::webRuntimeChat(d); }, "com.tinyspeck.slackmacgap",
         "AXWindow", "AXStandardWindow"},
        {"messenger", [](SimDesktop& d) { fixtures::messengerComposer(d); }, "ru.keepcoder.Telegram", "AXTextArea", {}},
        {"terminal", [](SimDesktop& d) { fixtures::terminal(d); }, "com.apple.Terminal", "AXTextArea", {}},
        {"code editor",
         [](SimDesktop& d) { fixtures::codeEditorWithTerminal(d); },
         "com.microsoft.VSCode",
         "AXTextArea",
         {}},
        {"file manager", [](SimDesktop& d) { fixtures::fileManager(d); }, "com.apple.finder", "AXOutline", {}},
        {"password manager", [](SimDesktop& d) { fixtures::passwordManager(d); }, "com.1password.1password",
         "AXTextField", "AXSecureTextField"},
        {"remote desktop", [](SimDesktop& d) { fixtures::remoteDesktop(d); }, "com.microsoft.rdc.macos", "AXGroup", {}},
    };
    // Each case gets its own clock and desktop, so a host from an earlier case cannot be
    // frontmost.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualTime time;
        SimDesktop desktop(time);
        c.build(desktop);
        auto& ax = desktop.accessibility();
        auto front = desktop.workspace().frontmostApplication();
        ASSERT_TRUE(front);
        EXPECT_EQ(front->bundleIdentifier, c.bundle);
        // The focus is read system-wide, not from the application, and its pid must match the
        // frontmost application's.
        auto focused = ax.elementAttribute(ax.systemWideElement(), "AXFocusedUIElement");
        ASSERT_TRUE(focused);
        EXPECT_EQ(ax.stringAttribute(focused, "AXRole"), c.focusedRole);
        EXPECT_EQ(ax.stringAttribute(focused, "AXSubrole"), c.focusedSubrole);
        EXPECT_EQ(ax.pid(focused).value(), front->pid);
    }
}

TEST(SimAXFixtures, MessengerComposerSitsInTheLowerQuarterAndSearchInTheUpper) {
    VirtualTime time;
    SimDesktop desktop(time);
    auto messenger = fixtures::messengerComposer(desktop);
    // With y growing downward, the composer's top edge must lie in the last quarter of the
    // window's height and the search field's bottom edge in the first quarter.
    auto window = *messenger.window.frame();
    auto quarter = window.size.height / 4;
    EXPECT_GE(messenger.composer.frame()->minY(), window.maxY() - quarter);
    EXPECT_LE(messenger.searchField.frame()->maxY(), window.minY() + quarter);
}

TEST(SimAXFixtures, IntegratedTerminalCarriesTerminalEvidenceAndPasswordManagerSecuresTheKeyboard) {
    VirtualTime time;
    SimDesktop desktop(time);
    // The editor fixture marks its terminal panel through both identifier and role description.
    // Secure event input stays off until the password manager fixture is built on the same
    // desktop.
    auto editor = fixtures::codeEditorWithTerminal(desktop);
    auto& ax = desktop.accessibility();
    auto panel = ax.element(editor.terminalPanel);
    EXPECT_EQ(ax.stringAttribute(panel, "AXIdentifier"), "terminal");
    EXPECT_EQ(ax.stringAttribute(panel, "AXRoleDescription"), "terminal");
    EXPECT_FALSE(desktop.keyboard().isSecureEventInputEnabled());
    fixtures::passwordManager(desktop);
    EXPECT_TRUE(desktop.keyboard().isSecureEventInputEnabled());
}

TEST(SimAXFixtures, AddressBarLiesOutsideTheWebAreaAndThePageFieldInside) {
    VirtualTime time;
    SimDesktop desktop(time);
    auto page = fixtures::browserAddressBar(desktop);
    // Walks the parent chain from node to the root and returns true as soon as ancestor is met. A
    // null node gives false.
    auto isUnder = [](SimAXNode* node, const SimAXNode& ancestor) {
        for (; node; node = node->parent())
            if (node == &ancestor)
                return true;
        return false;
    };
    EXPECT_FALSE(isUnder(&page.field, page.webArea));
    auto field = fixtures::browserPageField(desktop);
    EXPECT_TRUE(isUnder(&field.field, field.webArea));
    // The page field's web area also exposes the page address through its AXURL attribute.
    EXPECT_EQ(desktop.accessibility()
                  .copyAttributeValue(desktop.accessibility().element(field.webArea), "AXURL")
                  ->asURL()
                  ->absoluteString,
              "https://mail.example.com/compose");
}

} // namespace
} // namespace orvane::platform::sim
