/*
 * Judges whether a field's current value is only a placeholder and predicts the field's value and
 * caret after a transcript is inserted. All offsets are UTF-16 units, matching the snapshot's
 * selected range. The prediction trims the transcript's outer line breaks, then either replaces
 * the whole placeholder or empty value, appends with spacing, or replaces the clamped selection.
 */
#include "orvane/injection/targeting/AccessibilityTextSnapshot.h"

#include "orvane/injection/targeting/CharacterProperties.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "orvane/records/UnicodeText.h"

#include <algorithm>

namespace orvane {
namespace {

// An absent string trims to empty, which the placeholder tests treat as no match.
std::u16string trimmed(const std::optional<std::string>& text) {
    return text ? std::u16string(trimmedWhitespace(utf16FromUtf8(*text))) : std::u16string();
}

std::u16string_view trimmedLineBreaks(std::u16string_view text) {
    while (!text.empty() && isLineBreakUnit(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isLineBreakUnit(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Expects non-empty text (it reads back()); a trailing surrogate pair decodes as one scalar, and a
// lone surrogate comes back unchanged.
char32_t lastScalar(std::u16string_view text) {
    if (text.size() >= 2 && text.back() >= 0xDC00 && text.back() <= 0xDFFF && text[text.size() - 2] >= 0xD800 &&
        text[text.size() - 2] <= 0xDBFF) {
        return firstScalar(text.substr(text.size() - 2));
    }
    return text.back();
}

// Appending keeps one space between the old text and the new unless a space is already there.
std::u16string appended(std::u16string_view value, std::u16string_view text) {
    if (value.empty()) {
        return std::u16string(text);
    }
    std::u16string out(value);
    // Example: "hello" plus "world" gives "hello world"; "hello " or a transcript " world" gets no
    // extra space.
    const bool firstIsBlank = !text.empty() && isWhitespaceScalar(firstScalar(text));
    if (!isWhitespaceScalar(lastScalar(value)) && !firstIsBlank) {
        out.push_back(u' ');
    }
    out.append(text);
    return out;
}

bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// An offset between the two halves of a surrogate pair moves back to the pair's start.
std::int64_t offsetOutsideSurrogatePair(std::u16string_view value, std::int64_t offset) {
    const auto index = static_cast<std::size_t>(offset);
    // Example: with a pair at units 3 and 4, offset 4 moves to 3, so neither end of a replacement
    // splits the pair.
    if (offset > 0 && index < value.size() && isLowSurrogate(value[index]) && isHighSurrogate(value[index - 1])) {
        return offset - 1;
    }
    return offset;
}

AccessibilityTextSnapshot::ExpectedInsertion expectation(std::u16string_view value, std::int64_t caret) {
    return {utf8FromUtf16(value), caret};
}

} // namespace

bool AccessibilityTextSnapshot::valueEqualsPlaceholder() const {
    const auto value = trimmed(currentValue);
    const auto placeholder = trimmed(placeholderValue);
    return !value.empty() && !placeholder.empty() && value == placeholder;
}

bool AccessibilityTextSnapshot::isFollowUpPromptPlaceholder() const {
    const auto value = trimmed(currentValue);
    // Only a caret at the start with nothing selected can mark this prompt text as a placeholder.
    if (value.empty() || !selectedRange || selectedRange->location != 0 || selectedRange->length != 0) {
        return false;
    }
    const auto lowered = unicode::lowercased(utf8FromUtf16(value));
    return lowered == "ask for follow-up changes" ||
           (lowered.starts_with("ask ") && lowered.find("follow-up") != std::string::npos);
}

bool AccessibilityTextSnapshot::valueIsPlaceholder() const {
    return valueEqualsPlaceholder() || isFollowUpPromptPlaceholder();
}

AccessibilityTextSnapshot::ExpectedInsertion
AccessibilityTextSnapshot::expectedValueAfterInserting(std::string_view text) const {
    const auto full = utf16FromUtf8(text);
    const auto inserted = trimmedLineBreaks(full);
    // A transcript of only whitespace and line breaks predicts an empty value with the caret at 0.
    if (trimmedWhitespace(inserted).empty()) {
        return {"", 0};
    }
    const auto insertedLength = static_cast<std::int64_t>(inserted.size());
    // A placeholder or an empty field is expected to hold the inserted text alone, with the caret
    // at its end.
    if (valueIsPlaceholder() || !currentValue || currentValue->empty()) {
        return expectation(inserted, insertedLength);
    }
    const auto value = utf16FromUtf8(*currentValue);
    const auto valueLength = static_cast<std::int64_t>(value.size());
    if (!selectedRange) {
        const auto result = appended(value, inserted);
        return expectation(result, static_cast<std::int64_t>(result.size()));
    }
    // The location is clamped to [0, value length] and the length to what remains, then both ends
    // leave surrogate pairs. Example: range {5,2} on "abc" becomes {3,0} and takes the append path
    // below.
    const auto location =
        offsetOutsideSurrogatePair(value, std::min(std::max<std::int64_t>(selectedRange->location, 0), valueLength));
    const auto clampedLength = std::min(std::max<std::int64_t>(selectedRange->length, 0), valueLength - location);
    const auto length = offsetOutsideSurrogatePair(value, location + clampedLength) - location;
    // A caret at the very end with nothing selected appends with spacing instead of a plain
    // splice.
    if (location == valueLength && length == 0) {
        const auto result = appended(value, inserted);
        return expectation(result, static_cast<std::int64_t>(result.size()));
    }
    auto result = value;
    // Example: "abc" with range {1,1} and transcript "X" gives "aXc" with the caret at 2; nothing
    // is spaced here.
    result.replace(static_cast<std::size_t>(location), static_cast<std::size_t>(length), inserted);
    return expectation(result, location + insertedLength);
}

} // namespace orvane
