/*
 * Builds the status item's menu as plain values, a whole new menu on every call. The order of
 * entries comes from makeStatusMenuEntries for the feedback setting. Each entry becomes one item
 * aimed at the controller, except the update check, which is aimed at the update action. The copy
 * entry is followed by the late cloud copies, either as one item or as a submenu.
 */
#include "orvane/shell/status/TavrinStatusMenu.h"

#include "orvane/records/UnicodeText.h"
#include "orvane/shell/runtime/TavrinManualUpdateAction.h"
#include "orvane/shell/status/StatusItemHelpers.h"
#include "platform/KeyboardEvents.h"

#include <algorithm>

namespace orvane {

namespace {

using platform::MenuItem;

// Every item here goes through this helper so that a disabled item has no action at all. The
// target is held weakly, so the item does not keep the controller alive.
MenuItem statusMenuItem(std::string title, std::string_view action,
                        const std::weak_ptr<platform::MenuItemTarget>& target, bool enabled = true) {
    MenuItem item;
    item.title = std::move(title);
    // An item that cannot act carries no action, so the menu shows it disabled whatever validates it.
    if (enabled)
        item.action = std::string(action);
    item.isEnabled = enabled;
    item.target = target;
    return item;
}

// The request ID, upper-cased, is the item's represented object. It lets the one action shared by
// all late copies tell which text was chosen.
MenuItem lateCopyItem(std::string title, const LateCloudCopyTarget& late,
                      const std::weak_ptr<platform::MenuItemTarget>& controller) {
    MenuItem item = statusMenuItem(std::move(title), TavrinStatusMenu::kCopyLateCloudTranscript, controller);
    item.representedObject = platform::PropertyValue(late.requestID.upperString());
    return item;
}

// With no targets nothing is added. With one target there is a single item with a fixed title. Two
// or more go into a "Восстановленные тексты" submenu, where each child shows its own text's
// preview; three targets give one group item with three children.
void appendLateCopies(std::vector<MenuItem>& items, const TavrinStatusMenu::Inputs& inputs) {
    const auto& targets = inputs.lateCloudCopyTargets;
    if (targets.empty())
        return;
    if (targets.size() == 1) {
        items.push_back(lateCopyItem("Скопировать восстановленный текст", targets.front(), inputs.controller));
        return;
    }
    MenuItem group;
    group.title = "Восстановленные тексты";
    group.submenuTitle = group.title;
    std::vector<MenuItem> children;
    for (const auto& late : targets)
        children.push_back(lateCopyItem(TavrinStatusMenu::lateTextTitle(late.text), late, inputs.controller));
    group.submenu = std::move(children);
    items.push_back(std::move(group));
}

} // namespace

// Newlines become spaces before the cut, so "a\nb" is titled "Скопировать: a b". The cut counts
// user-perceived characters (kLateTextPreviewLength), not bytes.
std::string TavrinStatusMenu::lateTextTitle(std::string_view text) {
    std::string oneLine(text);
    std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
    return "Скопировать: " + unicode::graphemePrefix(oneLine, kLateTextPreviewLength);
}

platform::Menu TavrinStatusMenu::make(const Inputs& inputs) {
    std::vector<MenuItem> items;
    // makeStatusMenuEntries decides which entries appear and in what order, using feedbackEnabled.
    // The switch only turns each entry into items.
    for (TavrinStatusMenuEntry entry : makeStatusMenuEntries(inputs.feedbackEnabled)) {
        switch (entry) {
        case TavrinStatusMenuEntry::openTavrin:
            items.push_back(statusMenuItem("Открыть Tavrin", kOpenStatusWindow, inputs.controller));
            break;
        case TavrinStatusMenuEntry::copyLastTranscript:
            items.push_back(statusMenuItem("Скопировать последнюю диктовку", kCopyLastTranscript, inputs.controller,
                                           inputs.canCopyLastTranscript));
            // The late copies follow the copy-last item whether or not that item is enabled.
            appendLateCopies(items, inputs);
            break;
        case TavrinStatusMenuEntry::history:
            items.push_back(statusMenuItem("История диктовок…", kOpenHistoryWindow, inputs.controller));
            break;
        case TavrinStatusMenuEntry::latestFeedback:
            items.push_back(statusMenuItem("Сообщить о последней диктовке…", kOpenLatestFeedback, inputs.controller,
                                           inputs.hasLatestFeedbackTarget));
            break;
        case TavrinStatusMenuEntry::separator:
            items.push_back(MenuItem::separator());
            break;
        case TavrinStatusMenuEntry::settings:
            items.push_back(statusMenuItem("Настройки…", kOpenSettingsWindow, inputs.controller));
            break;
        case TavrinStatusMenuEntry::checkForUpdates:
            // Enabled as the update action validates it when the menu opens.
            items.push_back(
                statusMenuItem("Проверить обновления", TavrinManualUpdateAction::kAction, inputs.updateAction));
            break;
        case TavrinStatusMenuEntry::quit: {
            // This is the only item with a key equivalent: Command-Q.
            MenuItem quit = statusMenuItem("Завершить Tavrin", kQuit, inputs.controller);
            quit.keyEquivalent = "q";
            quit.modifierFlags = platform::modifier_flag::command;
            items.push_back(std::move(quit));
            break;
        }
        }
    }
    return platform::Menu{.title = {}, .items = std::move(items)};
}

} // namespace orvane
