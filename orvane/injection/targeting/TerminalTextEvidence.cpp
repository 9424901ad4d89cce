/*
 * Decides from accessibility text whether a focused element is a terminal. Each text is lowercased
 * first, so every constant table below must stay lowercase. A text is then either searched for
 * marker substrings, compared whole against small word sets, or split into letter-and-number words
 * with letterNumberWords. isTerminalAccessibilityText adds a shape rule: the word terminal, then a
 * decimal number, then a shell name or an accessibility phrase.
 */
#include "orvane/injection/targeting/TerminalTextEvidence.h"

#include "orvane/injection/targeting/CharacterProperties.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "orvane/records/UnicodeText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace orvane {
namespace {

// Searched as substrings, so an identifier that merely contains "xterm" anywhere counts.
constexpr std::array<std::string_view, 4> kIntegratedTerminalMarkers = {"workbench.panel.terminal", "xterm",
                                                                        "terminal emulator", "terminal-emulator"};
// Compared whole, or as a prefix followed by a space; never searched as substrings.
constexpr std::array<std::string_view, 4> kTerminalRoleTexts = {"terminal", "shell", "терминал", "оболочка"};
// Compared only as whole words, so "sh" does not match inside "shell" or "bash".
constexpr std::array<std::string_view, 8> kShellNames = {"bash",       "cmd",  "fish", "nu",
                                                         "powershell", "pwsh", "sh",   "zsh"};
// Searched in the whole lowercased text rather than per word, because each phrase spans several
// words.
constexpr std::array<std::string_view, 2> kTerminalAccessibilityPhrases = {"terminal accessibility",
                                                                           "специальных возможностей терминала"};

// True as soon as one needle occurs anywhere in the text.
template <std::size_t N>
bool containsAnyMarker(std::string_view text, const std::array<std::string_view, N>& needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [text](std::string_view needle) { return text.find(needle) != std::string_view::npos; });
}

// Exact equality with one entry; no prefix or substring match.
template <std::size_t N>
bool isOneOfTerminalWords(std::string_view text, const std::array<std::string_view, N>& set) {
    return std::find(set.begin(), set.end(), text) != set.end();
}

bool hasWord(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// ASCII digits only, within the range of a 64-bit signed integer.
bool isDecimalInteger(std::string_view word) {
    // The digit check comes first because from_chars would also accept a leading '-'.
    if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // Values beyond 64 bits fail with result_out_of_range, so a 20-digit run such as
    // 99999999999999999999 is rejected.
    return error == std::errc() && end == word.data() + word.size();
}

} // namespace

// Walks grapheme characters and appends each one whole in UTF-16. Any character that is neither
// letter nor number ends the current word, and runs of separators yield no empty words. "Terminal
// 1, zsh" gives terminal, 1 and zsh, keeping the original case.
std::vector<std::string> letterNumberWords(std::string_view text) {
    const GraphemeText characters = GraphemeText::fromUtf8(text);
    std::vector<std::string> words;
    std::u16string word;
    for (std::size_t i = 0; i < characters.characterCount(); ++i) {
        const auto character = characters.character(i);
        if (isLetterCharacter(character) || isNumberCharacter(character)) {
            word.append(character);
        } else if (!word.empty()) {
            words.push_back(utf8FromUtf16(word));
            word.clear();
        }
    }
    // Flushes a word that runs to the end of the text.
    if (!word.empty()) {
        words.push_back(utf8FromUtf16(word));
    }
    return words;
}

bool looksLikeIntegratedTerminalText(const std::optional<std::string>& identifier,
                                     const std::optional<std::string>& roleText) {
    // A present identifier decides alone: the role text is never consulted, even when the
    // identifier matches nothing.
    if (identifier) {
        const std::string lowered = unicode::lowercased(*identifier);
        if (containsAnyMarker(lowered, kIntegratedTerminalMarkers)) {
            return true;
        }
        const auto words = letterNumberWords(lowered);
        // Whole-word match: "terminal-2" yields the word terminal and matches, but "terminals"
        // does not.
        return hasWord(words, "terminal") || hasWord(words, "shell");
    }
    if (!roleText) {
        return false;
    }
    const std::string lowered = unicode::lowercased(*roleText);
    if (isOneOfTerminalWords(lowered, kTerminalRoleTexts)) {
        return true;
    }
    // "terminal 2" matches here, while "terminals" or "terminal-2" has to rely on the markers
    // below.
    for (const auto name : kTerminalRoleTexts) {
        if (lowered.starts_with(std::string(name) + " ")) {
            return true;
        }
    }
    return containsAnyMarker(lowered, kIntegratedTerminalMarkers);
}

bool hasTerminalSurfaceEvidence(const std::optional<std::string>& identifier,
                                const std::optional<std::string>& roleDescription) {
    // Passing nullopt for the other argument lets the role description count even when an
    // identifier is present but names something else.
    return (identifier && looksLikeIntegratedTerminalText(identifier, std::nullopt)) ||
           (roleDescription && looksLikeIntegratedTerminalText(std::nullopt, roleDescription));
}

bool isTerminalAccessibilityText(std::string_view text) {
    const std::string lowered = unicode::lowercased(text);
    const auto words = letterNumberWords(lowered);
    // "Terminal 1, zsh" passes with three words; "Terminal" alone, or "Terminal one zsh", is
    // rejected.
    if (words.size() < 3 || (words[0] != "terminal" && words[0] != "терминал") || !isDecimalInteger(words[1])) {
        return false;
    }
    // A shell name may appear anywhere after the number.
    if (std::any_of(words.begin() + 2, words.end(),
                    [](const std::string& word) { return isOneOfTerminalWords(word, kShellNames); })) {
        return true;
    }
    // Used only when no shell name was found.
    return containsAnyMarker(lowered, kTerminalAccessibilityPhrases);
}

} // namespace orvane
