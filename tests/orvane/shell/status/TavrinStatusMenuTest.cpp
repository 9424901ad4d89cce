/*
 * Tests for the status menu builder. make takes a set of conditions (whether the last transcript
 * can be copied, the feedback switch, whether a latest feedback target exists, any late cloud copy
 * targets) plus the controller and update targets, and returns a menu whose titles, actions,
 * enabled states and targets are checked here. lateTextTitle builds the preview title for a
 * recovered text, and its limit is measured in user-perceived characters. A target that accepts
 * every item and does nothing serves as the controller, so only the menu's structure is under
 * test.
 */
#include "orvane/shell/status/TavrinStatusMenu.h"

#include "orvane/shell/runtime/TavrinManualUpdateAction.h"
#include "platform/KeyboardEvents.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

class StatusMenuTestTarget final : public platform::MenuItemTarget {
public:
    bool validateMenuItem(const platform::MenuItem&) override { return true; }
    void performAction(std::string_view, const platform::MenuItem&) override {}
};

// Separators become "---" so that a whole menu can be compared as one vector of strings.
std::vector<std::string> statusMenuTitles(const platform::Menu& menu) {
    std::vector<std::string> titles;
    for (const auto& item : menu.items)
        titles.push_back(item.isSeparator ? "---" : item.title);
    return titles;
}

// The request ID is built from 16 bytes all equal to n, so the same n always gives the same ID.
// The test below rebuilds an expected ID this way.
LateCloudCopyTarget statusMenuLate(std::uint8_t n, std::string text) {
    std::array<std::uint8_t, 16> bytes{};
    bytes.fill(n);
    return {platform::Uuid::fromRandomBytes(bytes), std::move(text)};
}

TEST(TavrinStatusMenu, TheEntriesFollowTheFeedbackSwitchAndTheirConditions) {
    auto controller = std::make_shared<StatusMenuTestTarget>();
    auto update = std::make_shared<TavrinManualUpdateAction>();
    // With nothing switched on there are eight entries: the copy entry is disabled and has no
    // action, the open entry targets the controller, the update entry targets the update action,
    // and quit is Command-Q.
    const auto off = TavrinStatusMenu::make({.controller = controller, .updateAction = update});
    EXPECT_EQ(statusMenuTitles(off),
              (std::vector<std::string>{"Открыть Tavrin", "Скопировать последнюю диктовку", "История диктовок…", "---",
                                        "Настройки…", "Проверить обновления", "---", "Завершить Tavrin"}));
    const auto& copy = off.items[1];
    EXPECT_FALSE(copy.isEnabled) << "no last transcript";
    EXPECT_TRUE(copy.action.empty());
    EXPECT_EQ(off.items[0].action, "openStatusWindow");
    EXPECT_EQ(off.items[0].target.lock(), controller);
    EXPECT_EQ(off.items[5].action, "checkForUpdates:");
    EXPECT_EQ(off.items[5].target.lock(), update) << "the update action validates its own entry";
    const auto& quit = off.items.back();
    EXPECT_EQ(quit.action, "quit");
    EXPECT_EQ(quit.keyEquivalent, "q");
    EXPECT_EQ(quit.modifierFlags, platform::modifier_flag::command);

    // Turning feedback on adds the report entry at index 3, making nine entries; it stays disabled
    // while there is no latest feedback target.
    const auto on = TavrinStatusMenu::make(
        {.canCopyLastTranscript = true, .feedbackEnabled = true, .controller = controller, .updateAction = update});
    ASSERT_EQ(on.items.size(), 9u);
    EXPECT_EQ(on.items[3].title, "Сообщить о последней диктовке…");
    EXPECT_FALSE(on.items[3].isEnabled) << "no latest feedback target";
    EXPECT_TRUE(on.items[1].isEnabled);
    EXPECT_EQ(on.items[1].action, "copyLastTranscript");

    // With a latest target, the report entry is enabled and carries its action.
    const auto withTarget =
        TavrinStatusMenu::make({.feedbackEnabled = true, .hasLatestFeedbackTarget = true, .controller = controller});
    EXPECT_TRUE(withTarget.items[3].isEnabled);
    EXPECT_EQ(withTarget.items[3].action, "openLatestFeedback");
}

TEST(TavrinStatusMenu, LateCloudTextsComeRightAfterTheCopyEntryAsOneItemOrASubmenu) {
    auto controller = std::make_shared<StatusMenuTestTarget>();
    const auto one = statusMenuLate(1, "первый");
    // One late text gives a single item at index 2, right after the copy entry, with the
    // uppercased request ID as its represented object.
    const auto single = TavrinStatusMenu::make({.lateCloudCopyTargets = {one}, .controller = controller});
    ASSERT_EQ(single.items.size(), 9u);
    EXPECT_EQ(single.items[2].title, "Скопировать восстановленный текст");
    EXPECT_EQ(single.items[2].action, "copyLateCloudTranscript:");
    EXPECT_FALSE(single.items[2].submenu);
    EXPECT_EQ(single.items[2].representedObject, platform::PropertyValue(one.requestID.upperString()));
    EXPECT_FALSE(single.items[1].isEnabled) << "offered even without a last transcript";

    // Two late texts are grouped under a submenu with no action of its own. The newline in the
    // first text becomes a space, and the second text of 61 characters is cut to its first 60.
    const std::string sixty(60, 'a');
    const auto two = TavrinStatusMenu::make(
        {.lateCloudCopyTargets = {statusMenuLate(2, "строка\nвторая"), statusMenuLate(3, sixty + "b")},
         .controller = controller});
    const auto& group = two.items[2];
    EXPECT_EQ(group.title, "Восстановленные тексты");
    EXPECT_TRUE(group.action.empty());
    ASSERT_TRUE(group.submenu);
    ASSERT_EQ(group.submenu->size(), 2u);
    EXPECT_EQ((*group.submenu)[0].title, "Скопировать: строка вторая");
    EXPECT_EQ((*group.submenu)[1].title, "Скопировать: " + sixty) << "61 characters lose the last";
    EXPECT_EQ((*group.submenu)[1].representedObject,
              platform::PropertyValue(statusMenuLate(3, "").requestID.upperString()));
}

// Each flag is two code points forming one character. Sixty flags stay whole, and a sixty-first
// character is dropped, so the limit counts characters rather than bytes or code points.
TEST(TavrinStatusMenu, APreviewCountsUserPerceivedCharacters) {
    std::string sixtyFlags;
    for (int i = 0; i < 60; ++i)
        sixtyFlags += "🇫🇷";
    EXPECT_EQ(TavrinStatusMenu::lateTextTitle(sixtyFlags), "Скопировать: " + sixtyFlags) << "exactly 60: whole";
    EXPECT_EQ(TavrinStatusMenu::lateTextTitle(sixtyFlags + "é"), "Скопировать: " + sixtyFlags);
}

} // namespace
} // namespace orvane
