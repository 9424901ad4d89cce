#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane::platform::linux_host {

// AT-SPI counts text offsets in characters (Unicode scalar values); the accessibility port counts UTF-16 units. These
// convert between the two over the text the offsets refer to, given as UTF-8 as the bus carries it. A character
// outside the Basic Multilingual Plane is one character and two UTF-16 units; a combining mark is a character of its
// own in both. An ill-formed byte counts as one character of one unit (as its replacement character would).

// UTF-16 units in `text`.
std::int64_t utf16Length(std::string_view text);
// Characters in `text`.
std::int64_t characterCount(std::string_view text);
// The UTF-16 offset of the character offset `characters`; offsets past the end give the text's UTF-16 length.
std::int64_t utf16OffsetOfCharacter(std::string_view text, std::int64_t characters);
// The character offset at `units` UTF-16 units into `text`. A unit offset between the two halves of a surrogate pair
// rounds down to the start of that character, so a caret never lands inside one. None for an offset below zero or
// past the end.
std::optional<std::int64_t> characterOffsetOfUtf16(std::string_view text, std::int64_t units);
// The bytes of `text` from character `first` to character `last` (exclusive), clamped to the text.
std::string_view charactersOf(std::string_view text, std::int64_t first, std::int64_t last);

} // namespace orvane::platform::linux_host
