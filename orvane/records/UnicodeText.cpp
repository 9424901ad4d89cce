/*
 * Implements the records' text rules on ICU: grapheme counting and prefixes, canonical comparison,
 * root-locale case mapping, and per-scalar classification and decoding. The two grapheme functions
 * take a byte-walking path for pure ASCII text. Any other text is converted from UTF-8 to UTF-16
 * and walked with a root-locale character break iterator, which is created fresh on every call.
 * Canonical comparison normalizes both sides to NFD, after a shortcut for equal bytes. When ICU
 * cannot supply an iterator or a normalizer, the functions throw std::runtime_error.
 */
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

namespace {

// Text all in ASCII breaks between every two characters but a carriage return and the line feed after it, the one rule
// of grapheme clusters that joins two ASCII characters. Counted here without ICU's break iterator: its rules and data
// cost the process about a megabyte of memory, loaded at launch for nothing more than a version number.
bool isAscii(std::string_view text) {
    for (const char c : text) {
        // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so any non-ASCII character
        // sends the text to ICU.
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// The end (in bytes) of the ASCII text's first `count` user-perceived characters, or its size when it has fewer; the
// number taken in `taken`.
std::size_t asciiGraphemesEnd(std::string_view text, std::size_t count, std::size_t& taken) {
    std::size_t end = 0;
    taken = 0;
    while (end < text.size() && taken < count) {
        // A CR directly followed by LF advances two bytes as one cluster; any other byte,
        // including a lone or trailing CR, is one. Example: "a\r\nb" ends clusters at 1, 3 and 4,
        // giving three.
        end += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
        ++taken;
    }
    return end;
}

} // namespace

std::size_t graphemeCount(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    if (isAscii(text)) {
        std::size_t taken = 0;
        // The byte size as the count can never stop the walk early, since there are never more
        // clusters than bytes; only `taken` is used.
        asciiGraphemesEnd(text, text.size(), taken);
        return taken;
    }
    // Break positions are UTF-16 code-unit offsets into this copy, not byte offsets into `text`.
    const icu::UnicodeString utf16 = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        throw std::runtime_error("ICU character break iterator unavailable");
    }
    it->setText(utf16);
    std::size_t count = 0;
    it->first();
    // first() rests on offset 0, and each next() reaches the following boundary, so the number of
    // boundaries after the start equals the number of clusters.
    while (it->next() != icu::BreakIterator::DONE) {
        ++count;
    }
    return count;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
    if (text.empty() || count == 0) {
        return {};
    }
    if (isAscii(text)) {
        std::size_t taken = 0;
        // Example: "ab\r\nc" with count 3 ends at byte 4, so "ab\r\n" comes back with its CR LF
        // kept whole.
        return std::string(text.substr(0, asciiGraphemesEnd(text, count, taken)));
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
            // Running out of boundaries before `count` means the text has fewer clusters, so the
            // original bytes are returned as they came.
            return std::string(text);
        }
        end = next;
    }
    std::string prefix;
    // `end` is a UTF-16 offset, so the prefix is cut from the UTF-16 copy and encoded back to
    // UTF-8 rather than sliced from `text`.
    utf16.tempSubString(0, end).toUTF8String(prefix);
    return prefix;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    // Identical bytes are always equivalent, so ICU is skipped.
    if (a == b) {
        return true;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("ICU NFD normaliser unavailable");
    }
    // Both calls share `status`; ICU functions do nothing once it holds a failure, so the single
    // check below covers either call.
    const icu::UnicodeString na =
        nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), a.size())), status);
    const icu::UnicodeString nb =
        nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), b.size())), status);
    if (U_FAILURE(status)) {
        throw std::runtime_error("ICU normalisation failed");
    }
    // Equal NFD forms mean canonical equivalence: U+00E9 and "e" followed by U+0301 both decompose
    // to the latter.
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
    // U_GET_GC_MASK gives one bit for the scalar's general category; a match with any letter, mark
    // or number category counts.
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

char32_t decodeScalar(std::string_view text, std::size_t& index) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto i = static_cast<std::int32_t>(index);
    UChar32 c = 0;
    // Reads one code point at `i` and moves `i` past it, at least one byte even for an ill-formed
    // sequence, which then yields U+FFFD; everyScalar relies on this advance to finish.
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    index = static_cast<std::size_t>(i);
    return static_cast<char32_t>(c);
}

} // namespace orvane::unicode
