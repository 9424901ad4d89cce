#pragma once

#include <string>
#include <string_view>

namespace orvane::platform::sim {

// Text in the accessibility world is kept in UTF-16, the unit of every range the platform reports. Invalid UTF-8
// and lone surrogates become U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

} // namespace orvane::platform::sim
