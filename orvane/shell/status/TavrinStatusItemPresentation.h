#pragma once

#include <optional>
#include <string>

namespace orvane {

// What the status item draws: a system symbol by name, or the drawn initial letter of the product when idle.
struct TavrinMenuBarGlyph {
    enum class Kind { systemSymbol, tavrinIdleLetter };

    Kind kind = Kind::tavrinIdleLetter;
    std::string symbolName; // systemSymbol only

    static TavrinMenuBarGlyph systemSymbol(std::string name) { return {Kind::systemSymbol, std::move(name)}; }
    static TavrinMenuBarGlyph tavrinIdleLetter() { return {}; }

    friend bool operator==(const TavrinMenuBarGlyph&, const TavrinMenuBarGlyph&) = default;
};

// One rendering of the status item. The item is redrawn only when a new presentation differs from the last one drawn.
struct TavrinStatusItemPresentation {
    TavrinMenuBarGlyph glyph;
    std::string headline;
    std::string accessibilityDescription;
    bool canCopyLastTranscript = false;
    bool canReportLastDictation = false;

    friend bool operator==(const TavrinStatusItemPresentation&, const TavrinStatusItemPresentation&) = default;
};

// How the status item's image is made, for whoever draws it: a system symbol, or the letter drawn into a square.
// Either way a template image (the menu bar tints it) carrying the accessibility description.
struct StatusItemImageSpec {
    std::optional<std::string> symbolName; // none: the drawn letter
    std::string letter;                    // the product's initial, upper case
    double pointSize = 0;                  // of the letter's system font
    bool semibold = false;
    double width = 0; // of the drawn image, in points
    double height = 0;
    bool isTemplate = true;
    std::string accessibilityDescription;

    friend bool operator==(const StatusItemImageSpec&, const StatusItemImageSpec&) = default;
};

} // namespace orvane
