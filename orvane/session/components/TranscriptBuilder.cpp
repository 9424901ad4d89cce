/*
 * Trims and joins the recognised pieces of one dictation's text. append decodes each piece one
 * scalar at a time: it rejects a piece that is only white space and strips line breaks from both
 * ends of the rest. joined walks the stored segments and decodes the last scalar of the text built
 * so far and the first scalar of the next segment to decide whether a space goes between them.
 */
#include "orvane/session/components/TranscriptBuilder.h"

#include "orvane/records/UnicodeText.h"
#include "orvane/session/rules/TranscriptText.h"

namespace orvane {
namespace {

// Byte offsets of the text without the leading and trailing scalars that `trimmed` selects.
template <class Predicate>
std::string_view trimmedTranscriptText(std::string_view text, Predicate trimmed) {
    // begin starts past the end and end at zero, so when no scalar is kept begin >= end and the
    // result is empty. With one-byte scalars T (trimmed) and K (kept), "TKKT" gives begin 1 and
    // end 3, so the result is substr(1, 2).
    std::size_t begin = text.size();
    std::size_t end = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        const std::size_t at = index;
        const char32_t scalar = unicode::decodeScalar(text, index);
        if (!trimmed(scalar)) {
            begin = std::min(begin, at);
            end = index;
        }
    }
    return begin >= end ? std::string_view{} : text.substr(begin, end - begin);
}

char32_t firstTranscriptScalar(std::string_view text) {
    std::size_t index = 0;
    return unicode::decodeScalar(text, index);
}

char32_t lastTranscriptScalar(std::string_view text) {
    // Step back over continuation bytes to the start of the last scalar.
    std::size_t start = text.size() - 1;
    // A UTF-8 scalar has at most three continuation bytes, so the walk stops after three steps
    // back or at index 0. text must be non-empty; joined only calls this on a non-empty result.
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) {
        --start;
    }
    std::size_t index = start;
    return unicode::decodeScalar(text, index);
}

} // namespace

void TranscriptBuilder::append(std::string_view text) {
    // The first pass only tests whether the piece has content. The stored text is trimmed of line
    // breaks alone, so other white space at its edges stays.
    if (trimmedTranscriptText(text, isTranscriptWhitespace).empty()) {
        return;
    }
    segments_.emplace_back(trimmedTranscriptText(text, isTranscriptNewline));
}

std::string TranscriptBuilder::joined() const {
    std::string result;
    for (const std::string& segment : segments_) {
        if (segment.empty()) {
            continue;
        }
        if (result.empty()) {
            result = segment;
            continue;
        }
        // A segment that already starts with white space, or follows text ending in white space,
        // is appended as is. Otherwise one space separates them.
        if (!isTranscriptWhitespace(lastTranscriptScalar(result)) &&
            !isTranscriptWhitespace(firstTranscriptScalar(segment))) {
            result += ' ';
        }
        result += segment;
    }
    return result;
}

} // namespace orvane
