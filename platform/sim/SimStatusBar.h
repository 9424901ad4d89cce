#pragma once

#include "platform/StatusBar.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::platform::sim {

// The status bar as a test sees it: the items in it, what each shows, and a bar that hands out items without a button
// on demand. Items leave the bar when their owner destroys them. Every item made or removed and every drawing call is
// written to the desktop's call log ("statusBar.makeSquareItem", "statusBar.removeItem", "statusItem.setImage" with
// the symbol or "letter:" and the letter, "statusItem.setImagePosition", "statusItem.setToolTip",
// "statusItem.setAccessibilityLabel", "statusItem.setMenu" with its number of entries).
class SimStatusBar final : public StatusBar {
public:
    // What one item shows now; shared with the item, so it outlives nothing it should not.
    struct Shown {
        bool hasButton = true;
        StatusItemImage image;
        StatusItemImagePosition imagePosition = StatusItemImagePosition::noImage;
        std::string toolTip;
        std::string accessibilityLabel;
        Menu menu;
        int renders = 0; // drawing calls the item took (on an item without a button, only its menu)
    };
    using Recorder = std::function<void(std::string_view operation, std::string_view detail)>;

    explicit SimStatusBar(Recorder record = {}) : record_(std::move(record)) {}

    std::unique_ptr<StatusItem> makeSquareItem() override;

    // Items made from now on come without a button (the bar refuses them).
    void setRefusesButtons(bool refuses) { refusesButtons_ = refuses; }
    // The items in the bar, oldest first.
    std::vector<std::shared_ptr<const Shown>> items() const;
    int madeCount() const { return made_; }

    // The user opens the menu of the item at `index` (oldest first): as a menu opening does, every item is validated
    // first (an item with an action asks its target, an item without one or whose target is gone is disabled). The
    // menu as the user sees it; none when there is no such item.
    std::optional<Menu> openMenu(std::size_t index = 0) const;
    // The user opens that menu and chooses the first entry titled `title` (submenus included): its action goes to its
    // target with the item. False, and nothing sent, when no such entry is there or it shows disabled.
    bool choose(std::string_view title, std::size_t index = 0) const;

private:
    Recorder record_;
    bool refusesButtons_ = false;
    int made_ = 0;
    std::vector<std::weak_ptr<Shown>> items_;
};

} // namespace orvane::platform::sim
