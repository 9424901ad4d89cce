/*
 * Wraps one compiled ICU pattern behind a private struct. The constructor converts the UTF-8
 * source, compiles it without flags and aborts on failure. Each search then builds its own matcher
 * over a non-owning UTF-16 alias of the caller's text.
 */
#include "orvane/injection/targeting/TextPattern.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvane {

struct TextPattern::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

TextPattern::TextPattern(std::string_view utf8Pattern) : compiled_(std::make_unique<Compiled>()) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const auto source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8Pattern.data(), static_cast<std::int32_t>(utf8Pattern.size())));
    compiled_->pattern.reset(icu::RegexPattern::compile(source, 0, parseError, status));
    // Checks both the status and the pointer before the pattern is ever used.
    if (U_FAILURE(status) || !compiled_->pattern) {
        std::fprintf(stderr, "invalid built-in pattern: %s\n", std::string(utf8Pattern).c_str());
        std::abort();
    }
}

// Defaulted here, where Compiled is complete, as unique_ptr of an incomplete type requires.
TextPattern::~TextPattern() = default;
TextPattern::TextPattern(TextPattern&&) noexcept = default;
TextPattern& TextPattern::operator=(TextPattern&&) noexcept = default;

bool TextPattern::isFoundIn(std::u16string_view text) const {
    UErrorCode status = U_ZERO_ERROR;
    // The read-only alias copies nothing. It is valid because the matcher never outlives this
    // call.
    const icu::UnicodeString alias(false, text.data(), static_cast<std::int32_t>(text.size()));
    // A matcher per search: the compiled pattern is shared, matchers are not thread-safe.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(alias, status));
    // A matcher that cannot be created reads as no match rather than as an error.
    if (U_FAILURE(status) || !matcher) {
        return false;
    }
    const bool found = matcher->find(status);
    // A search that fails part way also reports no match.
    return U_SUCCESS(status) && found;
}

} // namespace orvane
