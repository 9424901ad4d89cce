/*
 * Items made here keep every appearance setting they are given and return it from appearance(),
 * drawing nothing. Each item holds a share of the bar's counter, and the bar's itemCount reads
 * those shares to count live items.
 */
#include "platform/linux/HeadlessStatusBar.h"

namespace orvane::platform::linux_host {

namespace {

class HeadlessStatusItem final : public StatusItem {
public:
    // Destroying the item drops this share and lowers the bar's use count by one.
    explicit HeadlessStatusItem(std::shared_ptr<int> living) : living_(std::move(living)) {}
    // A button is always reported.
    bool hasButton() const override { return true; }
    void setImage(StatusItemImage image) override { appearance_.image = std::move(image); }
    void setImagePosition(StatusItemImagePosition position) override { appearance_.imagePosition = position; }
    void setToolTip(std::string toolTip) override { appearance_.toolTip = std::move(toolTip); }
    void setAccessibilityLabel(std::string label) override { appearance_.accessibilityLabel = std::move(label); }
    void setMenu(Menu menu) override { appearance_.menu = std::move(menu); }
    StatusItemAppearance appearance() const override { return appearance_; }

private:
    std::shared_ptr<int> living_;
    StatusItemAppearance appearance_;
};

} // namespace

std::unique_ptr<StatusItem> HeadlessStatusBar::makeSquareItem() {
    return std::make_unique<HeadlessStatusItem>(living_);
}

} // namespace orvane::platform::linux_host
