#include "orvane/injection/targeting/GraphemeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace orvane {
namespace {

// Creating a break iterator loads its rules; one per thread is kept and re-pointed at each text.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !made) {
            throw std::runtime_error("ICU character break iterator unavailable");
        }
        return made;
    }();
    return *iterator;
}

} // namespace

GraphemeText::GraphemeText(std::u16string text) : text_(std::move(text)) {
    boundaries_.push_back(0);
    if (text_.empty()) {
        return;
    }
    // A read-only alias: the iterator walks our own buffer without copying it.
    const icu::UnicodeString alias(false, text_.data(), static_cast<std::int32_t>(text_.size()));
    auto& iterator = characterIterator();
    iterator.setText(alias);
    iterator.first();
    for (auto next = iterator.next(); next != icu::BreakIterator::DONE; next = iterator.next()) {
        boundaries_.push_back(static_cast<std::size_t>(next));
    }
    // Never leave the iterator pointing at a buffer that is about to move.
    static const icu::UnicodeString kNothing;
    iterator.setText(kNothing);
}

GraphemeText GraphemeText::fromUtf8(std::string_view text) {
    return GraphemeText(utf16FromUtf8(text));
}

std::u16string_view GraphemeText::character(std::size_t characterIndex) const {
    const auto s = span(characterIndex);
    return std::u16string_view(text_).substr(s.start, s.length());
}

std::optional<std::size_t> GraphemeText::characterContaining(std::size_t unit) const {
    if (unit >= text_.size()) {
        return std::nullopt;
    }
    // The last character start at or before `unit`.
    auto it = std::upper_bound(boundaries_.begin(), boundaries_.end(), unit);
    return static_cast<std::size_t>(it - boundaries_.begin()) - 1;
}

std::string GraphemeText::utf8() const {
    return utf8FromUtf16(text_);
}

std::u16string utf16FromUtf8(std::string_view text) {
    const icu::UnicodeString converted =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    return std::u16string(converted.getBuffer(), static_cast<std::size_t>(converted.length()));
}

std::string utf8FromUtf16(std::u16string_view text) {
    const icu::UnicodeString alias(false, text.data(), static_cast<std::int32_t>(text.size()));
    std::string out;
    alias.toUTF8String(out);
    return out;
}

} // namespace orvane
