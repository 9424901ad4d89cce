/*
 * Builds the Text page's example in two forms. textStyleExample picks a body by mode, lower-cases
 * it when the style asks, prefixes the greeting with its sign and an empty line, and puts the
 * quoted title into every match of the anchor phrase. textStyleExampleSource copies the fixed
 * spoken sentence and records byte spans for what the mode strikes and underlines, each fragment
 * marked at its first match only. Nothing is shared between calls.
 */
#include "orvane/settings/TextStyleExample.h"

#include "orvane/records/UnicodeText.h"

#include <initializer_list>

namespace orvane {
namespace {

constexpr std::string_view kExampleGreeting = "Саша, привет";
constexpr std::string_view kExampleUneditedBody =
    "Э, давай обсудим презентацию под названием в пятницу, нет, в субботу. Я я посмотрел новую версию. Ну, хочу "
    "сказать, что основные замечания уже исправлены. Короче, финальную версию пока не отправляй — сначала покажем её "
    "команде.";
constexpr std::string_view kExampleMinimalBody =
    "Давай обсудим презентацию под названием в субботу. Я посмотрел новую версию. Ну, хочу сказать, что основные "
    "замечания уже исправлены. Короче, финальную версию пока не отправляй — сначала покажем её команде.";
constexpr std::string_view kExampleLightBody =
    "Давай обсудим презентацию под названием в субботу. Я посмотрел новую версию. Хочу сказать, что основные "
    "замечания уже исправлены. Финальную версию пока не отправляй — сначала покажем её команде.";
// Searched for in the body after any lower-casing; the phrase is all lower case already, so
// lower-casing never hides it.
constexpr std::string_view kExampleAnchor = "презентацию под названием в";
// The anchor without its last word; the replacement rebuilds the anchor as this start, the title,
// then " в".
constexpr std::string_view kExampleAnchorStart = "презентацию под названием ";
constexpr std::string_view kExampleGuillemetsTitle = "«Итоги квартала»";
constexpr std::string_view kExampleStraightTitle = "\"Итоги квартала\"";

// recognitionOnly and repairOnly both show the spoken text unedited; the trailing return is
// reached only by a value outside the listed cases.
std::string_view exampleBody(TextProcessingMode mode) {
    switch (mode) {
    case TextProcessingMode::recognitionOnly:
    case TextProcessingMode::repairOnly:
        return kExampleUneditedBody;
    case TextProcessingMode::minimal:
        return kExampleMinimalBody;
    case TextProcessingMode::light:
        return kExampleLightBody;
    }
    return kExampleUneditedBody;
}

// none and any unlisted value give an empty sign, so the greeting runs straight into the empty
// line.
std::string_view exampleSign(DictationGreetingSign sign) {
    switch (sign) {
    case DictationGreetingSign::exclamation:
        return "!";
    case DictationGreetingSign::period:
        return ".";
    case DictationGreetingSign::none:
        break;
    }
    return "";
}

// Each fragment is marked at its first byte offset in source.text; a fragment that is not found is
// skipped, so there can be fewer spans than fragments.
void markFirst(TextStyleExampleSource& source, std::initializer_list<std::string_view> fragments,
               TextStyleExampleMark mark) {
    for (const std::string_view fragment : fragments) {
        const std::size_t at = source.text.find(fragment);
        if (at != std::string::npos)
            source.spans.push_back({at, fragment.size(), mark});
    }
}

} // namespace

std::string textStyleExample(TextProcessingMode mode, const DictationTextStylePreferences& style) {
    const std::string_view chosen = exampleBody(mode);
    // Lower-casing happens before the greeting and title are added, which is why those two keep
    // their capitals.
    const std::string body = style.alwaysLowercase ? unicode::lowercased(chosen) : std::string(chosen);
    const std::string_view title =
        style.quotes == DictationQuoteStyle::guillemets ? kExampleGuillemetsTitle : kExampleStraightTitle;

    // With guillemets this becomes "презентацию под названием «Итоги квартала» в".
    std::string replacement(kExampleAnchorStart);
    replacement += title;
    replacement += " в";

    std::string result(kExampleGreeting);
    result += exampleSign(style.greeting);
    result += "\n\n";
    std::size_t from = 0;
    // Each pass copies the text since the previous match, then the replacement; searching on from
    // just past that match keeps matches from overlapping.
    for (std::size_t at = body.find(kExampleAnchor); at != std::string::npos; at = body.find(kExampleAnchor, from)) {
        result.append(body, from, at - from);
        result += replacement;
        from = at + kExampleAnchor.size();
    }
    // The rest after the last match, or the whole body when the anchor was never found.
    result.append(body, from);
    return result;
}

TextStyleExampleSource textStyleExampleSource(TextProcessingMode mode, bool alwaysLowercase) {
    TextStyleExampleSource source{std::string(TextStyleExampleSource::kSentence), {}};
    using enum TextStyleExampleMark;
    switch (mode) {
    case TextProcessingMode::recognitionOnly:
    case TextProcessingMode::repairOnly:
        break;
    case TextProcessingMode::minimal:
        // The first "я " is the lower-case one in "Я я", so the repeated word is what gets struck.
        markFirst(source, {"Э, ", "я ", "в пятницу, нет, "}, struckThrough);
        if (!alwaysLowercase)
            markFirst(source, {"давай"}, underlined);
        break;
    case TextProcessingMode::light:
        // Light also strikes the fillers "Ну, " and "Короче, "; "хочу" is underlined because it
        // then starts a sentence and gains a capital.
        markFirst(source, {"Э, ", "я ", "в пятницу, нет, ", "Ну, ", "Короче, "}, struckThrough);
        if (!alwaysLowercase)
            markFirst(source, {"давай", "хочу"}, underlined);
        break;
    }
    return source;
}

} // namespace orvane
