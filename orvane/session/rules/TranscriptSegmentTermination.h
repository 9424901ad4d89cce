#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Whether a transcript already ends a sentence: the last character that is not white space, a closing quote or a
// closing bracket is a full stop, "!", "?" or "…".
bool endsWithTerminalPunctuation(std::string_view text);

// One dictated segment ready to be typed after earlier text: trimmed, closed with a full stop unless it already ends a
// sentence or the speaker trailed off (`trailingIncomplete`), and followed by one space so the next segment can
// follow. Blank text gives the empty string.
std::string terminatedTranscriptSegment(std::string_view text, bool trailingIncomplete);

} // namespace orvane
