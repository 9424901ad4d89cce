#pragma once

#include <string_view>

namespace orvane {

// The settings window's own chrome: it covers the whole window, title-bar strip included, on windowBackground. A
// 46-point title bar runs the sidebar's colour up through its left 216 points, centres "Настройки" (13 semibold,
// textPrimary) over the rest and continues the sidebar's edge as a 0.5-point line in border; the content fills the
// rest, top-aligned. The window's own buttons sit over it.
struct TavrinSettingsWindowFrame {
    static constexpr double kTitleBarHeight = 46;
    static constexpr double kSidebarWidth = 216;
    static constexpr std::string_view kTitle = "Настройки";
    static constexpr double kTitleSize = 13;
    static constexpr std::string_view kTitleColor = "textPrimary";
    static constexpr std::string_view kBackground = "windowBackground";
    static constexpr std::string_view kSidebarBackground = "sidebarBackground";
    static constexpr double kDividerWidth = 0.5;
    static constexpr std::string_view kDividerColor = "border";
    // Between the sidebar and the page, below the title bar.
    static constexpr double kPageSeparatorWidth = 0.5;
    static constexpr std::string_view kPageSeparatorColor = "hairline";
};

} // namespace orvane
