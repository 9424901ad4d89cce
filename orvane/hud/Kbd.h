#pragma once

#include "orvane/hud/TavrinPalette.h"
#include "platform/Geometry.h"

#include <string>

namespace orvane {

enum class KbdSize { sm, md, lg };

// A key cap showing a key's name: the label centred in a box of at least the size's minimum width and exactly its
// height, padded on both sides; a wider label widens the cap, never heightens it.
struct Kbd {
    struct Metrics {
        double fontPointSize = 0; // weight medium
        double minimumWidth = 0;
        double height = 0;
        double horizontalPadding = 0;
    };
    static constexpr double kCornerRadius = 5;
    static constexpr double kOutlineWidth = 0.5;
    static constexpr double kBottomEdgeHeight = 1;
    static constexpr TavrinPaint kText = {TavrinColorToken::textPrimary, {}, 1};
    static constexpr TavrinPaint kFill = {TavrinColorToken::keyCapBackground, {}, 1};
    static constexpr TavrinPaint kOutline = {TavrinColorToken::controlBorder, {}, 1};
    static constexpr TavrinPaint kBottomEdge = {TavrinColorToken::controlBorder, {}, 0.8};

    std::string label;
    KbdSize size = KbdSize::md;

    static Metrics metrics(KbdSize size);
    // The cap's outer size for a label that measures `labelWidth` in the size's font.
    platform::Size capSize(double labelWidth) const;
};

} // namespace orvane
