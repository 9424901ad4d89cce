#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The look every picker of the settings window shares: the pill that shows the current choice, the popover that
// lists the choices and the rows in it. Colours are the design kit's palette tokens by name, resolved by the views
// under the current appearance; "white" is plain white in either appearance. Sizes are in points.

// The pill: its content in a row (spacing 5, inset 8 left and right and 4 above and below) on its fill, outlined by a
// rounded rectangle with continuous corners of radius 6 and clipped to it; a plain button.
struct SettingsPillFrame {
    static constexpr double kSpacing = 5;
    static constexpr double kHorizontalInset = 8;
    static constexpr double kVerticalInset = 4;
    static constexpr double kCornerRadius = 6;
    // The raised pills cast a faint shadow.
    static constexpr std::string_view kShadowColor = "shadow";
    static constexpr double kShadowRadius = 0.75;
    static constexpr double kShadowOffsetY = 0.5; // downwards

    std::string_view fill;
    std::string_view border;
    double borderWidth = 0;
    bool shadow = false;
    std::string_view trailingSymbol; // semibold
    double trailingSymbolSize = 0;
    std::string_view trailingSymbolColor;
    double spaceBeforeTrailingSymbol = 0;

    friend bool operator==(const SettingsPillFrame&, const SettingsPillFrame&) = default;
};

inline constexpr SettingsPillFrame kEditableHotkeyPillFrame{"accentTint", "accentBorder", 1, false, "pencil",
                                                            9.5,          "accent",       1};
inline constexpr SettingsPillFrame kHotkeyPillFrame{
    "keyCapBackground", "controlBorder", 0.5, false, "chevron.down", 8, "textTertiary", 2};
inline constexpr SettingsPillFrame kRecordingModePillFrame{
    "popoverBackground", "borderStrong", 0.5, true, "chevron.down", 8, "textTertiary", 1};
inline constexpr SettingsPillFrame kTranscriptionModelPillFrame{
    "popoverBackground", "borderStrong", 0.5, true, "chevron.down", 8, "textTertiary", 0};

// The popover: the rows stacked without spacing, inset 4 above and below, at a fixed width, on the surface colour.
struct SettingsPopoverFrame {
    static constexpr double kVerticalInset = 4;
    static constexpr std::string_view kBackground = "surface";
    static constexpr double kHotkeyPresetWidth = 240;
    static constexpr double kRecordingModeWidth = 250;
    static constexpr double kTranscriptionModelWidth = 180;
    // The hairline between the preset rows and the extra rows.
    static constexpr double kDividerHeight = 0.5;
    static constexpr double kDividerSpacing = 2; // above and below
    static constexpr std::string_view kDividerColor = "hairline";
};

enum class SettingsPickerTitleWeight { regular, medium };

// The colours of a row's checkmark, title and fill (none: clear). A hovered row turns accent with white text.
struct SettingsPickerRowColors {
    std::string_view checkmark;
    std::string_view title;
    std::optional<std::string_view> fill;

    friend bool operator==(const SettingsPickerRowColors&, const SettingsPickerRowColors&) = default;
};
SettingsPickerRowColors settingsPickerRowColors(bool hovering);

// One row: the checkmark slot (14 wide, "checkmark" at 10 bold while `active`), the title on one line, flexible space
// and the key caps (small `Kbd`s, spacing 3) if any; spacing 10, inset 10 left and right and `verticalInset` above and
// below, as wide as the popover, the whole rectangle clickable.
struct SettingsPickerRow {
    static constexpr double kSpacing = 10;
    static constexpr double kHorizontalInset = 10;
    static constexpr double kCheckmarkSlotWidth = 14;
    static constexpr std::string_view kCheckmarkSymbol = "checkmark";
    static constexpr double kCheckmarkSize = 10;
    static constexpr double kTitleSize = 12.5;
    static constexpr double kKeyCapSpacing = 3;

    std::string identifier; // the raw name of the row's choice
    std::string title;
    SettingsPickerTitleWeight titleWeight = SettingsPickerTitleWeight::regular;
    double verticalInset = 0;
    bool active = false;
    bool hovering = false;
    std::vector<std::string> keyCaps;
    SettingsPickerRowColors colors;

    friend bool operator==(const SettingsPickerRow&, const SettingsPickerRow&) = default;
};

} // namespace orvane
