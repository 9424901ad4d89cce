/*
 * Tests the text option enums and DictationTextStylePreferences: raw spellings and exact parsing,
 * display titles, and the wire form sent when customization is on. Also covers JSON decoding of
 * that wire form and of DictationTextStylePresentation, and the support fields describing the
 * options. Last is applyLocalTextStyle, which lowercases text outside code, addresses and
 * identifiers. The round-trip test walks each enum's kAll list, so new cases are covered
 * automatically.
 */
#include "orvane/records/TextOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

TEST(TextOptions, RawValuesReadBackToTheirCases) {
    // Every enumerator must parse back from its own raw value, which catches two cases sharing one
    // spelling or a raw value the parser does not know.
    for (auto mode : kAllTextProcessingModes) {
        EXPECT_EQ(textProcessingModeFromRaw(rawValue(mode)), mode);
    }
    for (auto model : kAllTranscriptionModels) {
        EXPECT_EQ(transcriptionModelFromRaw(rawValue(model)), model);
    }
    for (auto sign : kAllDictationGreetingSigns) {
        EXPECT_EQ(dictationGreetingSignFromRaw(rawValue(sign)), sign);
    }
    for (auto style : kAllDictationQuoteStyles) {
        EXPECT_EQ(dictationQuoteStyleFromRaw(rawValue(style)), style);
    }
}

TEST(TextOptions, RawSpellingsAreTheWireValues) {
    // Raw spellings differ from enumerator names (recognitionOnly is "no_llm"), so stored and wire
    // values have to come from rawValue.
    EXPECT_EQ(rawValue(TextProcessingMode::recognitionOnly), "no_llm");
    EXPECT_EQ(rawValue(TextProcessingMode::repairOnly), "repair_only");
    EXPECT_EQ(rawValue(TranscriptionModel::vivoraV2), "vivora_v2");
    EXPECT_EQ(rawValue(TranscriptionModel::vivoraV2Realtime), "vivora_v2_realtime");
    EXPECT_EQ(title(TextProcessingMode::light), "Усиленная");
    EXPECT_EQ(hint(TextProcessingMode::recognitionOnly), "Без контекстной проверки и LLM-редактуры");
    EXPECT_EQ(title(DictationQuoteStyle::straight), "\"Прямые\"");
    EXPECT_EQ(title(DictationQuoteStyle::guillemets), "«Ёлочки»");
    EXPECT_EQ(kDefaultTextProcessingMode, TextProcessingMode::minimal);
    EXPECT_EQ(kDefaultTranscriptionModel, TranscriptionModel::tavrin);
}

TEST(TextOptions, ParsingIsExactAndCaseSensitive) {
    // Parsing does no case folding, no trimming and no dash-to-underscore mapping; each near-miss
    // here fails for both parsers, as does the empty string.
    for (const char* raw : {"Light", "LIGHT", " light", "light ", "", "noLLM", "Tavrin", "vivora-v2"}) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(textProcessingModeFromRaw(raw));
        EXPECT_FALSE(transcriptionModelFromRaw(raw));
    }
    EXPECT_FALSE(dictationGreetingSignFromRaw("Period"));
    EXPECT_FALSE(dictationQuoteStyleFromRaw(""));
}

TEST(TextOptions, DefaultPreferencesSendTheirStyle) {
    // Default-constructed preferences already have customization on, so wire() gives a style
    // object even when the user chose nothing.
    const DictationTextStylePreferences defaults;
    EXPECT_FALSE(defaults.alwaysLowercase);
    EXPECT_EQ(defaults.greeting, DictationGreetingSign::exclamation);
    EXPECT_EQ(defaults.quotes, DictationQuoteStyle::guillemets);
    EXPECT_TRUE(defaults.customizationEnabled);
    // The wire JSON orders its keys greeting, casing, quotes, and it carries the lowercase flag as
    // a casing string, here "normal".
    EXPECT_EQ(defaults.wire()->jsonText().value(),
              R"({"greeting":"exclamation","casing":"normal","quotes":"guillemets"})");
}

TEST(TextOptions, WireFormCopiesTheStyleOnlyWhenCustomizationIsOn) {
    DictationTextStylePreferences preferences{true, DictationGreetingSign::period, DictationQuoteStyle::straight, true};
    const auto wire = preferences.wire();
    ASSERT_TRUE(wire);
    EXPECT_EQ(wire->greeting, DictationGreetingSign::period);
    // casing is a plain string, and it is "lower" when alwaysLowercase is set.
    EXPECT_EQ(wire->casing, "lower");
    EXPECT_EQ(wire->quotes, DictationQuoteStyle::straight);
    EXPECT_EQ(wire->jsonText().value(), R"({"greeting":"period","casing":"lower","quotes":"straight"})");
    preferences.customizationEnabled = false;
    // With customization off, wire() returns nothing, so no style at all is sent rather than a
    // default one.
    EXPECT_FALSE(preferences.wire());
}

