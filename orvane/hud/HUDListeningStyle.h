#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace orvane {

// The recording look: the level bars alone, or the recording dot with its halo beside them.
enum class HUDListeningStyle { wavesOnly, dotAndWaves };

// Every style, in declaration order.
const std::array<HUDListeningStyle, 2>& allHUDListeningStyles();
// The raw value is the case name.
std::string_view rawValue(HUDListeningStyle style);
// Exactly the two raw values; none for any other text.
std::optional<HUDListeningStyle> hudListeningStyleFromRaw(std::string_view raw);

} // namespace orvane
