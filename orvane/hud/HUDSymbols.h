#pragma once

#include "platform/Geometry.h"

#include <span>
#include <string>
#include <string_view>

namespace orvane {

// The symbol images the HUD and the status item draw, by their system symbol names; a host supplies an image for
// each. A name outside this set has no image.
bool hudSymbolIsKnown(std::string_view symbolName);
// Every name of that set.
std::span<const std::string_view> hudSymbolNames();

// A point as the platform writes one in text: "{x, y}", each coordinate in its shortest decimal form.
std::string hudPointText(platform::Point point);

} // namespace orvane
