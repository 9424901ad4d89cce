#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::relaystandin {

// The insertion formatting the relay answers for one transcript: the text as it goes into the field, split into the
// separator before it, the body and the separator after it ("" or " " each).
struct RelayInsertionFormatting {
    std::string leadingSeparator;
    std::string body;
    std::string trailingSeparator;

    // What the answer's "text" carries: the three joined.
    std::string text() const { return leadingSeparator + body + trailingSeparator; }
    friend bool operator==(const RelayInsertionFormatting&, const RelayInsertionFormatting&) = default;
};

// Formats a transcript for the text field that the upload's insertion snapshot (its JSON as sent) describes, as the
// relay does: a space before the text after a word, a sentence's end or closing punctuation, none after whitespace, at
// a line's start or after opening punctuation; a space after it when a word or opening punctuation follows the caret;
// a capital first letter where a sentence starts (a line's start, a list marker, after a sentence's end), unless the
// user asked for lower case; inside a sentence the letters stay as recognised. Terminals, code editors, verbatim
// targets, selections, commands and targets it cannot read get the transcript as it is. None when the client did not
// say it takes formatting.
std::optional<RelayInsertionFormatting> formatForInsertion(std::string_view transcript, bool clientTakesFormatting,
                                                           const std::optional<std::string>& snapshotJson);

} // namespace orvane::relaystandin
