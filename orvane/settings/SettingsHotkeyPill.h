#pragma once

#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"
#include "orvane/foundation/ChannelDefaults.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The pill title of a preset on the General page, verbatim; a table of its own, apart from the chooser's row titles.
std::string_view settingsHotkeyPillTitle(GlobalHotkeyShortcutPreset preset);

// One key cap of the settings hotkey pill: the label at 11.5 medium in textPrimary, centred in at least 22 × 21,
// inset 4 left and right (so at least 30 wide), on controlBackground, outlined in border (0.5) along a rounded
// rectangle of radius 5 with continuous corners and clipped to it.
struct TavrinSettingsKeyCap {
    static constexpr double kLabelSize = 11.5;
    static constexpr double kMinimumLabelWidth = 22;
    static constexpr double kMinimumHeight = 21;
    static constexpr double kHorizontalInset = 4;
    static constexpr double kCornerRadius = 5;
    static constexpr double kBorderWidth = 0.5;
    static constexpr std::string_view kFill = "controlBackground";
    static constexpr std::string_view kBorder = "border";
    static constexpr std::string_view kText = "textPrimary";
};

// The button of the General page's row "Горячая клавиша": the preset's keys as caps (spacing 3, nothing between
// them), the title (12.5 medium, one line) and a chevron (8 semibold, controlAccent), spacing 8, inset 11 left and
// right, at least 165 × 37 and never stretched by its row, on popoverBackground outlined in controlAccent at 45 %
// (0.75) along a rounded rectangle of radius 7. Only renders and reports the click; main thread.
class SettingsHotkeyPill {
public:
    static constexpr std::string_view kAccessibilityLabel = "Изменить горячую клавишу";
    static constexpr double kSpacing = 8;
    static constexpr double kKeyCapSpacing = 3;
    static constexpr double kTitleSize = 12.5;
    static constexpr std::string_view kChevronSymbol = "chevron.down";
    static constexpr double kChevronSize = 8;
    static constexpr std::string_view kChevronColor = "controlAccent";
    static constexpr double kHorizontalInset = 11;
    static constexpr double kMinimumWidth = 165;
    static constexpr double kMinimumHeight = 37;
    static constexpr std::string_view kFill = "popoverBackground";
    static constexpr std::string_view kBorder = "controlAccent";
    static constexpr double kBorderOpacity = 0.45;
    static constexpr double kBorderWidth = 0.75;
    static constexpr double kCornerRadius = 7;

    SettingsHotkeyPill(GlobalHotkeyShortcutPreset preset, std::function<void()> action,
                       const ChannelDefaults& defaults);

    GlobalHotkeyShortcutPreset preset() const { return preset_; }
    // Read from the defaults at each call: the content is built anew each time it is drawn.
    std::vector<std::string> keyCaps() const;
    std::string_view title() const { return settingsHotkeyPillTitle(preset_); }
    // The accessibility value follows the preset.
    std::string_view accessibilityValue() const { return title(); }

    void click() const;

private:
    GlobalHotkeyShortcutPreset preset_;
    std::function<void()> action_;
    const ChannelDefaults& defaults_;
};

} // namespace orvane
