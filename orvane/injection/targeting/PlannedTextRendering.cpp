/*
 * Shapes dictated text for insertion one whole character (grapheme cluster) at a time rather than
 * byte by byte. Each step decodes the UTF-8 into a GraphemeText, finds the first or last
 * non-whitespace character, edits that character's UTF-16 units and encodes the result again.
 * renderPlannedText runs the steps in a fixed order: leading trim, then casing, then terminator,
 * then separators. That way casing and terminator see the trimmed text, and the separator checks
 * see the final shape. The protected term list is decoded once and shared by every later call.
 */
#include "orvane/injection/targeting/PlannedTextRendering.h"

#include "orvane/injection/targeting/CharacterProperties.h"
#include "orvane/injection/targeting/GraphemeText.h"

#include <array>
#include <vector>

namespace orvane {
namespace {

// Product and brand names whose capitals a lower-casing must not break; longer terms before their own prefixes.
constexpr std::array<std::string_view, 29> kProtectedCasingTerms = {
    "Gemini Flash-Lite",
    "Claude Desktop",
    "Claude Cowork",
    "Claude Design",
    "Deep Research",
    "Product Hunt",
    "Superwhisper",
    "Claude Code",
    "Eleven Labs",
    "Flash-Lite",
    "Wispr Flow",
    "CLAUDE.md",
    "Composer",
    "Hunspell",
    "Welltory",
    "Tavrin",
    "Whoop",
    "Slack",
    "Veltory",
    "ChatGPT",
    "GitHub",
    "Notion",
    "Gemini",
    "Claude",
    "Nova 3",
    "Codex",
    "Jira",
    "GPT",
    "AWS",
};

// Filled by a static initialiser on the first call, so the terms are decoded into characters only
// once.
const std::vector<GraphemeText>& protectedCasingTerms() {
    static const std::vector<GraphemeText> kTerms = [] {
        std::vector<GraphemeText> terms;
        for (auto term : kProtectedCasingTerms) {
            terms.push_back(GraphemeText::fromUtf8(term));
        }
        return terms;
    }();
    return kTerms;
}

// Spaces and tabs count but line breaks do not, so trimming with this never removes or joins
// lines.
bool isBlankOnLine(std::u16string_view character) {
    return isWhitespaceCharacter(character) && !isLineBreakCharacter(character);
}

std::optional<std::size_t> firstVisibleCharacter(const GraphemeText& text) {
    for (std::size_t i = 0; i < text.characterCount(); ++i) {
        if (!isWhitespaceCharacter(text.character(i))) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> lastVisibleCharacter(const GraphemeText& text) {
    for (std::size_t i = text.characterCount(); i > 0; --i) {
        if (!isWhitespaceCharacter(text.character(i - 1))) {
            return i - 1;
        }
    }
    return std::nullopt;
}

// The text with the units of one character replaced.
std::string replacingCharacter(const GraphemeText& text, std::size_t index, std::u16string_view replacement) {
    // The span is in UTF-16 units, so a replacement of another length, or an empty one that
    // deletes the character, shifts the rest of the text correctly.
    const auto span = text.span(index);
    std::u16string out = text.units();
    out.replace(span.start, span.length(), replacement);
    return utf8FromUtf16(out);
}

// Only the following character is checked. "USA" keeps its capital because "S" is an uppercase
// letter, "Hello" does not, and a one-letter text never qualifies.
bool keepsCapitalForLowercasing(const GraphemeText& text, std::size_t index) {
    // An initialism keeps its capitals.
    if (index + 1 < text.characterCount()) {
        const auto next = text.character(index + 1);
        if (isLetterCharacter(next) && isUppercaseCharacter(next)) {
            return true;
        }
    }
    return false;
}

// The match is exact and case-sensitive, and the term must end the text or be followed by a
// non-letter. "GPT-4" matches "GPT" but "GPTs" does not. A term too long to fit from `index` gives
// false.
bool beginsWithTermAt(const GraphemeText& text, std::size_t index, const GraphemeText& term) {
    const auto length = term.characterCount();
    if (index + length > text.characterCount()) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (text.character(index + i) != term.character(i)) {
            return false;
        }
    }
    const auto after = index + length;
    return after == text.characterCount() || !isLetterCharacter(text.character(after));
}

bool startsWithProtectedTermAt(const GraphemeText& text, std::size_t index) {
    for (const auto& term : protectedCasingTerms()) {
        if (beginsWithTermAt(text, index, term)) {
            return true;
        }
    }
    return false;
}

// The length of the run of full stops that ends with the character at `index`.
std::size_t fullStopRunEndingAt(const GraphemeText& text, std::size_t index) {
    std::size_t run = 0;
    // Walks left from `index` while each character is a full stop. At the last index of "Wait..."
    // the run is 3; for "Done." it is 1.
    for (std::size_t i = index + 1; i > 0 && text.character(i - 1) == u"."; --i) {
        ++run;
    }
    return run;
}

} // namespace

bool startsWithProtectedTerm(std::string_view text, std::size_t characterIndex) {
    return startsWithProtectedTermAt(GraphemeText::fromUtf8(text), characterIndex);
}

// The text comes back unchanged under preserve, when it has no visible character, or when its
// first visible character is not a letter. So "3 cats" stays as it is under any policy.
std::string applyCasing(std::string_view utf8, CasingPolicy casing) {
    if (casing == CasingPolicy::preserve) {
        return std::string(utf8);
    }
    const auto text = GraphemeText::fromUtf8(utf8);
    const auto first = firstVisibleCharacter(text);
    if (!first || !isLetterCharacter(text.character(*first))) {
        return std::string(utf8);
    }
    const auto character = text.character(*first);
    if (casing == CasingPolicy::capitalizeFirst) {
        if (isUppercaseCharacter(character)) {
            return std::string(utf8);
        }
        return replacingCharacter(text, *first, uppercasedCharacter(character));
    }
    // Lower-casing is skipped for an already lowercase letter, an initialism or a protected term.
    // "Hello there" becomes "hello there", while "USA today" stays.
    if (isLowercaseCharacter(character) || keepsCapitalForLowercasing(text, *first) ||
        startsWithProtectedTermAt(text, *first)) {
        return std::string(utf8);
    }
    return replacingCharacter(text, *first, lowercasedCharacter(character));
}

std::string applyTerminatorPolicy(std::string_view utf8, TerminatorPolicy terminator) {
    if (terminator == TerminatorPolicy::keep) {
        return std::string(utf8);
    }
    const auto text = GraphemeText::fromUtf8(utf8);
    const auto last = lastVisibleCharacter(text);
    if (!last) {
        return std::string(utf8);
    }
    const auto character = text.character(*last);
    // Whitespace after the last visible character always stays in place.
    switch (terminator) {
    case TerminatorPolicy::keep:
        break;
    case TerminatorPolicy::stripSingle:
        // "Done." gives "Done" and "Really?" gives "Really". "Wait..." is unchanged because its
        // run of full stops is 3.
        if (character == u"?" || character == u"!" || (character == u"." && fullStopRunEndingAt(text, *last) == 1)) {
            return replacingCharacter(text, *last, u"");
        }
        break;
    case TerminatorPolicy::stripFinalPeriod:
        if (character == u"." && fullStopRunEndingAt(text, *last) == 1) {
            return replacingCharacter(text, *last, u"");
        }
        break;
    case TerminatorPolicy::ensureSentence:
        // A full stop is added only after a letter or digit: "Hello" becomes "Hello.", while
        // "Hello," stays. The stop goes right after that character, before any trailing
        // whitespace.
        if (isLetterCharacter(character) || isNumberCharacter(character)) {
            std::u16string withStop(character);
            withStop.push_back(u'.');
            return replacingCharacter(text, *last, withStop);
        }
        break;
    }
    return std::string(utf8);
}

std::string renderPlannedText(std::string_view transcript, const InjectionPlan& plan) {
    auto text = GraphemeText::fromUtf8(transcript);
    // An empty or all-whitespace transcript renders as an empty payload whatever the plan says.
    if (!firstVisibleCharacter(text)) {
        return {};
    }
    std::u16string units = text.units();
    if (plan.grammar != GrammarMode::raw) {
        // Leading blanks go; a leading line break, and all that follows it, stays.
        std::size_t first = 0;
        while (first < text.characterCount() && isBlankOnLine(text.character(first))) {
            ++first;
        }
        // A visible character exists, so `first` stops before the end. "  \nabc" loses its two
        // spaces and keeps "\nabc".
        units.erase(0, first < text.characterCount() ? text.span(first).start : units.size());
    }
    // Example: "  hello world" with capitalizeFirst and ensureSentence becomes "Hello world.", and
    // " Hello world. " once both separators are spaces.
    auto shaped = applyTerminatorPolicy(applyCasing(utf8FromUtf16(units), plan.casing), plan.terminator);

    if (plan.leading == SeparatorPolicy::space) {
        const auto shapedText = GraphemeText::fromUtf8(shaped);
        if (shapedText.characterCount() == 0 || !isLineBreakCharacter(shapedText.character(0))) {
            shaped.insert(shaped.begin(), ' ');
        }
    }
    if (plan.trailing == SeparatorPolicy::space && !shaped.empty()) {
        const auto shapedText = GraphemeText::fromUtf8(shaped);
        std::size_t end = shapedText.characterCount();
        while (end > 0 && isBlankOnLine(shapedText.character(end - 1))) {
            --end;
        }
        // A text of nothing but blanks renders as empty rather than as a lone space.
        if (end == 0) {
            return {};
        }
        // A text that ends in a line break keeps it and gets the space after it.
        auto kept = std::u16string(shapedText.units(), 0, shapedText.span(end - 1).end);
        kept.push_back(u' ');
        return utf8FromUtf16(kept);
    }
    return shaped;
}

} // namespace orvane
