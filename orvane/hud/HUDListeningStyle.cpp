/*
 * Converts listening styles to and from their stored text. Parsing walks the list of all styles
 * and compares each one's raw value, so the two functions stay in step.
 */
#include "orvane/hud/HUDListeningStyle.h"

namespace orvane {

const std::array<HUDListeningStyle, 2>& allHUDListeningStyles() {
    static constexpr std::array<HUDListeningStyle, 2> kStyles{HUDListeningStyle::wavesOnly,
                                                              HUDListeningStyle::dotAndWaves};
    return kStyles;
}

std::string_view rawValue(HUDListeningStyle style) {
    return style == HUDListeningStyle::dotAndWaves ? "dotAndWaves" : "wavesOnly";
}

std::optional<HUDListeningStyle> hudListeningStyleFromRaw(std::string_view raw) {
    for (const HUDListeningStyle style : allHUDListeningStyles()) {
        // An exact, case-sensitive match is required; empty or unknown text falls through to none.
        if (rawValue(style) == raw) {
            return style;
        }
    }
    return std::nullopt;
}

} // namespace orvane
