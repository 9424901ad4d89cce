/*
 * Maps the profile's enums to and from their raw strings, recognises credential-like names,
 * validates endpoints, converts older single-field settings into a profile and writes profiles
 * back as JSON. The raw tables drive both directions of the enum conversion. validateEndpoint uses
 * isSecretName on query item names. fromLegacyValues runs parseLegacyParameters and
 * validateEndpoint and fills a configuration. jsonObject and defaultProfileJSON write the same key
 * layout, the latter from a fixed example profile.
 */
#include "orvane/providers/CustomASRConfiguration.h"

#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/TextChecks.h"
#include "orvane/providers/AlphanumericWords.h"
#include "orvane/providers/CustomASRConfigurationError.h"
#include "orvane/providers/CustomASRProfileRules.h"
#include "orvane/records/RawValueTable.h"
#include "orvane/records/UnicodeText.h"
#include "platform/network/HttpUrl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

namespace orvane {
namespace {

// Each row pairs an enum case with its raw profile string; rawValue reads a row one way, the from
// functions read it the other way.
constexpr std::array<rawvalues::Row<CustomASRAudioFormat>, 3> kAudioFormatRaw{{
    {CustomASRAudioFormat::m4a, "m4a"},
    {CustomASRAudioFormat::oggOpus, "ogg_opus"},
    {CustomASRAudioFormat::wav, "wav"},
}};
constexpr std::array<rawvalues::Row<CustomASRResponseFormat>, 3> kResponseFormatRaw{{
    {CustomASRResponseFormat::json, "json"},
    {CustomASRResponseFormat::ndjson, "ndjson"},
    {CustomASRResponseFormat::text, "text"},
}};
constexpr std::array<rawvalues::Row<CustomASRTextJoin>, 3> kTextJoinRaw{{
    {CustomASRTextJoin::exact, "exact"},
    {CustomASRTextJoin::space, "space"},
    {CustomASRTextJoin::newline, "newline"},
}};

// Matched against whole lowercased words of a name, not substrings, so "tokenizer" alone does not
// count.
constexpr std::array<std::string_view, 9> kCredentialWords{"apikey", "auth",     "cookie", "credential", "passphrase",
                                                           "passwd", "password", "secret", "token"};

// Names an older profile may not set as parameters: the form already carries them or they are ours.
constexpr std::array<std::string_view, 11> kLegacyReservedParameters{"api_key",
                                                                     "authorization",
                                                                     "client_app_bundle_id",
                                                                     "file",
                                                                     "language",
                                                                     "model",
                                                                     "prompt",
                                                                     "response_format",
                                                                     "speech_evidence",
                                                                     "text_processing_mode",
                                                                     "transcription_model"};

// Limits counted in grapheme clusters, not bytes.
constexpr std::size_t kLegacyModelMaximumCharacters = 128;
constexpr std::size_t kLegacyPromptMaximumCharacters = 4096;

std::string asciiLowercased(std::string_view text) {
    std::string lowered(text);
    // Only ASCII letters change; other bytes, including UTF-8 sequences, stay as they are.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return lowered;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 marks a character that is not a hex digit.
    return -1;
}

// The URL parser has already checked that every "%" starts a valid escape.
std::string percentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hex digits after it is copied literally, and "+" is not turned into a
        // space; e.g. "api%5Fkey" becomes "api_key".
        if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
            hexDigitValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::vector<std::string> queryItemNames(std::string_view query) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // Splits at every "&" and keeps the decoded text before the first "="; empty items give empty
    // names, e.g. "a=1&&b" gives "a", "" and "b".
    while (start <= query.size()) {
        auto end = query.find('&', start);
        auto item = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        names.push_back(percentDecoded(item.substr(0, item.find('='))));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return names;
}

nlohmann::ordered_json fieldMapObject(const CustomASRFieldMap& fields) {
    auto object = nlohmann::ordered_json::object();
    // Keys come out in the field map's iteration order.
    for (const auto& [name, value] : fields)
        object[name] = value;
    return object;
}

nlohmann::ordered_json exampleProfileObject() {
    // An example JSON lines profile: heartbeat events are skipped, a done status ends the answer,
    // and an error status fails it with the reason or message.
    nlohmann::ordered_json profile;
    profile["endpoint"] = "https://asr.example.com/v1/audio/transcribe_streaming";
    profile["method"] = "POST";
    profile["headers"] = {{"X-API-KEY", "{{api_key}}"}};
    profile["multipart"] = {{"file_field", "file"},
                            {"audio_format", "ogg_opus"},
                            {"content_type", "application/octet-stream"},
                            {"fields", {{"weight", "1"}, {"language", "{{language}}"}}}};
    profile["response"] = {{"format", "ndjson"},
                           {"text_path", "text"},
                           {"join", "exact"},
                           {"ignore", {{"type", "heartbeat"}}},
                           {"done", {{"status", "done"}}},
                           {"error", {{"status", "error"}}},
                           {"error_message_paths", nlohmann::ordered_json::array({"reason", "message"})}};
    profile["timeout_seconds"] = 300;
    profile["api_key"] = "";
    return profile;
}

} // namespace

std::string_view rawValue(CustomASRAudioFormat format) {
    return rawvalues::rawOf(kAudioFormatRaw, format);
}
std::string_view rawValue(CustomASRResponseFormat format) {
    return rawvalues::rawOf(kResponseFormatRaw, format);
}
std::string_view rawValue(CustomASRTextJoin join) {
    return rawvalues::rawOf(kTextJoinRaw, join);
}
std::optional<CustomASRAudioFormat> customASRAudioFormat(std::string_view raw) {
    return rawvalues::fromRaw(kAudioFormatRaw, raw);
}
std::optional<CustomASRResponseFormat> customASRResponseFormat(std::string_view raw) {
    return rawvalues::fromRaw(kResponseFormatRaw, raw);
}
std::optional<CustomASRTextJoin> customASRTextJoin(std::string_view raw) {
    return rawvalues::fromRaw(kTextJoinRaw, raw);
}

std::string_view defaultContentType(CustomASRAudioFormat format) {
    // m4a, and any value outside the enum, falls through to audio/mp4.
    switch (format) {
    case CustomASRAudioFormat::oggOpus:
        return "audio/ogg";
    case CustomASRAudioFormat::wav:
        return "audio/wav";
    case CustomASRAudioFormat::m4a:
        break;
    }
    return "audio/mp4";
}

bool CustomASRConfiguration::isSecretName(std::string_view name) {
    // The checks run on the lowercased name, first three substrings, then whole words against
    // kCredentialWords; e.g. "X-API-KEY" matches "api-key", and "X-Auth-Token" splits into x, auth
    // and token and matches on auth.
    std::string lowered = unicode::lowercased(name);
    for (std::string_view fragment : {"authorization", "api-key", "api_key"}) {
        if (lowered.find(fragment) != std::string::npos)
            return true;
    }
    auto words = splitIntoAlphanumericWords(lowered);
    return std::any_of(words.begin(), words.end(), [](std::string_view word) {
        return std::find(kCredentialWords.begin(), kCredentialWords.end(), word) != kCredentialWords.end();
    });
}

std::string CustomASRConfiguration::validateEndpoint(std::string_view text) {
    std::string_view trimmed = trimmedWhitespaceAndNewlines(text);
    if (trimmed.empty())
        throw CustomASRConfigurationError::missingEndpoint();
    auto url = platform::HttpUrl::parse(trimmed);
    // The endpoint must parse and have a host, and may carry neither user info nor a fragment;
    // only then is the scheme required to be https.
    if (!url || url->host.empty() || url->userInfo || url->fragment)
        throw CustomASRConfigurationError::invalidEndpoint();
    if (url->scheme != "https")
        throw CustomASRConfigurationError::insecureEndpoint();
    if (url->query) {
        // Only query item names are checked, after percent-decoding, so "?Api%5FKey=..." is
        // rejected too.
        for (const auto& name : queryItemNames(*url->query)) {
            if (isSecretName(name))
                throw CustomASRConfigurationError::invalidProfile(
                    "API key нельзя хранить в query endpoint; используйте {{api_key}} в headers или multipart.fields.");
        }
    }
    // The trimmed text is returned, not the parser's rewritten form.
    return std::string(trimmed);
}

CustomASRFieldMap CustomASRConfiguration::parseLegacyParameters(std::string_view text) {
    std::string_view trimmed = trimmedWhitespaceAndNewlines(text);
    if (trimmed.empty())
        return {};
    auto parsed = parseOutsideJson(trimmed);
    if (!parsed)
        throw CustomASRConfigurationError::invalidJSON();
    auto fields = CustomASRProfileRules::fieldObject(*parsed, "parameters");
    for (const auto& [name, value] : fields) {
        // Reserved names are matched ignoring ASCII case, so "Model" is rejected as well.
        std::string lowered = asciiLowercased(name);
        if (std::find(kLegacyReservedParameters.begin(), kLegacyReservedParameters.end(), lowered) !=
            kLegacyReservedParameters.end())
            throw CustomASRConfigurationError::reservedField(name);
    }
    return fields;
}

CustomASRConfiguration CustomASRConfiguration::fromLegacyValues(std::string_view endpoint, std::string_view model,
                                                                std::string_view prompt,
                                                                std::string_view parametersText,
                                                                std::string_view apiKey) {
    std::string_view trimmedModel = trimmedWhitespaceAndNewlines(model);
    // Model checks run before the prompt, parameters and endpoint checks, so the first failing one
    // is the error reported.
    if (trimmedModel.empty())
        throw CustomASRConfigurationError::missingModel();
    // A line break in the model is reported with the same error as excess length.
    if (unicode::graphemeCount(trimmedModel) > kLegacyModelMaximumCharacters ||
        CustomASRProfileRules::hasLineBreak(trimmedModel))
        throw CustomASRConfigurationError::modelTooLong();
    std::string_view trimmedPrompt = trimmedWhitespaceAndNewlines(prompt);
    if (unicode::graphemeCount(trimmedPrompt) > kLegacyPromptMaximumCharacters)
        throw CustomASRConfigurationError::promptTooLong();
    auto fields = parseLegacyParameters(parametersText);
    // These fields are set after the reserved check, so no user parameter can stand in their
    // place.
    fields["model"] = std::string(trimmedModel);
    fields["language"] = "{{language}}";
    fields["response_format"] = "json";
    if (!trimmedPrompt.empty())
        fields["prompt"] = std::string(trimmedPrompt);

    CustomASRConfiguration configuration;
    configuration.endpoint = validateEndpoint(endpoint);
    configuration.headers = {{"Authorization", "Bearer {{api_key}}"}};
    configuration.multipart.fields = std::move(fields);
    configuration.response.errorMessagePaths = {"error.message", "message"};
    // The key is stored trimmed.
    configuration.apiKey = std::string(trimmedWhitespaceAndNewlines(apiKey));
    return configuration;
}

nlohmann::ordered_json CustomASRConfiguration::jsonObject(std::string_view apiKeyText) const {
    nlohmann::ordered_json multipartObject;
    multipartObject["file_field"] = multipart.fileField;
    multipartObject["audio_format"] = rawValue(multipart.audioFormat);
    multipartObject["content_type"] = multipart.contentType;
    multipartObject["fields"] = fieldMapObject(multipart.fields);
    if (multipart.fileName)
        multipartObject["filename"] = *multipart.fileName;

    nlohmann::ordered_json responseObject;
    responseObject["format"] = rawValue(response.format);
    responseObject["text_path"] = response.textPath;
    responseObject["join"] = rawValue(response.join);
    responseObject["error_message_paths"] = response.errorMessagePaths;
    if (response.ignore)
        responseObject["ignore"] = fieldMapObject(*response.ignore);
    if (response.done)
        responseObject["done"] = fieldMapObject(*response.done);
    if (response.error)
        responseObject["error"] = fieldMapObject(*response.error);

    nlohmann::ordered_json object;
    object["endpoint"] = endpoint;
    object["method"] = method;
    object["headers"] = fieldMapObject(headers);
    object["multipart"] = std::move(multipartObject);
    object["response"] = std::move(responseObject);
    // The timeout is written as whole seconds, truncated toward zero; e.g. 299.9 becomes 299.
    object["timeout_seconds"] = static_cast<std::int64_t>(std::trunc(timeoutSeconds));
    // The api_key entry is the caller's text, not the stored apiKey field.
    object["api_key"] = std::string(apiKeyText);
    return object;
}

const std::string& CustomASRConfiguration::defaultProfileJSON() {
    // Built once on first use, and the initialisation of a function-local static is thread-safe in
    // C++11 and later. The profile is written with sorted keys, and if writing fails the text is
    // "{}".
    static const std::string text = [] {
        auto written = JsonWriter({JsonKeyOrder::sorted, false, true}).write(exampleProfileObject());
        return written ? *written : std::string("{}");
    }();
    return text;
}

} // namespace orvane
