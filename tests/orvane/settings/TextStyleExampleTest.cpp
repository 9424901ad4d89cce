/*
 * Checks the example phrase that textStyleExample renders for each text processing mode and style,
 * and the marked spans that textStyleExampleSource lays over the spoken sentence. Exact expected
 * strings pin down capitalisation, the greeting's closing sign and the quote style. An exhaustive
 * loop shows that repairOnly renders the same as recognitionOnly and that customizationEnabled
 * never changes the phrase. exampleMarks flattens each mode's spans into plain strings, so a
 * mode's struck and underlined fragments compare as one ordered list.
 */
#include "orvane/settings/TextStyleExample.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

// Customization is always switched on here, so the test that switches it off compares against a
// style where it was on.
DictationTextStylePreferences exampleStyle(bool lowercase, DictationGreetingSign greeting, DictationQuoteStyle quotes) {
    return {.alwaysLowercase = lowercase, .greeting = greeting, .quotes = quotes, .customizationEnabled = true};
}

TEST(TextStyleExampleTest, BuildsTheExactPhraseForEachModeAndStyle) {
    using enum DictationGreetingSign;
    using enum DictationQuoteStyle;
    struct Case {
        TextProcessingMode mode;
        DictationTextStylePreferences style;
        std::string expected;
    };
    // Each case fixes the whole phrase. recognitionOnly keeps the filler "Э,", the doubled "Я я"
    // and the self-correction "в пятницу, нет,", which the other three modes drop. Lower case with
    // no greeting sign gives "Саша, привет" with nothing after it.
    const Case cases[] = {
        {TextProcessingMode::recognitionOnly, exampleStyle(false, exclamation, guillemets),
         "Саша, привет!\n\nЭ, давай обсудим презентацию под названием «Итоги квартала» в пятницу, нет, в субботу. Я я "
         "посмотрел новую версию. Ну, хочу сказать, что основные замечания уже исправлены. Короче, финальную версию "
         "пока не отправляй — сначала покажем её команде."},
        {TextProcessingMode::light, exampleStyle(true, none, guillemets),
         "Саша, привет\n\nдавай обсудим презентацию под названием «Итоги квартала» в субботу. я посмотрел новую "
         "версию. хочу сказать, что основные замечания уже исправлены. финальную версию пока не отправляй — сначала "
         "покажем её команде."},
        {TextProcessingMode::minimal, exampleStyle(true, period, straight),
         "Саша, привет.\n\nдавай обсудим презентацию под названием \"Итоги квартала\" в субботу. я посмотрел новую "
         "версию. ну, хочу сказать, что основные замечания уже исправлены. короче, финальную версию пока не "
         "отправляй — сначала покажем её команде."},
        // The Text page's own example.
        {TextProcessingMode::minimal, exampleStyle(false, exclamation, guillemets),
         "Саша, привет!\n\nДавай обсудим презентацию под названием «Итоги квартала» в субботу. Я посмотрел новую "
         "версию. Ну, хочу сказать, что основные замечания уже исправлены. Короче, финальную версию пока не "
         "отправляй — сначала покажем её команде."},
    };
    // Printing rawValue of the mode names which case failed, because the loop itself has no name
    // for it.
    for (const Case& c : cases)
        EXPECT_EQ(textStyleExample(c.mode, c.style), c.expected) << rawValue(c.mode);
}

// Walks every combination of lowercase, greeting sign and quote style, so the two claims hold for
// the whole product and not only for the samples above.
TEST(TextStyleExampleTest, RepairOnlyReadsAsRecognitionOnlyAndCustomizationNeverCounts) {
    for (const bool lowercase : {false, true})
        for (const DictationGreetingSign sign : kAllDictationGreetingSigns)
            for (const DictationQuoteStyle quotes : kAllDictationQuoteStyles) {
                DictationTextStylePreferences style = exampleStyle(lowercase, sign, quotes);
                const std::string unedited = textStyleExample(TextProcessingMode::recognitionOnly, style);
                EXPECT_EQ(textStyleExample(TextProcessingMode::repairOnly, style), unedited);
                for (const TextProcessingMode mode : kAllTextProcessingModes) {
                    const std::string withCustomization = textStyleExample(mode, style);
                    // Customization is switched off for one comparison and then restored, so the
                    // next mode in the loop starts from the same style.
                    style.customizationEnabled = false;
                    EXPECT_EQ(textStyleExample(mode, style), withCustomization);
                    style.customizationEnabled = true;
                }
            }
}

// "text" for a struck fragment, "_text_" for an underlined one, in the order found.
std::vector<std::string> exampleMarks(TextProcessingMode mode, bool lowercase) {
    // One source is built per mode and lowercase flag, and each span's fragment is cut out of that
    // source's text.
    const TextStyleExampleSource source = textStyleExampleSource(mode, lowercase);
    std::vector<std::string> marks;
    for (const TextStyleExampleSpan& span : source.spans) {
        const std::string fragment(source.fragment(span));
        // Underlined fragments are wrapped in underscores and struck ones are kept as they are, so
        // one vector shows both the kind and the order of the marks.
        marks.push_back(span.mark == TextStyleExampleMark::underlined ? "_" + fragment + "_" : fragment);
    }
    return marks;
}

TEST(TextStyleExampleTest, TheSpokenSentenceMarksWhatEachModeRemovesAndCorrects) {
    using Marks = std::vector<std::string>;
    EXPECT_EQ(exampleMarks(TextProcessingMode::recognitionOnly, false), Marks{});
    EXPECT_EQ(exampleMarks(TextProcessingMode::repairOnly, false), Marks{});
    // minimal strikes the filler, the repeated word and the self-correction, and underlines
    // "давай", the word whose first letter becomes a capital.
    EXPECT_EQ(exampleMarks(TextProcessingMode::minimal, false), (Marks{"Э, ", "я ", "в пятницу, нет, ", "_давай_"}));
    EXPECT_EQ(exampleMarks(TextProcessingMode::light, false),
              (Marks{"Э, ", "я ", "в пятницу, нет, ", "Ну, ", "Короче, ", "_давай_", "_хочу_"}));
    // Lower case corrects nothing to a capital: every underline goes, the struck fragments stay.
    EXPECT_EQ(exampleMarks(TextProcessingMode::minimal, true), (Marks{"Э, ", "я ", "в пятницу, нет, "}));
    EXPECT_EQ(exampleMarks(TextProcessingMode::light, true),
              (Marks{"Э, ", "я ", "в пятницу, нет, ", "Ну, ", "Короче, "}));

    // The sentence itself never changes, and "я " is the second word of "Я я посмотрел".
    const TextStyleExampleSource source = textStyleExampleSource(TextProcessingMode::minimal, false);
    EXPECT_EQ(source.text, TextStyleExampleSource::kSentence);
    // Offsets count bytes. In UTF-8 "Я" takes 2 bytes and the space 1, so stepping back 3 bytes
    // from the second word lands on the first "Я". The 14 bytes that follow are 2+1+2+1 for "Я я "
    // plus 8 for "посм".
    EXPECT_EQ(source.text.substr(source.spans[1].offset - 3, 14), "Я я посм");
}

} // namespace
} // namespace orvane
