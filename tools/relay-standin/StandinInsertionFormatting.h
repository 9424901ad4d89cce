#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::relaystandin {

// How the stand-in fits a transcript to the field it lands in, as the relay does for a client that understands
// insertion formatting: one space before it when the text before the caret ends in a word, a sentence's end or a
// closing mark, one space after it when a word follows the caret straight away, and nothing else (the transcript's
// own words and case stay as scripted). The field is known only by the labels of the client's snapshot; without one,
// or with one that does not parse, nothing is added.
struct StandinInsertionFormatting {
    std::string leadingSeparator;
    std::string body;
    std::string trailingSeparator;

    static StandinInsertionFormatting fit(std::string_view transcript, const std::optional<std::string>& snapshot);
    std::string text() const { return leadingSeparator + body + trailingSeparator; }
};

} // namespace orvane::relaystandin
