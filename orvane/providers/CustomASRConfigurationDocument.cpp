/*
 * Turns a profile text into a validated CustomASRConfigurationDocument, or throws
 * CustomASRConfigurationError and returns nothing. parse trims and size-checks the text, parses it
 * as JSON, then sends the root object down one of two paths. isLegacyObject picks the older
 * single-profile form, which fromLegacyObject hands to CustomASRConfiguration::fromLegacyValues.
 * Any other object goes through fromProfileObject, which checks each section in a fixed order with
 * its own validator. Absent members take the same defaults as the struct fields. The API key comes
 * from the text itself or, when it is absent or holds the Keychain marker, from the caller's
 * stored key.
 */
#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/TextChecks.h"
#include "orvane/providers/CustomASRConfiguration.h"
#include "orvane/providers/CustomASRConfigurationError.h"
#include "orvane/providers/CustomASRProfileRules.h"
#include "platform/network/HttpHeaders.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace orvane {
namespace {

// Measured on the trimmed text, so whitespace around the JSON does not count toward it.
constexpr std::size_t kMaximumProfileBytes = 65536;
constexpr std::size_t kMaximumFileNameBytes = 255;
constexpr std::size_t kMaximumContentTypeBytes = 128;
constexpr std::size_t kMaximumPathBytes = 256;
constexpr std::size_t kMaximumErrorMessagePaths = 8;
constexpr double kMinimumTimeoutSeconds = 1;
constexpr double kMaximumTimeoutSeconds = 600;

// Gives null rather than throwing when the name is missing; for a value that is not an object,
// nlohmann's find returns end(), so the result is also null.
const nlohmann::json* profileMember(const nlohmann::json& object, std::string_view name) {
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// A string member, or `fallback` when it is absent or of another type.
std::string profileStringOr(const nlohmann::json& object, std::string_view name, std::string_view fallback) {
    const auto* member = profileMember(object, name);
    return member && member->is_string() ? member->get<std::string>() : std::string(fallback);
}

// A missing section becomes an empty object, so its validator fills in every default. A present
// member is returned whatever its type, so "headers": null still reaches the validator's object
// check and is refused.
const nlohmann::json& profileMemberOrEmptyObject(const nlohmann::json& object, std::string_view name) {
    static const nlohmann::json empty = nlohmann::json::object();
    const auto* member = profileMember(object, name);
    return member ? *member : empty;
}

bool profileTextHoldsNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// Three cases. With no member, the stored key is returned as given. With the Keychain marker, the
// stored key is returned trimmed. Any other string is taken as the key itself, trimmed. A
// non-string "api_key" is refused as invalid JSON.
std::string resolveAPIKey(const nlohmann::json* member, std::string_view storedKey) {
    if (!member)
        return std::string(storedKey);
    if (!member->is_string())
        throw CustomASRConfigurationError::invalidJSON();
    const auto& text = member->get_ref<const std::string&>();
    if (text == kCustomASRKeychainMarker)
        return std::string(trimmedWhitespaceAndNewlines(storedKey));
    return std::string(trimmedWhitespaceAndNewlines(text));
}

// Compared ignoring ASCII case, so "Content-Type" and "HOST" are refused just like their
// lower-case forms.
bool isManagedHeader(std::string_view name) {
    constexpr std::string_view kManaged[] = {"connection", "content-length", "content-type", "host",
                                             "transfer-encoding"};
    return std::any_of(std::begin(kManaged), std::end(kManaged),
                       [&](std::string_view managed) { return platform::equalsIgnoringAsciiCase(name, managed); });
}

// An empty value passes, and so does any value that contains the template. For example,
// Authorization "Bearer {{api_key}}" is accepted, while Authorization "Bearer abc" is refused if
// isSecretName matches that name.
void checkCredential(std::string_view name, std::string_view value, std::string_view where) {
    if (CustomASRConfiguration::isSecretName(name) && !value.empty() &&
        value.find("{{api_key}}") == std::string_view::npos)
        throw CustomASRConfigurationError::invalidProfile("Секрет в " + std::string(where) + " " + std::string(name) +
                                                          " задайте через {{api_key}}, чтобы он хранился в Keychain.");
}

// Checks run in a fixed order: the name, then the reserved-name test, then the value, its
// templates and finally the credential rule. The first failure is the one reported. A value that
// is not a string, is too long, or holds a line break or NUL is reported as fieldValueTooLong for
// that name.
CustomASRFieldMap validateHeaders(const nlohmann::json& value) {
    if (!value.is_object() || value.size() > CustomASRProfileRules::kMaximumFields)
        throw CustomASRConfigurationError::invalidProfile("headers должен быть JSON-объектом максимум из 32 строк.");
    CustomASRFieldMap headers;
    for (const auto& [name, member] : value.items()) {
        if (name.size() > CustomASRProfileRules::kMaximumNameLength || !platform::isValidHttpToken(name))
            throw CustomASRConfigurationError::invalidFieldName(name);
        if (isManagedHeader(name))
            throw CustomASRConfigurationError::reservedField(name);
        // A NUL could never be sent either; refusing it here says so when the profile is saved, not at every use.
        if (!member.is_string() ||
            member.get_ref<const std::string&>().size() > CustomASRProfileRules::kMaximumValueBytes ||
            CustomASRProfileRules::hasLineBreak(member.get_ref<const std::string&>()) ||
            profileTextHoldsNul(member.get_ref<const std::string&>()))
            throw CustomASRConfigurationError::fieldValueTooLong(name);
        const auto& text = member.get_ref<const std::string&>();
        CustomASRProfileRules::checkTemplates(text);
        checkCredential(name, text, "заголовке");
        headers.emplace(name, text);
    }
    return headers;
}

// An absent member means no override (nullopt). A present one must be a non-empty string of at
// most 255 bytes with no CR, LF, slash, double quote or NUL.
std::optional<std::string> validateFileName(const nlohmann::json* member) {
    if (!member)
        return std::nullopt;
    // A double quote or NUL would break the quoted file name of the part header.
    bool valid =
        member->is_string() && !member->get_ref<const std::string&>().empty() &&
        member->get_ref<const std::string&>().size() <= kMaximumFileNameBytes &&
        member->get_ref<const std::string&>().find_first_of(std::string_view("\r\n/\"\0", 5)) == std::string::npos;
    if (!valid)
        throw CustomASRConfigurationError::invalidProfile("filename содержит недопустимые символы.");
    return member->get<std::string>();
}

// Missing keys fall back to defaults. A non-string value also falls back through profileStringOr:
// "file_field": 5 becomes "file".
CustomASRMultipartConfiguration validateMultipart(const nlohmann::json& value) {
    if (!value.is_object())
        throw CustomASRConfigurationError::invalidProfile("multipart должен быть JSON-объектом.");
    CustomASRProfileRules::rejectUnknownKeys(
        value, {"file_field", "audio_format", "filename", "content_type", "fields"}, "multipart");
    CustomASRMultipartConfiguration multipart;
    multipart.fileField = profileStringOr(value, "file_field", "file");
    if (!CustomASRProfileRules::isFieldName(multipart.fileField))
        throw CustomASRConfigurationError::invalidFieldName(multipart.fileField);
    auto format = customASRAudioFormat(profileStringOr(value, "audio_format", "m4a"));
    if (!format)
        throw CustomASRConfigurationError::invalidProfile("audio_format: используйте m4a, ogg_opus или wav.");
    multipart.audioFormat = *format;
    multipart.fileName = validateFileName(profileMember(value, "filename"));
    // The default content type follows the chosen format. For example, "audio_format": "wav" with
    // no "content_type" gives "audio/wav".
    multipart.contentType = profileStringOr(value, "content_type", defaultContentType(*format));
    if (multipart.contentType.empty() || multipart.contentType.size() > kMaximumContentTypeBytes ||
        CustomASRProfileRules::hasLineBreak(multipart.contentType) || profileTextHoldsNul(multipart.contentType))
        throw CustomASRConfigurationError::invalidProfile("content_type содержит недопустимое значение.");
    multipart.fields =
        CustomASRProfileRules::fieldObject(profileMemberOrEmptyObject(value, "fields"), "multipart.fields");
    // The audio part owns its field name. With "file_field": "audio", an extra field also named
    // "audio" is refused as reserved.
    if (multipart.fields.contains(multipart.fileField))
        throw CustomASRConfigurationError::reservedField(multipart.fileField);
    for (const auto& [name, text] : multipart.fields) {
        CustomASRProfileRules::checkTemplates(text);
        checkCredential(name, text, "multipart-поле");
    }
    return multipart;
}

// Absent gives the same three paths as the struct's default. A present value must be an array of 1
// to 8 non-empty strings of at most 256 bytes each, so an empty array is refused rather than read
// as "no paths".
std::vector<std::string> validateErrorMessagePaths(const nlohmann::json* member) {
    if (!member)
        return {"reason", "message", "error.message"};
    bool valid = member->is_array() && !member->empty() && member->size() <= kMaximumErrorMessagePaths &&
                 std::all_of(member->begin(), member->end(), [](const nlohmann::json& path) {
                     return path.is_string() && !path.get_ref<const std::string&>().empty() &&
                            path.get_ref<const std::string&>().size() <= kMaximumPathBytes;
                 });
    if (!valid)
        throw CustomASRConfigurationError::invalidProfile(
            "response.error_message_paths должен быть непустым массивом строк.");
    return member->get<std::vector<std::string>>();
}

// Absent gives nullopt, meaning the rule is not used. A present map must have at least one entry.
// The section name, such as "response.done", labels the error message.
std::optional<CustomASRFieldMap> validateMatchMap(const nlohmann::json& response, std::string_view name) {
    const auto* member = profileMember(response, name);
    if (!member)
        return std::nullopt;
    std::string section = "response." + std::string(name);
    auto map = CustomASRProfileRules::fieldObject(*member, section);
    if (map.empty())
        throw CustomASRConfigurationError::invalidProfile(section + " не должен быть пустым.");
    return map;
}

CustomASRResponseConfiguration validateResponse(const nlohmann::json& value) {
    if (!value.is_object())
        throw CustomASRConfigurationError::invalidProfile("response должен быть JSON-объектом.");
    CustomASRProfileRules::rejectUnknownKeys(
        value, {"format", "text_path", "join", "error_message_paths", "ignore", "done", "error"}, "response");
    CustomASRResponseConfiguration response;
    auto format = customASRResponseFormat(profileStringOr(value, "format", "json"));
    if (!format)
        throw CustomASRConfigurationError::invalidProfile("response.format: используйте json, ndjson или text.");
    response.format = *format;
    response.textPath = profileStringOr(value, "text_path", "text");
    // Only the length is checked here: 1 to 256 bytes. The dotted syntax is not parsed.
    if (response.textPath.empty() || response.textPath.size() > kMaximumPathBytes)
        throw CustomASRConfigurationError::invalidProfile("response.text_path содержит недопустимое значение.");
    auto join = customASRTextJoin(profileStringOr(value, "join", "exact"));
    if (!join)
        throw CustomASRConfigurationError::invalidProfile("response.join: используйте exact, space или newline.");
    response.join = *join;
    response.errorMessagePaths = validateErrorMessagePaths(profileMember(value, "error_message_paths"));
    response.ignore = validateMatchMap(value, "ignore");
    response.done = validateMatchMap(value, "done");
    response.error = validateMatchMap(value, "error");
    return response;
}

double validateTimeout(const nlohmann::json* member) {
    if (!member)
        return 120;
    if (!member->is_number() || member->get<double>() < kMinimumTimeoutSeconds ||
        member->get<double>() > kMaximumTimeoutSeconds)
        throw CustomASRConfigurationError::invalidProfile("timeout_seconds должен быть числом от 1 до 600.");
    return member->get<double>();
}

// A non-string "method" falls back to "POST". ASCII letters are upper-cased, so "post" and "Post"
// both become "POST", and that form is what gets stored.
std::string methodOf(const nlohmann::json& root) {
    std::string method = profileStringOr(root, "method", "POST");
    std::transform(method.begin(), method.end(), method.begin(),
                   [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; });
    if (method != "POST")
        throw CustomASRConfigurationError::invalidProfile("Custom ASR пока поддерживает только метод POST.");
    return method;
}

// Unknown keys are checked first, then each section in turn. An endpoint that is missing or not a
// string gives missingEndpoint rather than invalidJSON.
CustomASRConfiguration fromProfileObject(const nlohmann::json& root, std::string_view storedKey) {
    CustomASRProfileRules::rejectUnknownKeys(
        root, {"endpoint", "method", "headers", "multipart", "response", "timeout_seconds", "api_key"},
        "корне конфигурации");
    const auto* endpoint = profileMember(root, "endpoint");
    if (!endpoint || !endpoint->is_string())
        throw CustomASRConfigurationError::missingEndpoint();
    CustomASRConfiguration configuration;
    configuration.endpoint = CustomASRConfiguration::validateEndpoint(endpoint->get_ref<const std::string&>());
    configuration.method = methodOf(root);
    configuration.apiKey = resolveAPIKey(profileMember(root, "api_key"), storedKey);
    configuration.headers = validateHeaders(profileMemberOrEmptyObject(root, "headers"));
    configuration.multipart = validateMultipart(profileMemberOrEmptyObject(root, "multipart"));
    configuration.response = validateResponse(profileMemberOrEmptyObject(root, "response"));
    configuration.timeoutSeconds = validateTimeout(profileMember(root, "timeout_seconds"));
    return configuration;
}

// An object counts as legacy only if it has "model" and every key is one of the five legacy names.
// For example, {"endpoint", "model", "headers"} is not legacy, so it goes to fromProfileObject,
// which refuses "model" as an unknown key.
bool isLegacyObject(const nlohmann::json& root) {
    if (!root.contains("model"))
        return false;
    constexpr std::string_view kLegacyMembers[] = {"endpoint", "model", "prompt", "api_key", "parameters"};
    return std::all_of(root.items().begin(), root.items().end(), [&](const auto& member) {
        return std::find(std::begin(kLegacyMembers), std::end(kLegacyMembers), member.key()) !=
               std::end(kLegacyMembers);
    });
}

CustomASRConfiguration fromLegacyObject(const nlohmann::json& root, std::string_view storedKey) {
    const auto* endpoint = profileMember(root, "endpoint");
    const auto* model = profileMember(root, "model");
    if (!endpoint || !endpoint->is_string() || !model || !model->is_string())
        throw CustomASRConfigurationError::invalidJSON();
    std::string prompt;
    // A null prompt is read the same way as a missing one: an empty string.
    if (const auto* member = profileMember(root, "prompt"); member && !member->is_null()) {
        if (!member->is_string())
            throw CustomASRConfigurationError::invalidJSON();
        prompt = member->get<std::string>();
    }
    std::string apiKey = resolveAPIKey(profileMember(root, "api_key"), storedKey);
    // A missing "parameters" becomes an empty object, which renders as "{}". An array also gets
    // past this check. The value is written back to text because fromLegacyValues takes the
    // parameters as a JSON text.
    const auto& parameters = profileMemberOrEmptyObject(root, "parameters");
    if (!parameters.is_object() && !parameters.is_array())
        throw CustomASRConfigurationError::jsonMustBeObject();
    auto parametersText = JsonWriter(JsonWriterOptions::sortedUnescaped()).write(nlohmann::ordered_json(parameters));
    if (!parametersText)
        throw CustomASRConfigurationError::jsonMustBeObject();
    return CustomASRConfiguration::fromLegacyValues(
        endpoint->get_ref<const std::string&>(), model->get_ref<const std::string&>(), prompt, *parametersText, apiKey);
}

} // namespace

CustomASRConfigurationDocument CustomASRConfigurationDocument::parse(std::string_view profileText,
                                                                     std::string_view storedAPIKey) {
    std::string_view trimmed = trimmedWhitespaceAndNewlines(profileText);
    if (trimmed.size() > kMaximumProfileBytes)
        throw CustomASRConfigurationError::invalidJSON();
    auto root = parseOutsideJson(trimmed);
    if (!root || !root->is_object())
        throw CustomASRConfigurationError::invalidJSON();
    // The key lives in configuration.apiKey, and the document also keeps its own copy, so both
    // fields hold the same resolved key.
    auto configuration =
        isLegacyObject(*root) ? fromLegacyObject(*root, storedAPIKey) : fromProfileObject(*root, storedAPIKey);
    std::string apiKey = configuration.apiKey;
    return {std::move(configuration), std::move(apiKey)};
}

} // namespace orvane
