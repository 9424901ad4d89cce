#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// One line of a settings card: the label (13.25 medium) with an optional description under it (12, captionText,
// wrapping onto as many lines as it needs), flexible space, and the trailing control vertically centred on the whole
// row. Inset 16 across and 10 down, at least 46 high; no background of its own. A row that is coming soon shows its
// label in the caption colour with the "Скоро" badge 7 after it; its control is still there, enabled or not as the
// page decides.
struct SettingsRow {
    static constexpr double kSpacing = 12;
    static constexpr double kLineSpacing = 2;
    static constexpr double kLabelSize = 13.25;
    static constexpr double kDescriptionSize = 12;
    static constexpr std::string_view kDescriptionColor = "captionText";
    static constexpr double kSoonTagSpacing = 7;
    static constexpr std::string_view kSoonTagText = "Скоро";
    static constexpr double kHorizontalInset = 16;
    static constexpr double kVerticalInset = 10;
    static constexpr double kMinimumHeight = 46;

    std::string label;
    std::optional<std::string> description;
    bool isSoon = false;

    std::string_view labelColor() const { return isSoon ? "captionText" : "textPrimary"; }
    bool showsSoonTag() const { return isSoon; }
};

} // namespace orvane
