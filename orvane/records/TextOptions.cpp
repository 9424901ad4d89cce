/*
 * Maps each text-option enum to its wire spelling, settings title and hint through constant
 * tables, encodes and decodes the text-style records as JSON, and lower-cases dictated text
 * locally. Every rawValue, title, hint and FromRaw function is a thin call into the shared table
 * helpers with one of the four tables, so a table row is the one place a case's spellings live.
 * The wire form of the user's style exists only while customisation is enabled, whereas the
 * support fields always report the preferences. Local lower-casing compiles one ICU pattern on
 * first use and copies its matches unchanged.
 */
#include "orvane/records/TextOptions.h"

#include "orvane/records/RawValueTable.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <cstdlib>

namespace orvane {
namespace {

using rawvalues::fromRaw;
using rawvalues::rawOf;
using rawvalues::rowOf;

// A case's wire spelling with the title (and hint) the settings show for it.
template <class E>
struct Spelling {
    E value;
    std::string_view raw;
    std::string_view title;
    // Only kModes fills this column, and only TextProcessingMode has a hint accessor; the other
    // tables leave it empty.
    std::string_view hint = {};
};

// Four rows, one for each TextProcessingMode case listed in kAllTextProcessingModes.
constexpr std::array<Spelling<TextProcessingMode>, 4> kModes = {{
    {TextProcessingMode::recognitionOnly, "no_llm", "Только распознавание", "Без контекстной проверки и LLM-редактуры"},
    {TextProcessingMode::repairOnly, "repair_only", "Без редактуры",
     "Сохраняет слова, грамматику, повторы и самоисправления"},
    {TextProcessingMode::minimal, "minimal", "Минимальная", "Исправляет очевидные сбои, оговорки и ошибки"},
    {TextProcessingMode::light, "light", "Усиленная", "Убирает лишние подводки и правит построение фраз"},
}};

constexpr std::array<Spelling<TranscriptionModel>, 5> kModels = {{
    {TranscriptionModel::tavrin, "tavrin", "Tavrin"},
    {TranscriptionModel::ultra, "ultra", "Ultra"},
    {TranscriptionModel::vivoraV2, "vivora_v2", "Vivora v2"},
    {TranscriptionModel::vivoraV2Realtime, "vivora_v2_realtime", "Vivora v2 Realtime"},
    {TranscriptionModel::custom, "custom", "Custom"},
}};

constexpr std::array<Spelling<DictationGreetingSign>, 3> kGreetings = {{
    {DictationGreetingSign::exclamation, "exclamation", "Восклицательный знак (!)"},
    {DictationGreetingSign::period, "period", "Точка (.)"},
    {DictationGreetingSign::none, "none", "Без знака"},
}};

constexpr std::array<Spelling<DictationQuoteStyle>, 2> kQuotes = {{
    {DictationQuoteStyle::guillemets, "guillemets", "«Ёлочки»"},
    {DictationQuoteStyle::straight, "straight", "\"Прямые\""},
}};

// Code blocks, inline code, web and e-mail addresses, identifiers with underscores, dotted names and lowerCamelCase
// words keep their letter case. Alternatives are tried in this order at each position, not for the longest match.
constexpr const char* kProtectedSpanPattern =
    R"re((?s)```.*?```|`[^`\n]*`|(?:https?://|www\.)[^\s]+|\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}\b|\b[A-Za-z_][A-Za-z0-9_]*_[A-Za-z0-9_]+\b|\b[A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)+\b|\b[a-z][A-Za-z0-9]*[A-Z][A-Za-z0-9]*\b)re";

// Compiles the pattern on the first call only: C++ initialises a function-local static exactly
// once even when threads race, and later calls reuse it. Because the pattern is never destroyed
// before exit, it outlives every matcher made from it, which an ICU matcher requires.
const icu::RegexPattern& protectedSpanPattern() {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UParseError parseError{};
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(kProtectedSpanPattern), 0, parseError, status));
        if (U_FAILURE(status) || !compiled) {
            // A constant pattern that does not compile is a programming error.
            std::fprintf(stderr, "protected span pattern failed to compile: %s\n", u_errorName(status));
            std::abort();
        }
        return compiled;
    }();
    return *pattern;
}

// Appends source[start, end) in UTF-16 code units, lower-cased with the root locale so the result
// does not depend on the user's language tailoring. An empty range, as when a match begins right
// at the cursor, appends nothing.
void appendLowercased(icu::UnicodeString& out, const icu::UnicodeString& source, int32_t start, int32_t end) {
    icu::UnicodeString piece(source, start, end - start);
    piece.toLower(icu::Locale::getRoot());
    out += piece;
}

} // namespace

std::string_view rawValue(TextProcessingMode mode) {
    return rawOf(kModes, mode);
}
std::string_view title(TextProcessingMode mode) {
    return rowOf(kModes, mode).title;
}
std::string_view hint(TextProcessingMode mode) {
    return rowOf(kModes, mode).hint;
}
std::optional<TextProcessingMode> textProcessingModeFromRaw(std::string_view raw) {
    return fromRaw(kModes, raw);
}

std::string_view rawValue(TranscriptionModel model) {
    return rawOf(kModels, model);
}
std::string_view title(TranscriptionModel model) {
    return rowOf(kModels, model).title;
}
std::optional<TranscriptionModel> transcriptionModelFromRaw(std::string_view raw) {
    return fromRaw(kModels, raw);
}

