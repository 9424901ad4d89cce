#pragma once

#include "orvane/records/TextOptions.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The Text page's example of one dictation: what the user says, with what the mode removes struck through and what it
// corrects underlined, and the text that would come out with the mode and the style. Pure functions of their inputs.

// The phrase as it would be inserted: the greeting with its sign, an empty line, then the mode's body, lower-cased when
// the style asks for it, with the quoted title put in. The greeting and the title keep their capitals.
std::string textStyleExample(TextProcessingMode mode, const DictationTextStylePreferences& style);

enum class TextStyleExampleMark { struckThrough, underlined };

// One marked fragment of the spoken sentence, in bytes of its UTF-8 text.
struct TextStyleExampleSpan {
    std::size_t offset = 0;
    std::size_t length = 0;
    TextStyleExampleMark mark = TextStyleExampleMark::struckThrough;

    friend bool operator==(const TextStyleExampleSpan&, const TextStyleExampleSpan&) = default;
};

// The spoken sentence and its marks, in the order they were found. Underlines (corrections) are left out while the
// text is lower-cased, since then nothing is corrected to a capital.
struct TextStyleExampleSource {
    static constexpr std::string_view kSentence =
        "Саша, привет. Э, давай обсудим презентацию под названием итоги квартала в пятницу, нет, в субботу. Я я "
        "посмотрел новую версию. Ну, хочу сказать, что основные замечания уже исправлены. Короче, финальную версию "
        "пока не отправляй — сначала покажем её команде.";

    std::string text;
    std::vector<TextStyleExampleSpan> spans;

    // The fragment a span covers.
    std::string_view fragment(const TextStyleExampleSpan& span) const {
        return std::string_view(text).substr(span.offset, span.length);
    }
};

TextStyleExampleSource textStyleExampleSource(TextProcessingMode mode, bool alwaysLowercase);

} // namespace orvane
