#pragma once

#include "concurrency/Published.h"
#include "concurrency/Subscription.h"
#include "orvane/settings/TavrinSettingsDestination.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// How the sidebar names a settings page, in row order: the raw value (the case name), the title and the symbol.
struct TavrinSettingsSidebarPage {
    TavrinSettingsDestination destination;
    std::string_view rawValue;
    std::string_view title;
    std::string_view symbol;
};
const std::array<TavrinSettingsSidebarPage, 5>& tavrinSettingsSidebarPages();

// The page selection the settings view hands to the sidebar: `current` is the page shown; `write` asks for another,
// which the view may refuse (it then leaves `current` as it was).
struct TavrinSettingsSelection {
    const concurrency::Published<TavrinSettingsDestination>& current;
    std::function<void(TavrinSettingsDestination)> write;
};

// The 216-point column on the left of the settings window: the application's icon and name, the group label
// "Главное" and one row per page. It keeps no selection of its own: a row is selected exactly while the selection
// shows its page, and a click writes the row's page into the selection (also the page already shown). Each row keeps
// only whether the pointer is over it. Main thread.
class TavrinSettingsSidebar {
public:
    static constexpr double kWidth = 216;
    static constexpr std::string_view kBackground = "sidebarBackground";
    // Header: icon 36 × 36 (corner 8.5, shadow of controlAccent at 0.16, radius 3, 2 down), then two lines.
    static constexpr std::string_view kAppName = "Tavrin";        // 14 semibold, textPrimary
    static constexpr std::string_view kAppSubtitle = "Настройки"; // 11 regular, captionText
    static constexpr double kIconSize = 36;
    static constexpr double kIconCornerRadius = 8.5;
    static constexpr double kHeaderSpacing = 11;
    static constexpr double kHeaderHorizontalInset = 16;
    static constexpr double kHeaderTopInset = 14;
    static constexpr double kHeaderBottomInset = 12;
    // Group label: as written, 10.75 semibold, letter spacing 0.12, captionText, inset 19 across and 4 below.
    static constexpr std::string_view kGroupLabel = "Главное";
    static constexpr double kGroupLabelSize = 10.75;
    static constexpr double kGroupLabelLetterSpacing = 0.12;
    static constexpr double kGroupLabelHorizontalInset = 19;
    static constexpr double kGroupLabelBottomInset = 4;
    // Rows: spacing 2, inset 10 across; each 31 high, inset 9, symbol 13 medium in an 18-point box, title 13, spacing
    // 10, on a rounded rectangle of radius 7.
    static constexpr double kRowSpacing = 2;
    static constexpr double kRowsHorizontalInset = 10;
    static constexpr double kRowHeight = 31;
    static constexpr double kRowHorizontalInset = 9;
    static constexpr double kRowContentSpacing = 10;
    static constexpr double kRowSymbolBoxWidth = 18;
    static constexpr double kRowFontSize = 13;
    static constexpr double kRowCornerRadius = 7;
    static constexpr double kMinimumBottomSpace = 16;
    static constexpr std::string_view kIdentifierPrefix = "settings-sidebar-";

    struct Row {
        TavrinSettingsDestination destination;
        std::string identifier; // "settings-sidebar-" and the raw value
        std::string_view title;
        std::string_view symbol;
        bool selected = false;
        bool hovering = false;
        bool semibold = false;
        std::string_view foreground;
        std::optional<std::string_view> fill; // none: nothing behind the row

        friend bool operator==(const Row&, const Row&) = default;
    };

    explicit TavrinSettingsSidebar(TavrinSettingsSelection selection);
    TavrinSettingsSidebar(const TavrinSettingsSidebar&) = delete;
    TavrinSettingsSidebar& operator=(const TavrinSettingsSidebar&) = delete;

    // In page order; rebuilt when the selection or a hover changes.
    const concurrency::Published<std::vector<Row>>& rows() const { return rows_; }
    void click(std::size_t index) const;
    void setHovering(std::size_t index, bool hovering);

private:
    void rebuild();

    TavrinSettingsSelection selection_;
    std::vector<bool> hovering_;
    concurrency::Published<std::vector<Row>> rows_;
    concurrency::Subscription selectionChanges_;
};

} // namespace orvane
