/*
 * Each item the bar makes gets a Shown record. The bar shares that record with the returned
 * SimStatusItem and keeps only a weak reference, so an item drops out of items() once its owner
 * destroys it. Item setters write into Shown and bump renders; drawing calls are dropped when
 * there is no button, while setMenu always applies. openMenu copies a live item's menu and
 * validates the copy, and choose searches that copy and sends the entry's action to its target.
 * Logging goes through the recorder, which may be empty.
 */
#include "platform/sim/SimStatusBar.h"

namespace orvane::platform::sim {

namespace {

class SimStatusItem final : public StatusItem {
public:
    SimStatusItem(std::shared_ptr<SimStatusBar::Shown> shown, SimStatusBar::Recorder record)
        : shown_(std::move(shown)), record_(std::move(record)) {}
    // Logs removal; the Shown itself lives on while any caller of items() still holds it.
    ~SimStatusItem() override { log("statusBar.removeItem", {}); }
    bool hasButton() const override { return shown_->hasButton; }
    void setImage(StatusItemImage image) override {
        // The detail is the symbol name when one is set, otherwise "letter:" followed by the
        // letter. It is built before the lambda moves image away.
        const std::string detail = image.symbolName ? *image.symbolName : "letter:" + image.letter;
        drawOnButton("statusItem.setImage", detail, [&] { shown_->image = std::move(image); });
    }
    void setImagePosition(StatusItemImagePosition position) override {
        drawOnButton("statusItem.setImagePosition", simImagePositionName(position),
                     [&] { shown_->imagePosition = position; });
    }
    void setToolTip(std::string toolTip) override {
        drawOnButton("statusItem.setToolTip", toolTip, [&] { shown_->toolTip = std::move(toolTip); });
    }
    void setAccessibilityLabel(std::string label) override {
        drawOnButton("statusItem.setAccessibilityLabel", label, [&] { shown_->accessibilityLabel = std::move(label); });
    }
    void setMenu(Menu menu) override {
        // Not gated on hasButton: a buttonless item still takes its menu and counts it as a
        // render.
        log("statusItem.setMenu", std::to_string(menu.items.size()));
        shown_->menu = std::move(menu);
        ++shown_->renders;
    }
    StatusItemAppearance appearance() const override {
        StatusItemAppearance appearance{.menu = shown_->menu};
        // Without a button only the menu is reported; image, position, tool tip and label stay
        // unset.
        if (!shown_->hasButton)
            return appearance;
        // An image equal to a default StatusItemImage is reported as no image.
        if (shown_->image != StatusItemImage{})
            appearance.image = shown_->image;
        appearance.imagePosition = shown_->imagePosition;
        appearance.toolTip = shown_->toolTip;
        appearance.accessibilityLabel = shown_->accessibilityLabel;
        return appearance;
    }

private:
    static std::string_view simImagePositionName(StatusItemImagePosition position) {
        switch (position) {
        case StatusItemImagePosition::noImage:
            return "noImage";
        case StatusItemImagePosition::imageOnly:
            return "imageOnly";
        case StatusItemImagePosition::imageLeading:
            return "imageLeading";
        case StatusItemImagePosition::imageTrailing:
            return "imageTrailing";
        }
        // Reached only for a value outside the listed enumerators.
        return "unknown";
    }
    void log(std::string_view operation, std::string_view detail) const {
        if (record_)
            record_(operation, detail);
    }
    // Without a button there is nothing to draw on: the call is dropped, as the platform's nil button drops it.
    template <class Change>
    void drawOnButton(std::string_view operation, std::string_view detail, Change&& apply) {
        if (!shown_->hasButton)
            return;
        // Logs before apply, because detail may view the very string that apply moves away
        // (setToolTip, setAccessibilityLabel).
        log(operation, detail);
        apply();
        ++shown_->renders;
    }
    std::shared_ptr<SimStatusBar::Shown> shown_;
    SimStatusBar::Recorder record_;
};

} // namespace

std::unique_ptr<StatusItem> SimStatusBar::makeSquareItem() {
    auto shown = std::make_shared<Shown>();
    shown->hasButton = !refusesButtons_;
    ++made_;
    // Pruning expired entries keeps the list bounded and keeps survivors in creation order, so
    // indices stay oldest-first.
    std::erase_if(items_, [](const auto& item) { return item.expired(); });
    items_.push_back(shown);
    if (record_)
        record_("statusBar.makeSquareItem", shown->hasButton ? "" : "without button");
    // The item gets its own copy of the recorder, so it can log after the bar is gone.
    return std::make_unique<SimStatusItem>(std::move(shown), record_);
}

std::vector<std::shared_ptr<const SimStatusBar::Shown>> SimStatusBar::items() const {
    std::vector<std::shared_ptr<const Shown>> present;
    for (const auto& item : items_)
        if (auto shown = item.lock())
            present.push_back(std::move(shown));
    return present;
}

namespace {

void simValidateMenuItems(std::vector<MenuItem>& items) {
    for (MenuItem& item : items) {
        if (item.submenu) {
            // A submenu entry is not validated itself and keeps its stored isEnabled; only its
            // children are checked.
            simValidateMenuItems(*item.submenu);
            continue;
        }
        if (item.isSeparator)
            continue;
        const auto target = item.target.lock();
        // Short-circuits, so validateMenuItem is asked only when the action is non-empty and the
        // target is still alive.
        item.isEnabled = !item.action.empty() && target && target->validateMenuItem(item);
    }
}

const MenuItem* simFindMenuItem(const std::vector<MenuItem>& items, std::string_view title) {
    for (const MenuItem& item : items) {
        // Depth-first and first match wins: an entry is checked before its submenu, and separators
        // never match by title.
        if (!item.isSeparator && item.title == title)
            return &item;
        if (item.submenu)
            if (const MenuItem* found = simFindMenuItem(*item.submenu, title))
                return found;
    }
    return nullptr;
}

} // namespace

std::optional<Menu> SimStatusBar::openMenu(std::size_t index) const {
    const auto present = items();
    if (index >= present.size())
        return std::nullopt;
    // A copy: validation changes isEnabled here only, never on the stored menu.
    Menu menu = present[index]->menu;
    simValidateMenuItems(menu.items);
    return menu;
}

bool SimStatusBar::choose(std::string_view title, std::size_t index) const {
    const auto menu = openMenu(index);
    const MenuItem* item = menu ? simFindMenuItem(menu->items, title) : nullptr;
    // item points into the local menu, which lives until choose returns. Entries that open a
    // submenu cannot be chosen.
    if (!item || !item->isEnabled || item->submenu)
        return false;
    // The target is locked again because it may have gone since validation.
    const auto target = item->target.lock();
    if (!target)
        return false;
    target->performAction(item->action, *item);
    return true;
}

} // namespace orvane::platform::sim
