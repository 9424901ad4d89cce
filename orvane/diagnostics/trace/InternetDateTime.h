#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The date form of the diagnostic documents: ISO 8601 internet date-time with whole seconds.

// "2026-03-05T11:03:27Z" or with a "+hh:mm" / "-hh:mm" offset; none for any other text (a fraction of a second
// included).
std::optional<std::chrono::system_clock::time_point> parseInternetDateTime(std::string_view text);

// "2026-03-05T11:03:27Z": UTC, the fraction of a second cut.
std::string formatInternetDateTime(std::chrono::system_clock::time_point instant);

} // namespace orvane