std::string_view rawValue(DictationGreetingSign sign) {
    return rawOf(kGreetings, sign);
}
std::string_view title(DictationGreetingSign sign) {
    return rowOf(kGreetings, sign).title;
}
std::optional<DictationGreetingSign> dictationGreetingSignFromRaw(std::string_view raw) {
    return fromRaw(kGreetings, raw);
}

std::string_view rawValue(DictationQuoteStyle style) {
    return rawOf(kQuotes, style);
}
std::string_view title(DictationQuoteStyle style) {
    return rowOf(kQuotes, style).title;
}
std::optional<DictationQuoteStyle> dictationQuoteStyleFromRaw(std::string_view raw) {
    return fromRaw(kQuotes, raw);
}

// None while customisation is off, so no style goes into the request; otherwise alwaysLowercase
// picks the casing string, true giving "lower" and false "normal".
std::optional<DictationTextStyleWire> DictationTextStylePreferences::wire() const {
    if (!customizationEnabled) {
        return std::nullopt;
    }
    return DictationTextStyleWire{greeting, alwaysLowercase ? "lower" : "normal", quotes};
}

OrderedJson DictationTextStyleWire::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["greeting"] = rawValue(greeting);
    json["casing"] = casing;
    json["quotes"] = rawValue(quotes);
    return json;
}

std::expected<std::string, RecordEncodeError> DictationTextStyleWire::jsonText() const {
    return recordjson::writeDefault(toJson());
}

// Both enum fields are read before either is checked, then greeting is checked before quotes, so a
// record with both unknown reports the greeting; casing is taken as whatever string is present.
std::expected<DictationTextStyleWire, RecordDecodeError> DictationTextStyleWire::fromJson(const Json& json) {
    return recordjson::guarded<DictationTextStyleWire>([&] {
        const JsonObjectReader reader(json, "DictationTextStyleWire");
        const auto greeting = dictationGreetingSignFromRaw(reader.string("greeting"));
        const auto quotes = dictationQuoteStyleFromRaw(reader.string("quotes"));
        if (!greeting) {
            reader.fail("unknown \"greeting\"");
        }
        if (!quotes) {
            reader.fail("unknown \"quotes\"");
        }
        return DictationTextStyleWire{*greeting, reader.string("casing"), *quotes};
    });
}

OrderedJson DictationTextStylePresentation::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["applied"] = applied;
    json["lowercase"] = lowercase;
    json["greeting_only"] = greetingOnly;
    return json;
}

std::expected<DictationTextStylePresentation, RecordDecodeError>
DictationTextStylePresentation::fromJson(const Json& json) {
    return recordjson::guarded<DictationTextStylePresentation>([&] {
        const JsonObjectReader reader(json, "DictationTextStylePresentation");
        return DictationTextStylePresentation{reader.boolean("applied"), reader.boolean("lowercase"),
                                              reader.boolean("greeting_only")};
    });
}

// Unlike wire(), reports every preference even when customisation is off. Both casing fields come
// from alwaysLowercase alone. The std::map returns the keys in alphabetical order, not as listed.
std::map<std::string, std::string> textProcessingSupportFields(TextProcessingMode mode,
                                                               const DictationTextStylePreferences& preferences) {
    return {
        {"support_editing_mode", std::string(rawValue(mode))},
        {"support_greeting_sign", std::string(rawValue(preferences.greeting))},
        {"support_quote_style", std::string(rawValue(preferences.quotes))},
        {"support_text_casing", preferences.alwaysLowercase ? "lower" : "normal"},
        {"support_always_lowercase", preferences.alwaysLowercase ? "true" : "false"},
        {"support_text_customization", preferences.customizationEnabled ? "true" : "false"},
    };
}

// Returns a copy unchanged when lower-casing is off or the text is empty. Otherwise it walks the
// protected-span matches left to right: text from the cursor to each match is lower-cased, the
// match is copied verbatim, and the tail after the last match is lower-cased. For example "Open
// my_var Now" becomes "open my_var now", since my_var matches the underscore alternative.
std::string applyLocalTextStyle(std::string_view text, const DictationTextStylePreferences& preferences) {
    if (!preferences.alwaysLowercase || text.empty()) {
        return std::string(text);
    }
    // ICU works in UTF-16, so all offsets below are code-unit indices into `source`, not byte
    // offsets into `text`.
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(protectedSpanPattern().matcher(source, status));
    if (U_FAILURE(status) || !matcher) {
        std::abort(); // a matcher over a compiled pattern only fails when memory is exhausted
    }
    icu::UnicodeString result;
    int32_t cursor = 0;
    while (matcher->find()) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        // A match whose bounds could not be read, or one starting before the cursor, is skipped,
        // so no range is copied twice.
        if (U_FAILURE(status) || start < cursor) {
            continue;
        }
        appendLowercased(result, source, cursor, start);
        result.append(source, start, end - start);
        cursor = end;
    }
    // Covers the text after the last match, or the whole text when nothing matched.
    appendLowercased(result, source, cursor, source.length());
    std::string out;
    result.toUTF8String(out);
    return out;
}

} // namespace orvane
