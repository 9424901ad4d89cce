#pragma once

#include <string>
#include <string_view>

namespace orvane {

// The spacing and insets of a settings page's column; the compact layout is tighter but allows a wider column.
struct TavrinSettingsPageLayout {
    double titleToContent = 0;
    double horizontalInset = 0; // left and right
    double topInset = 0;
    double bottomInset = 0;
    double maximumWidth = 0; // of the column, insets included

    friend bool operator==(const TavrinSettingsPageLayout&, const TavrinSettingsPageLayout&) = default;
};

// One settings page: a vertically scrolling page (indicators shown) on windowBackground holding a leading column of
// the title (22 bold, textPrimary) and the content. The column takes the page's width up to its greatest width and
// stays at the top leading corner, so a wide window leaves space on the right. The title scrolls with the content.
struct TavrinSettingsPage {
    static constexpr double kTitleSize = 22;
    static constexpr std::string_view kTitleColor = "textPrimary";
    static constexpr std::string_view kBackground = "windowBackground";

    std::string title;
    bool compact = false;

    static TavrinSettingsPageLayout layoutFor(bool compact);
    TavrinSettingsPageLayout layout() const { return layoutFor(compact); }
    // The column's width, insets included, in a page `pageWidth` wide.
    double columnWidth(double pageWidth) const;
};

} // namespace orvane
