#pragma once

#include <string_view>

namespace orvane::platform {
class Pasteboard;
}

namespace orvane {

// Replaces the clipboard with one item holding only the text.
bool writeTranscriptPlain(std::string_view text, platform::Pasteboard& pasteboard);
// The same, marked transient and concealed so that clipboard managers skip it.
bool writeTranscriptMarked(std::string_view text, platform::Pasteboard& pasteboard);

} // namespace orvane