TEST(TextOptions, WireDecodingChecksEveryKey) {
    struct Case {
        const char* json;
        bool decodes;
    };
    // Decoding needs all three keys and a JSON object. Greeting and quotes must be exact known
    // spellings, while casing only has to be a string and is kept as given.
    const std::vector<Case> cases = {
        {R"({"greeting":"none","casing":"normal","quotes":"guillemets"})", true},
        {R"({"greeting":"none","casing":"anything at all","quotes":"guillemets"})", true},
        {R"({"greeting":"none","quotes":"guillemets"})", false},
        {R"({"greeting":"Exclamation","casing":"normal","quotes":"guillemets"})", false},
        {R"({"greeting":"none","casing":"normal","quotes":"curly"})", false},
        {R"({"greeting":"none","casing":1,"quotes":"guillemets"})", false},
        {R"(["greeting"])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(DictationTextStyleWire::fromJson(Json::parse(c.json)).has_value(), c.decodes);
    }
    // cases[1] holds the arbitrary casing string and is decoded again to show that text survives
    // unchanged.
    const auto decoded = DictationTextStyleWire::fromJson(Json::parse(cases[1].json));
    EXPECT_EQ(decoded->casing, "anything at all");
}

TEST(TextOptions, PresentationRoundTripsAndRequiresAllKeys) {
    // In order, the fields are applied, lowercase and greeting_only.
    const DictationTextStylePresentation presentation{true, false, true};
    const auto text = recordjson::writeDefault(presentation.toJson()).value();
    EXPECT_EQ(text, R"({"applied":true,"lowercase":false,"greeting_only":true})");
    EXPECT_EQ(DictationTextStylePresentation::fromJson(Json::parse(text)).value(), presentation);
    // A missing key, or a number where a boolean belongs, makes decoding fail.
    EXPECT_FALSE(DictationTextStylePresentation::fromJson(Json::parse(R"({"applied":true,"lowercase":false})")));
    EXPECT_FALSE(DictationTextStylePresentation::fromJson(
        Json::parse(R"({"applied":1,"lowercase":false,"greeting_only":false})")));
}

TEST(TextOptions, SupportFieldsDescribeTheOptions) {
    // Every support value is a string: booleans become "true" or "false", and the mode appears as
    // its raw value.
    const auto fields = textProcessingSupportFields(
        TextProcessingMode::recognitionOnly,
        DictationTextStylePreferences{true, DictationGreetingSign::none, DictationQuoteStyle::straight, false});
    const std::map<std::string, std::string> expected = {
        {"support_editing_mode", "no_llm"},   {"support_greeting_sign", "none"},
        {"support_quote_style", "straight"},  {"support_text_casing", "lower"},
        {"support_always_lowercase", "true"}, {"support_text_customization", "false"},
    };
    EXPECT_EQ(fields, expected);
    const auto defaults = textProcessingSupportFields(TextProcessingMode::minimal, {});
    // Empty braces give the default preferences, so casing is "normal" and customization is
    // "true".
    EXPECT_EQ(defaults.at("support_text_casing"), "normal");
    EXPECT_EQ(defaults.at("support_always_lowercase"), "false");
    EXPECT_EQ(defaults.at("support_text_customization"), "true");
}

TEST(TextOptions, LocalStyleLowercasesOutsideProtectedSpans) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Names with inner capitals, dots or underscores are kept. When protected patterns compete,
    // the first alternative wins, so "file_name" is kept but "Txt" after it is lowered. Code
    // fences span lines, but inline backticks do not.
    const std::vector<Case> cases = {
        {"camelCase and dotted names kept", "Call Anna about myProject and Config.Value",
         "call anna about myProject and Config.Value"},
        {"first alternative wins, not the longest", "file_name.Txt", "file_name.txt"},
        {"fenced block across lines kept", "Look ```Let X = 1\nPrint(X)``` DONE",
         "look ```Let X = 1\nPrint(X)``` done"},
        {"inline code kept", "Run `Make All` Now", "run `Make All` now"},
        {"inline code does not cross lines", "A `B\nC` D", "a `b\nc` d"},
        {"web address kept; an upper-case scheme is no address, only its dotted host is kept",
         "See HTTPS://Example.COM/Path and https://Example.com/A?B=C Ok",
         "see https://Example.COM/path and https://Example.com/A?B=C ok"},
        {"www address kept", "Open www.Example.COM/X Now", "open www.Example.COM/X now"},
        {"e-mail kept", "Mail Anna.Smith@Example.ORG Today", "mail Anna.Smith@Example.ORG today"},
        {"Cyrillic lowercased", "ПРИВЕТ, Мир! Ёлка", "привет, мир! ёлка"},
        {"Greek final sigma", "ΟΔΟΣ ΟΔΟΣ", "οδος οδος"},
        {"emoji with modifier untouched", "Hi 👋🏽 THERE", "hi 👋🏽 there"},
        {"combining mark kept with its letter", "E\u0301COLE", "e\u0301cole"},
        {"dotted capital I has full mapping", "\u0130", "i\u0307"},
        {"Cyrillic between identifiers", "Смотри my_var и ДАЛЕЕ", "смотри my_var и далее"},
    };
    const DictationTextStylePreferences lower{true, DictationGreetingSign::exclamation, DictationQuoteStyle::guillemets,
                                              true};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(applyLocalTextStyle(c.text, lower), c.expected);
    }
}

TEST(TextOptions, LocalStyleOffReturnsTheTextExactly) {
    const std::string text = "Call ANNA about `Code` and ПРИВЕТ 👋🏽";
    // alwaysLowercase is false by default, so the text comes back byte for byte.
    EXPECT_EQ(applyLocalTextStyle(text, DictationTextStylePreferences{}), text);
    // {true} sets only alwaysLowercase and leaves the other fields at their defaults; empty input
    // stays empty even with lowercasing on.
    EXPECT_EQ(applyLocalTextStyle("", DictationTextStylePreferences{true}), "");
}

} // namespace
} // namespace orvane
