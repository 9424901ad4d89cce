#pragma once

#include "orvane/records/RecordJson.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// How much the backend may edit the recognised text. Raw values are what every wire and the defaults suite carry.
enum class TextProcessingMode { recognitionOnly, repairOnly, minimal, light };

inline constexpr std::array kAllTextProcessingModes = {TextProcessingMode::recognitionOnly,
                                                       TextProcessingMode::repairOnly, TextProcessingMode::minimal,
                                                       TextProcessingMode::light};
inline constexpr TextProcessingMode kDefaultTextProcessingMode = TextProcessingMode::minimal;

std::string_view rawValue(TextProcessingMode mode);
std::string_view title(TextProcessingMode mode);
std::string_view hint(TextProcessingMode mode);
// Exact, case-sensitive; none for any other text.
std::optional<TextProcessingMode> textProcessingModeFromRaw(std::string_view raw);

// The speech-to-text model. `tavrin` is the product's own backend model and the default.
enum class TranscriptionModel { tavrin, ultra, vivoraV2, vivoraV2Realtime, custom };

inline constexpr std::array kAllTranscriptionModels = {
    TranscriptionModel::tavrin, TranscriptionModel::ultra, TranscriptionModel::vivoraV2,
    TranscriptionModel::vivoraV2Realtime, TranscriptionModel::custom};
inline constexpr TranscriptionModel kDefaultTranscriptionModel = TranscriptionModel::tavrin;

std::string_view rawValue(TranscriptionModel model);
std::string_view title(TranscriptionModel model);
std::optional<TranscriptionModel> transcriptionModelFromRaw(std::string_view raw);

enum class DictationGreetingSign { exclamation, period, none };

inline constexpr std::array kAllDictationGreetingSigns = {DictationGreetingSign::exclamation,
                                                          DictationGreetingSign::period, DictationGreetingSign::none};

std::string_view rawValue(DictationGreetingSign sign);
std::string_view title(DictationGreetingSign sign);
std::optional<DictationGreetingSign> dictationGreetingSignFromRaw(std::string_view raw);

enum class DictationQuoteStyle { guillemets, straight };

inline constexpr std::array kAllDictationQuoteStyles = {DictationQuoteStyle::guillemets, DictationQuoteStyle::straight};

std::string_view rawValue(DictationQuoteStyle style);
std::string_view title(DictationQuoteStyle style);
std::optional<DictationQuoteStyle> dictationQuoteStyleFromRaw(std::string_view raw);

struct DictationTextStyleWire;

// The user's text style. The defaults are what a fresh installation uses.
struct DictationTextStylePreferences {
    bool alwaysLowercase = false;
    DictationGreetingSign greeting = DictationGreetingSign::exclamation;
    DictationQuoteStyle quotes = DictationQuoteStyle::guillemets;
    bool customizationEnabled = true;

    // The form a request sends; none when the user's style is not sent at all.
    std::optional<DictationTextStyleWire> wire() const;

    friend bool operator==(const DictationTextStylePreferences&, const DictationTextStylePreferences&) = default;
};

// The text style as a request carries it.
struct DictationTextStyleWire {
    DictationGreetingSign greeting = DictationGreetingSign::exclamation;
    std::string casing = "normal"; // "lower" or "normal"; any text is accepted when decoding
    DictationQuoteStyle quotes = DictationQuoteStyle::guillemets;

    OrderedJson toJson() const;
    // Keys "greeting", "casing", "quotes"; "/" escaped as the default encoder does.
    [[nodiscard]] std::expected<std::string, RecordEncodeError> jsonText() const;
    [[nodiscard]] static std::expected<DictationTextStyleWire, RecordDecodeError> fromJson(const Json& json);

    friend bool operator==(const DictationTextStyleWire&, const DictationTextStyleWire&) = default;
};

// What the backend reports that it did to the text. All three false stands for "no style applied".
struct DictationTextStylePresentation {
    bool applied = false;
    bool lowercase = false;
    bool greetingOnly = false;

    OrderedJson toJson() const;
    [[nodiscard]] static std::expected<DictationTextStylePresentation, RecordDecodeError> fromJson(const Json& json);

    friend bool operator==(const DictationTextStylePresentation&, const DictationTextStylePresentation&) = default;
};

// The six "support_*" fields that describe the text options in traces.
std::map<std::string, std::string> textProcessingSupportFields(TextProcessingMode mode,
                                                               const DictationTextStylePreferences& preferences);

// Lower-cases the text outside protected spans (code, web and e-mail addresses, identifiers) when the preferences ask
// for it; otherwise returns the text unchanged.
std::string applyLocalTextStyle(std::string_view text, const DictationTextStylePreferences& preferences);

} // namespace orvane
