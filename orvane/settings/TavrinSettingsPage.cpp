/*
 * Gives a settings page one of two fixed column layouts, compact or regular. The column's width is
 * the page's width, limited to that layout's maximum.
 */
#include "orvane/settings/TavrinSettingsPage.h"

#include <algorithm>

namespace orvane {

TavrinSettingsPageLayout TavrinSettingsPage::layoutFor(bool compact) {
    if (compact)
        return {.titleToContent = 12, .horizontalInset = 24, .topInset = 16, .bottomInset = 16, .maximumWidth = 760};
    return {.titleToContent = 20, .horizontalInset = 30, .topInset = 16, .bottomInset = 28, .maximumWidth = 680};
}

double TavrinSettingsPage::columnWidth(double pageWidth) const {
    // For example, a regular page 900 wide gets 680, a compact page 700 wide keeps 700, and a
    // negative width becomes 0.
    return std::clamp(pageWidth, 0.0, layout().maximumWidth);
}

} // namespace orvane
