#include "platform/linux/HeadlessStatusBar.h"

namespace orvane::platform::linux_host {

namespace {

class HeadlessStatusItem final : public StatusItem {
public:
    bool hasButton() const override { return true; }
    void setImage(StatusItemImage) override {}
    void setToolTip(std::string) override {}
    void setAccessibilityLabel(std::string) override {}
    void setMenu(Menu) override {}
};

} // namespace

std::unique_ptr<StatusItem> HeadlessStatusBar::makeSquareItem() {
    return std::make_unique<HeadlessStatusItem>();
}

} // namespace orvane::platform::linux_host
