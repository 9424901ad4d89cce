#pragma once

#include "orvane/hud/TavrinAppearanceMode.h"

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace orvane {

// One cell of the appearance picker as it is drawn now.
struct TavrinAppearancePickerCell {
    TavrinAppearanceMode mode = TavrinAppearanceMode::system;
    std::string_view title;
    // "settings-appearance-" and the mode's raw value; also the cell's object name.
    std::string identifier;
    // "Тема: " and the title.
    std::string accessibilityLabel;
    bool selected = false;

    // White on the accent fill when selected; the sidebar's text colour on a clear fill otherwise.
    std::string_view titleColor() const { return selected ? "white" : "sidebarText"; }
    std::string_view fill() const { return selected ? "controlAccent" : "clear"; }
};

// The three-cell segmented control of the appearance row: follow the system, always light, always dark. It neither
// stores nor applies anything: a click writes the cell's mode through `selection`'s setter, also when that cell is
// already selected, and the page that owns the value persists and applies it. Main thread.
class TavrinAppearancePicker {
public:
    struct Selection {
        std::function<TavrinAppearanceMode()> get;
        std::function<void(TavrinAppearanceMode)> set;
    };

    static constexpr std::array<std::string_view, 3> kTitles{"Системная", "Светлая", "Тёмная"};
    static constexpr std::string_view kIdentifierPrefix = "settings-appearance-";
    static constexpr std::string_view kAccessibilityPrefix = "Тема: ";
    // The track.
    static constexpr double kSpacing = 2;
    static constexpr double kInset = 2;
    static constexpr double kWidth = 236;
    static constexpr double kCornerRadius = 7;
    static constexpr std::string_view kTrackFill = "controlBackground";
    static constexpr std::string_view kTrackStroke = "borderStrong";
    static constexpr double kTrackStrokeWidth = 0.5;
    // One cell.
    static constexpr double kCellHeight = 25;
    static constexpr double kCellCornerRadius = 5;
    static constexpr double kTitleSize = 10.75;
    // A change of the value moves the fill and the title colours with an ease-out of this length.
    static constexpr double kChangeAnimationSeconds = 0.15;

    explicit TavrinAppearancePicker(Selection selection) : selection_(std::move(selection)) {}

    // The title the picker gives a mode (not its raw value).
    static std::string_view title(TavrinAppearanceMode mode);
    // The cells in the order of the modes, exactly one of them selected.
    std::array<TavrinAppearancePickerCell, 3> cells() const;
    // Each cell takes an equal share of the track's inner width.
    static double cellWidth();
    // A click on the cell of `mode`.
    void click(TavrinAppearanceMode mode);

private:
    Selection selection_;
};

} // namespace orvane
