/*
 * Builds one diagnostic fragment comparing a value a delivery expected with the value read back.
 * Both are converted to UTF-16 first, so the reported lengths and comparisons count UTF-16 units.
 * The class is chosen by checks in a fixed order: equal, growth past the expected value, shrink to
 * a prefix, and anything else.
 */
#include "orvane/injection/routes/ValueChangeClassification.h"

#include "orvane/injection/targeting/CharacterProperties.h"
#include "orvane/injection/targeting/GraphemeText.h"

namespace orvane {
namespace {

// Growth longer than this many UTF-16 units is labelled plus_suffix without looking at its
// characters.
constexpr std::size_t kMaximumExaminedGrowth = 16;

std::string_view valueChangeClass(const std::u16string& shadow, const std::u16string& observed) {
    if (shadow == observed) {
        return "equal";
    }
    // Example: shadow "abc" and observed "abc\n" give plus_newline; "abc  " adds two spaces and
    // gives plus_whitespace; "abcd" gives plus_suffix.
    if (shadow.size() < observed.size() && observed.starts_with(shadow)) {
        const auto added = std::u16string_view(observed).substr(shadow.size());
        if (added == u"\n") {
            return "plus_newline";
        }
        if (added.size() > kMaximumExaminedGrowth) {
            return "plus_suffix";
        }
        // Walks the added text by grapheme character, and the first non-whitespace one settles the
        // class as plus_suffix.
        const auto tail = GraphemeText(std::u16string(added));
        for (std::size_t i = 0; i < tail.characterCount(); ++i) {
            if (!isWhitespaceCharacter(tail.character(i))) {
                return "plus_suffix";
            }
        }
        return "plus_whitespace";
    }
    // A strict prefix only: "abc" read back as "ab" is prefix_shrink, while "ax" is divergent.
    if (observed.size() < shadow.size() && shadow.starts_with(observed)) {
        return "prefix_shrink";
    }
    return "divergent";
}

} // namespace

// Example: expected "hi" and observed "hi!" give "shadowLen=2 obsLen=3 class=plus_suffix".
std::string classifyValueChange(std::string_view expected, std::string_view observed) {
    const auto shadow = utf16FromUtf8(expected);
    const auto seen = utf16FromUtf8(observed);
    return "shadowLen=" + std::to_string(shadow.size()) + " obsLen=" + std::to_string(seen.size()) +
           " class=" + std::string(valueChangeClass(shadow, seen));
}

} // namespace orvane
