/*
 * Checks whether UTF-8 transcript text already ends a sentence, and closes a segment with a full
 * stop and one space when it does not. The check walks backwards one scalar at a time, skipping
 * trailing closing quotes and brackets.
 */
#include "orvane/session/rules/TranscriptSegmentTermination.h"

#include "orvane/foundation/TextChecks.h"
#include "orvane/records/UnicodeText.h"

#include <cstdint>

namespace orvane {
namespace {

bool isSentenceTerminator(char32_t scalar) {
    // U+2026 is the single-character ellipsis, so "так…" already ends a sentence.
    return scalar == U'.' || scalar == U'!' || scalar == U'?' || scalar == U'\u2026';
}

// Quotes and brackets that may close after the sentence's own punctuation ("(так.)", «так.»).
bool isClosingMark(char32_t scalar) {
    switch (scalar) {
    case U'"':
    case U'\'':
    case U'\u201D':
    case U'\u2019':
    case U'\u00BB':
    case U')':
    case U']':
    case U'}':
        return true;
    default:
        return false;
    }
}

// Byte offset of the last scalar of a non-empty text.
std::size_t lastScalarStart(std::string_view text) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte; for "»" (C2 BB) it
    // stops at C2. Callers must pass non-empty text.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return start;
}

} // namespace

bool endsWithTerminalPunctuation(std::string_view text) {
    for (;;) {
        // Trimming on each pass lets white space sit between closing marks, so "так. )" still
        // counts as ended.
        text = trimmedWhitespaceAndNewlines(text);
        if (text.empty()) {
            return false;
        }
        std::size_t start = lastScalarStart(text);
        std::size_t cursor = start;
        const char32_t scalar = unicode::decodeScalar(text, cursor);
        if (isSentenceTerminator(scalar)) {
            return true;
        }
        if (!isClosingMark(scalar)) {
            return false;
        }
        // Drops the closing mark and checks again, so "(так.)" becomes "(так." and then ends in
        // ".".
        text = text.substr(0, start);
    }
}

std::string terminatedTranscriptSegment(std::string_view text, bool trailingIncomplete) {
    const std::string_view trimmed = trimmedWhitespaceAndNewlines(text);
    if (trimmed.empty()) {
        return {};
    }
    std::string segment(trimmed);
    // A speaker who trailed off gets no full stop, but the trailing space is still added.
    if (!trailingIncomplete && !endsWithTerminalPunctuation(segment)) {
        segment += '.';
    }
    segment += ' ';
    return segment;
}

} // namespace orvane
