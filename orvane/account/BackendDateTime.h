#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)", the internet date and time the hosted backend and the website
// write, with or without fractional seconds. None for anything else.
std::optional<std::chrono::system_clock::time_point> parseBackendDateTime(std::string_view text);

// The same form in UTC with microseconds ("2026-12-14T08:30:00.000000Z").
std::string formatBackendDateTime(std::chrono::system_clock::time_point time);

} // namespace orvane
