/*
 * Keeps the copy row's appearance and frames, and turns pointer events into hover reports and
 * clicks. Every change to what the view draws ends in the change signal, and the view redraws from
 * the getters. The content frames depend on both the bounds from layout and the label size the
 * view measures, so either call re-places the icon and label.
 */
#include "orvane/hud/ToastActionRowModel.h"

#include "orvane/hud/HUDSymbols.h"

#include <cmath>

namespace orvane {

ToastActionRowModel::ToastActionRowModel(platform::Logger logger) : logger_(std::move(logger)) {}

void ToastActionRowModel::setEnabled(bool enabled) {
    // Setting the same value returns early, so observers hear only real changes.
    if (enabled == isEnabled_) {
        return;
    }
    isEnabled_ = enabled;
    changed_.emit();
}

void ToastActionRowModel::configure(bool copied, bool hovered, std::string_view title, std::string_view symbol) {
    const std::string_view shownSymbol = copied ? kCopiedSymbol : symbol;
    // An unknown symbol leaves symbolName_ as it was, so the previous icon stays; copied always
    // asks for the checkmark.
    if (hudSymbolIsKnown(shownSymbol)) {
        symbolName_ = std::string(shownSymbol);
    }
    tint_ = copied ? kConfirmationGreen : kLabelWhite;
    title_ = std::string(copied ? kCopiedTitle : title);
    // No hover highlight while the confirmation shows, whatever `hovered` says.
    highlight_ = !copied && hovered ? kHoverWhite : HUDColor::clear();
    layoutContent(); // the label's width may have changed
    changed_.emit();
}

void ToastActionRowModel::layout(platform::Size bounds) {
    bounds_ = bounds;
    layoutContent();
    changed_.emit();
}

void ToastActionRowModel::setLabelIntrinsicSize(platform::Size size) {
    labelIntrinsicSize_ = size;
    layoutContent();
    changed_.emit();
}

// The icon, a gap and the label form one group, centred across the row and lifted 2 points above its middle (the row
// is not flipped: y grows upwards).
void ToastActionRowModel::layoutContent() {
    // Example: label 80.3 wide gives ceil 81 + 8 = 89; in a 300×40 row groupLeft = (300 − (89 + 13
    // + 7)) / 2 = 95.5, centre = 22, icon y = 15.5.
    const double labelWidth = std::ceil(labelIntrinsicSize_.width) + 8;
    const double groupLeft = (bounds_.width - (labelWidth + kIconSide + kIconLabelGap)) / 2;
    const double centre = bounds_.height / 2 + 2;
    iconFrame_ = {{groupLeft, centre - kIconSide / 2}, {kIconSide, kIconSide}};
    labelFrame_ = {{groupLeft + kIconSide + kIconLabelGap, centre - labelIntrinsicSize_.height / 2},
                   {labelWidth, labelIntrinsicSize_.height}};
}

bool ToastActionRowModel::hitTest(platform::Point point) const {
    return platform::Rect{{0, 0}, bounds_}.contains(point);
}

void ToastActionRowModel::mouseEntered() {
    // While disabled, entry neither highlights nor reports.
    if (!isEnabled_) {
        return;
    }
    highlight_ = kHoverWhite;
    changed_.emit();
    if (onHoverChanged) {
        onHoverChanged(true);
    }
}

void ToastActionRowModel::mouseExited() {
    // Exit always clears the highlight and reports false, enabled or not, so a highlight set
    // before disabling is removed.
    highlight_ = HUDColor::clear();
    changed_.emit();
    if (onHoverChanged) {
        onHoverChanged(false);
    }
}

void ToastActionRowModel::mouseDown(platform::Point locationInWindow, bool windowIsKey) {
    // Logged before the enabled check, so presses on a disabled row are recorded too.
    logger_.info("ToastActionRow mouseDown",
                 {{"enabled", isEnabled_}, {"locWindow", hudPointText(locationInWindow)}, {"windowKey", windowIsKey}});
    if (isEnabled_ && onClick) {
        onClick();
    }
}

} // namespace orvane
