/*
 * Builds the appearance picker's three cells from the mode list and sends clicks straight to the
 * selection setter.
 */
#include "orvane/settings/TavrinAppearancePicker.h"

#include <cstddef>

namespace orvane {

std::string_view TavrinAppearancePicker::title(TavrinAppearanceMode mode) {
    // Indexes kTitles by the mode's underlying value, so the modes must run 0, 1, 2 in the titles'
    // order.
    return kTitles[static_cast<std::size_t>(mode)];
}

std::array<TavrinAppearancePickerCell, 3> TavrinAppearancePicker::cells() const {
    // The mode is read once, so every cell compares against the same value.
    const TavrinAppearanceMode selected = selection_.get();
    std::array<TavrinAppearancePickerCell, 3> cells;
    for (std::size_t index = 0; index < kTavrinAppearanceModes.size(); ++index) {
        const TavrinAppearanceMode mode = kTavrinAppearanceModes[index];
        cells[index] = TavrinAppearancePickerCell{
            .mode = mode,
            .title = title(mode),
            .identifier = std::string(kIdentifierPrefix) + std::string(rawValue(mode)),
            .accessibilityLabel = std::string(kAccessibilityPrefix) + std::string(title(mode)),
            .selected = mode == selected,
        };
    }
    return cells;
}

double TavrinAppearancePicker::cellWidth() {
    // For example, 236 − 2·2 − 2·2 = 228, so each cell is 76 wide.
    const double inner = kWidth - 2 * kInset - 2 * kSpacing;
    return inner / 3;
}

void TavrinAppearancePicker::click(TavrinAppearanceMode mode) {
    selection_.set(mode);
}

} // namespace orvane
