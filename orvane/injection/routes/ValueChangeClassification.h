#pragma once

#include <string>
#include <string_view>

namespace orvane {

// One log fragment that says how the value read back differs from the value a delivery expected:
// "shadowLen=<m> obsLen=<o> class=<equal|plus_newline|plus_whitespace|plus_suffix|prefix_shrink|divergent>", lengths
// in UTF-16 units.
std::string classifyValueChange(std::string_view expected, std::string_view observed);

} // namespace orvane
