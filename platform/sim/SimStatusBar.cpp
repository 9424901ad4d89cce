#include "platform/sim/SimStatusBar.h"

namespace orvane::platform::sim {

namespace {

class SimStatusItem final : public StatusItem {
public:
    explicit SimStatusItem(std::shared_ptr<SimStatusBar::Shown> shown) : shown_(std::move(shown)) {}
    bool hasButton() const override { return shown_->hasButton; }
    void setImage(StatusItemImage image) override {
        change([&] { shown_->image = std::move(image); });
    }
    void setToolTip(std::string toolTip) override {
        change([&] { shown_->toolTip = std::move(toolTip); });
    }
    void setAccessibilityLabel(std::string label) override {
        change([&] { shown_->accessibilityLabel = std::move(label); });
    }
    void setMenu(Menu menu) override {
        change([&] { shown_->menu = std::move(menu); });
    }

private:
    template <class Change>
    void change(Change&& apply) {
        apply();
        ++shown_->renders;
    }
    std::shared_ptr<SimStatusBar::Shown> shown_;
};

} // namespace

std::unique_ptr<StatusItem> SimStatusBar::makeSquareItem() {
    auto shown = std::make_shared<Shown>();
    shown->hasButton = !refusesButtons_;
    ++made_;
    std::erase_if(items_, [](const auto& item) { return item.expired(); });
    items_.push_back(shown);
    return std::make_unique<SimStatusItem>(std::move(shown));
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
            simValidateMenuItems(*item.submenu);
            continue;
        }
        if (item.isSeparator)
            continue;
        const auto target = item.target.lock();
        item.isEnabled = !item.action.empty() && target && target->validateMenuItem(item);
    }
}

const MenuItem* simFindMenuItem(const std::vector<MenuItem>& items, std::string_view title) {
    for (const MenuItem& item : items) {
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
    Menu menu = present[index]->menu;
    simValidateMenuItems(menu.items);
    return menu;
}

bool SimStatusBar::choose(std::string_view title, std::size_t index) const {
    const auto menu = openMenu(index);
    const MenuItem* item = menu ? simFindMenuItem(menu->items, title) : nullptr;
    if (!item || !item->isEnabled || item->submenu)
        return false;
    const auto target = item->target.lock();
    if (!target)
        return false;
    target->performAction(item->action, *item);
    return true;
}

} // namespace orvane::platform::sim
