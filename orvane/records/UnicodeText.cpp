#include "orvane/records/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <stdexcept>

namespace orvane::unicode {

std::size_t graphemeCount(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        throw std::runtime_error("ICU character break iterator unavailable");
    }
    it->setText(utf16);
    std::size_t count = 0;
    it->first();
    while (it->next() != icu::BreakIterator::DONE) {
        ++count;
    }
    return count;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    if (text.empty() || count == 0) {
        return {};
    }
    const icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        throw std::runtime_error("ICU character break iterator unavailable");
    }
    it->setText(utf16);
    it->first();
    std::int32_t end = 0;
    for (std::size_t taken = 0; taken < count; ++taken) {
        const std::int32_t next = it->next();
        if (next == icu::BreakIterator::DONE) {
            return std::string(text);
        }
        end = next;
    }
    std::string prefix;
    utf16.tempSubString(0, end).toUTF8String(prefix);
    return prefix;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("ICU NFD normaliser unavailable");
    }
    const icu::UnicodeString na =
        nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), a.size())), status);
    const icu::UnicodeString nb =
        nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), b.size())), status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("ICU normalisation failed");
    }
    return na == nb;
}

std::string lowercased(std::string_view text) {
    icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    utf16.toLower(icu::Locale::getRoot());
    std::string out;
    utf16.toUTF8String(out);
    return out;
}

std::string uppercased(std::string_view text) {
    icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    utf16.toUpper(icu::Locale::getRoot());
    std::string out;
    utf16.toUTF8String(out);
    return out;
}

bool isAlphanumeric(char32_t scalar) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(scalar));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

char32_t decodeScalar(std::string_view text, std::size_t& index) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto i = static_cast<std::int32_t>(index);
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    index = static_cast<std::size_t>(i);
    return static_cast<char32_t>(c);
}

} // namespace orvane::unicode
