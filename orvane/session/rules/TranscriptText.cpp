/*
 * Classifies Unicode scalars as transcript white space or line breaks, and counts words as runs of
 * non-blank scalars.
 */
#include "orvane/session/rules/TranscriptText.h"

#include "orvane/records/UnicodeText.h"

namespace orvane {

bool isTranscriptNewline(char32_t scalar) {
    // Covers LF, VT, FF and CR, plus NEL, the line separator and the paragraph separator.
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

bool isTranscriptWhitespace(char32_t scalar) {
    if (isTranscriptNewline(scalar)) {
        return true;
    }
    switch (scalar) {
    case 0x09:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // Covers the typographic spaces U+2000 to U+200A. U+200B is outside the range, so a
        // zero-width space counts as part of a word.
        return scalar >= 0x2000 && scalar <= 0x200A;
    }
}

std::size_t transcriptWordCount(std::string_view text) {
    std::size_t words = 0;
    bool inWord = false;
    unicode::everyScalar(text, [&](char32_t scalar) {
        const bool blank = isTranscriptWhitespace(scalar);
        if (!blank && !inWord) {
            ++words;
        }
        // inWord remembers the previous scalar, so "a  b" counts 2 and leading blanks add nothing.
        inWord = !blank;
        return true;
    });
    return words;
}

} // namespace orvane
