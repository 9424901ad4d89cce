#pragma once

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// How the audio of a profile is encoded; it picks the default content type of the audio part.
enum class CustomASRAudioFormat { m4a, oggOpus, wav };
// How the answer is read: one JSON document, JSON lines, or plain text.
enum class CustomASRResponseFormat { json, ndjson, text };
// What goes between several transcript pieces.
enum class CustomASRTextJoin { exact, space, newline };

std::string_view rawValue(CustomASRAudioFormat format);
std::string_view rawValue(CustomASRResponseFormat format);
std::string_view rawValue(CustomASRTextJoin join);
// Exact, case-sensitive.
std::optional<CustomASRAudioFormat> customASRAudioFormat(std::string_view raw);
std::optional<CustomASRResponseFormat> customASRResponseFormat(std::string_view raw);
std::optional<CustomASRTextJoin> customASRTextJoin(std::string_view raw);
// "audio/mp4", "audio/ogg" or "audio/wav".
std::string_view defaultContentType(CustomASRAudioFormat format);

// Names to texts; header and field values may hold the send-time templates.
using CustomASRFieldMap = std::map<std::string, std::string>;

struct CustomASRMultipartConfiguration {
    std::string fileField = "file";
    CustomASRAudioFormat audioFormat = CustomASRAudioFormat::m4a;
    std::optional<std::string> fileName; // none: the request's own file name
    std::string contentType = "audio/mp4";
    CustomASRFieldMap fields;

    friend bool operator==(const CustomASRMultipartConfiguration&, const CustomASRMultipartConfiguration&) = default;
};

// Each match map pairs a dotted path inside one JSON value of the answer with the text found there must equal.
struct CustomASRResponseConfiguration {
    CustomASRResponseFormat format = CustomASRResponseFormat::json;
    std::string textPath = "text";
    CustomASRTextJoin join = CustomASRTextJoin::exact;
    std::optional<CustomASRFieldMap> ignore;
    std::optional<CustomASRFieldMap> done;
    std::optional<CustomASRFieldMap> error;
    std::vector<std::string> errorMessagePaths{"reason", "message", "error.message"};

    friend bool operator==(const CustomASRResponseConfiguration&, const CustomASRResponseConfiguration&) = default;
};

// A validated profile: an absolute https endpoint without user, password, fragment or credential-like query names;
// method POST; headers and fields within their limits, with credentials only through "{{api_key}}"; a time-out of
// 1 to 600 s. The API key is the resolved secret, never the Keychain marker.
struct CustomASRConfiguration {
    std::string endpoint; // the URL text as the user wrote it (trimmed), scheme letter case kept
    std::string method = "POST";
    CustomASRFieldMap headers;
    CustomASRMultipartConfiguration multipart;
    CustomASRResponseConfiguration response;
    double timeoutSeconds = 120;
    std::string apiKey;

    // The object form a profile is stored in, with `apiKeyText` as its "api_key" (the caller decides whether that is
    // the Keychain marker or empty; the key itself never goes here). Parsing it again gives this configuration, but
    // for a fractional time-out, which comes back as its whole part.
    nlohmann::ordered_json jsonObject(std::string_view apiKeyText) const;

    // The built-in example profile, pretty-printed with sorted keys; built once per process.
    static const std::string& defaultProfileJSON();

    // The endpoint text, trimmed, once it is an absolute https URL with a host, without user, password or fragment,
    // and without a query parameter name that looks like a credential. Throws CustomASRConfigurationError.
    static std::string validateEndpoint(std::string_view text);

    // The extra form fields of an older profile, from a JSON object text; names the application sets itself are
    // refused. Throws CustomASRConfigurationError.
    static CustomASRFieldMap parseLegacyParameters(std::string_view text);

    // The configuration an older single profile stands for: its endpoint, model, prompt and parameters (a JSON object
    // text) sent as an OpenAI-style form with a bearer key. Throws CustomASRConfigurationError.
    static CustomASRConfiguration fromLegacyValues(std::string_view endpoint, std::string_view model,
                                                   std::string_view prompt, std::string_view parametersText,
                                                   std::string_view apiKey);

    // Whether a header or field name looks like it carries a credential (X-API-KEY, X-Auth-Token, login_cookie).
    static bool isSecretName(std::string_view name);

    friend bool operator==(const CustomASRConfiguration&, const CustomASRConfiguration&) = default;
};

// A parsed profile text: the configuration and the API key it resolved (to be kept in the Keychain).
struct CustomASRConfigurationDocument {
    CustomASRConfiguration configuration;
    std::string apiKey;

    // Parses and validates a profile text, current or older form. `storedAPIKey` is the slot's key, used when the text
    // has no "api_key" or holds the Keychain marker. Throws CustomASRConfigurationError; never a partial document.
    static CustomASRConfigurationDocument parse(std::string_view profileText, std::string_view storedAPIKey);

    friend bool operator==(const CustomASRConfigurationDocument&, const CustomASRConfigurationDocument&) = default;
};

// What a stored profile holds in "api_key" while the slot's key lives in the Keychain.
inline constexpr std::string_view kCustomASRKeychainMarker = "__stored_in_keychain__";

} // namespace orvane
