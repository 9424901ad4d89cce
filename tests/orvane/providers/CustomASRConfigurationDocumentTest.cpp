/*
 * Tests for CustomASRConfigurationDocument::parse and two helpers of CustomASRConfiguration. A
 * table of faulty profiles pairs each text with the exact error it must raise, and a second list
 * holds texts that sit just inside a limit and must parse. Other tests pin the defaults an
 * endpoint-only profile receives, the trimming and normalising of members, and the conversion of
 * the older model-based form. They also check a round trip through jsonObject, the bundled example
 * profile and the whole-word test behind isSecretName. profileWith builds profile text and
 * profileErrorOf turns a thrown CustomASRConfigurationError into a value every test can compare.
 */
#include "orvane/providers/CustomASRConfiguration.h"
#include "orvane/providers/CustomASRConfigurationError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

using namespace orvane;

namespace orvane {
// Failures name the case's message instead of the object's bytes.
void PrintTo(const CustomASRConfigurationError& error, std::ostream* out) {
    *out << error.errorDescription();
}
} // namespace orvane

namespace {

// Only a JSON member, not a whole object, so profileWith can append more members after it before
// closing the braces.
constexpr std::string_view kProfileEndpoint = R"("endpoint": "https://asr.example.com/v1/transcribe")";

// A current-form profile: the endpoint plus `members` (already JSON text, each beginning with a comma when set).
std::string profileWith(std::string_view members) {
    return "{" + std::string(kProfileEndpoint) + std::string(members) + "}";
}

// Returns the error parse threw, or nullopt when parse returned normally. Exceptions of any other
// type are not caught here, so gtest reports them as failures of the calling test.
std::optional<CustomASRConfigurationError> profileErrorOf(std::string_view text, std::string_view storedKey = "") {
    try {
        (void)CustomASRConfigurationDocument::parse(text, storedKey);
    } catch (const CustomASRConfigurationError& error) {
        return error;
    }
    return std::nullopt;
}

std::string repeated(char c, std::size_t count) {
    return std::string(count, c);
}

// label feeds SCOPED_TRACE so a failure names its case, and expected is checked both by equality
// and by its description text.
struct RefusedProfile {
    const char* label;
    std::string text;
    CustomASRConfigurationError expected;
};

// Shorthand for invalidProfile errors, whose only content is the message, so those cases pin the
// exact wording.
CustomASRConfigurationError profileMessage(std::string text) {
    return CustomASRConfigurationError::invalidProfile(std::move(text));
}

std::vector<RefusedProfile> refusedProfiles() {
    using E = CustomASRConfigurationError;
    // Messages reused by several cases are held once here. For example, the three query-name cases
    // all expect queryMessage, and the four time-out cases all expect timeoutMessage.
    const std::string queryMessage =
        "API key нельзя хранить в query endpoint; используйте {{api_key}} в headers или multipart.fields.";
    const std::string templateMessage =
        "Неизвестный шаблон в значении. Доступны {{api_key}}, {{language}}, {{prompt}} и {{request_id}}.";
    const std::string unclosedMessage = "Незакрытый шаблон {{...}} в конфигурации.";
    const std::string timeoutMessage = "timeout_seconds должен быть числом от 1 до 600.";
    const std::string fileNameMessage = "filename содержит недопустимые символы.";
    const std::string pathsMessage = "response.error_message_paths должен быть непустым массивом строк.";
    // The loop adds a comma before every entry except the first, so each string is a bare member
    // list that the table wraps in braces.
    std::string manyHeaders, manyFields, bigFields;
    // 33 entries is one past the limit of 32 named in the headers message.
    for (int i = 0; i < 33; ++i) {
        manyHeaders += std::string(i ? "," : "") + "\"X-H" + std::to_string(i) + "\": \"v\"";
        manyFields += std::string(i ? "," : "") + "\"f" + std::to_string(i) + "\": \"v\"";
    }
    // 17 fields stays below the 33 that raise tooManyFields, so the expected fieldsTooLarge can
    // only come from the roughly 17,000 bytes of values.
    for (int i = 0; i < 17; ++i)
        bigFields += std::string(i ? "," : "") + "\"f" + std::to_string(i) + "\": \"" + repeated('x', 1000) + "\"";
    // Groups follow the document's parts. Several cases pin mappings that are easy to miss. "two
    // unknown members" lists alpha before zeta although zeta comes first in the text. Adding
    // method to an old-form object makes model an unknown root member. A line feed, a NUL or a
    // number as a header value all report fieldValueTooLong, and a null api_key reports
    // invalidJSON. In the older form, "Model" and "File" are reserved, while the current form
    // refuses only "file".
    return {
        // Whole document.
        {"a text over 65,536 bytes", "{\"endpoint\": \"" + repeated('a', 65537) + "\"}", E::invalidJSON()},
        {"a top-level array", "[]", E::invalidJSON()},
        {"a top-level number", "42", E::invalidJSON()},
        {"broken JSON", "{\"endpoint\": ", E::invalidJSON()},
        {"an empty object", "{}", E::missingEndpoint()},
        {"a numeric endpoint", R"({"endpoint": 5})", E::missingEndpoint()},
        {"an endpoint of blanks", R"({"endpoint": "  \n "})", E::missingEndpoint()},
        {"two unknown members", R"({"endpoint": "https://a.example", "zeta": 1, "alpha": 2})",
         profileMessage("Неизвестные поля в корне конфигурации: alpha, zeta.")},
        {"an old-form object with a method added",
         R"({"endpoint": "https://a.example", "model": "m", "method": "POST"})",
         profileMessage("Неизвестные поля в корне конфигурации: model.")},
        // Endpoint.
        {"the http scheme", R"({"endpoint": "http://asr.example.com/v1"})", E::insecureEndpoint()},
        {"a user and password", R"({"endpoint": "https://user:pw@asr.example.com/v1"})", E::invalidEndpoint()},
        {"a fragment", R"({"endpoint": "https://asr.example.com/v1#part"})", E::invalidEndpoint()},
        {"no host", R"({"endpoint": "https:///v1"})", E::invalidEndpoint()},
        {"a query name token", R"({"endpoint": "https://asr.example.com/v1?token=1"})", profileMessage(queryMessage)},
        {"a query name X-Api-Key", R"({"endpoint": "https://asr.example.com/v1?lang=ru&X-Api-Key=1"})",
         profileMessage(queryMessage)},
        {"a query name my_auth", R"({"endpoint": "https://asr.example.com/v1?my_auth=1"})",
         profileMessage(queryMessage)},
        // Method, time-out, key.
        {"the method PUT", profileWith(R"(, "method": "PUT")"),
         profileMessage("Custom ASR пока поддерживает только метод POST.")},
        {"a time-out of 0.5", profileWith(R"(, "timeout_seconds": 0.5)"), profileMessage(timeoutMessage)},
        {"a time-out of 601", profileWith(R"(, "timeout_seconds": 601)"), profileMessage(timeoutMessage)},
        {"a boolean time-out", profileWith(R"(, "timeout_seconds": true)"), profileMessage(timeoutMessage)},
        {"a time-out as text", profileWith(R"(, "timeout_seconds": "30")"), profileMessage(timeoutMessage)},
        {"a null api_key", profileWith(R"(, "api_key": null)"), E::invalidJSON()},
        // Headers.
        {"a managed header", profileWith(R"(, "headers": {"Content-Type": "x"})"), E::reservedField("Content-Type")},
        {"a header name with a blank", profileWith(R"(, "headers": {"X Name": "x"})"), E::invalidFieldName("X Name")},
        {"a header name of 65 characters", profileWith(R"(, "headers": {")" + repeated('h', 65) + R"(": "x"})"),
         E::invalidFieldName(repeated('h', 65))},
        {"a header value with a line feed", profileWith(R"(, "headers": {"X-Note": "a\nb"})"),
         E::fieldValueTooLong("X-Note")},
        {"a header value with a NUL", profileWith(R"(, "headers": {"X-Note": "a\u0000b"})"),
         E::fieldValueTooLong("X-Note")},
        {"a header value of 8,193 bytes", profileWith(R"(, "headers": {"X-Note": ")" + repeated('v', 8193) + "\"}"),
         E::fieldValueTooLong("X-Note")},
        {"a numeric header value", profileWith(R"(, "headers": {"X-Note": 3})"), E::fieldValueTooLong("X-Note")},
        {"33 headers", profileWith(R"(, "headers": {)" + manyHeaders + "}"),
         profileMessage("headers должен быть JSON-объектом максимум из 32 строк.")},
        {"headers as an array", profileWith(R"(, "headers": ["a"])"),
         profileMessage("headers должен быть JSON-объектом максимум из 32 строк.")},
        {"a literal bearer token", profileWith(R"(, "headers": {"Authorization": "Bearer sk-123"})"),
         profileMessage("Секрет в заголовке Authorization задайте через {{api_key}}, чтобы он хранился в Keychain.")},
        {"a credential header holding the prompt", profileWith(R"(, "headers": {"X-Token": "{{prompt}}"})"),
         profileMessage("Секрет в заголовке X-Token задайте через {{api_key}}, чтобы он хранился в Keychain.")},
        // Templates.
        {"the template lang", profileWith(R"(, "multipart": {"fields": {"l": "{{lang}}"}})"),
         profileMessage(templateMessage)},
        {"blanks inside the braces", profileWith(R"(, "multipart": {"fields": {"l": "{{ language }}"}})"),
         profileMessage(templateMessage)},
        {"an opening template with one closing brace",
         profileWith(R"(, "multipart": {"fields": {"l": "{{language}"}})"), profileMessage(unclosedMessage)},
        {"a lone closing pair", profileWith(R"(, "headers": {"X-L": "a}}"})"), profileMessage(unclosedMessage)},
        // Multipart.
        {"33 fields", profileWith(R"(, "multipart": {"fields": {)" + manyFields + "}}"), E::tooManyFields()},
        {"17 fields of 1,000 bytes", profileWith(R"(, "multipart": {"fields": {)" + bigFields + "}}"),
         E::fieldsTooLarge()},
        {"a field named like the file field", profileWith(R"(, "multipart": {"fields": {"file": "x"}})"),
         E::reservedField("file")},
        {"a field name with a blank", profileWith(R"(, "multipart": {"fields": {"a b": "x"}})"),
         E::invalidFieldName("a b")},
        {"a literal secret in a field", profileWith(R"(, "multipart": {"fields": {"api_key": "sk-1"}})"),
         profileMessage("Секрет в multipart-поле api_key задайте через {{api_key}}, чтобы он хранился в Keychain.")},
        {"an unknown multipart member", profileWith(R"(, "multipart": {"files": 1})"),
         profileMessage("Неизвестные поля в multipart: files.")},
        {"multipart as an array", profileWith(R"(, "multipart": [])"),
         profileMessage("multipart должен быть JSON-объектом.")},
        {"fields as an array", profileWith(R"(, "multipart": {"fields": []})"),
         profileMessage("multipart.fields должен быть JSON-объектом.")},
        {"the audio format OGG_OPUS", profileWith(R"(, "multipart": {"audio_format": "OGG_OPUS"})"),
         profileMessage("audio_format: используйте m4a, ogg_opus или wav.")},
        {"a file name with a slash", profileWith(R"(, "multipart": {"filename": "a/b.ogg"})"),
         profileMessage(fileNameMessage)},
        {"a file name with a double quote", profileWith(R"(, "multipart": {"filename": "a\"b.ogg"})"),
         profileMessage(fileNameMessage)},
        {"an empty file name", profileWith(R"(, "multipart": {"filename": ""})"), profileMessage(fileNameMessage)},
        {"a file name of 256 bytes", profileWith(R"(, "multipart": {"filename": ")" + repeated('n', 256) + "\"}"),
         profileMessage(fileNameMessage)},
        {"a numeric file name", profileWith(R"(, "multipart": {"filename": 7})"), profileMessage(fileNameMessage)},
        {"a content type with a line break", profileWith(R"(, "multipart": {"content_type": "audio/ogg\r\nX: 1"})"),
         profileMessage("content_type содержит недопустимое значение.")},
        {"a file field with a blank", profileWith(R"(, "multipart": {"file_field": "my file"})"),
         E::invalidFieldName("my file")},
        // Response.
        {"an unknown format", profileWith(R"(, "response": {"format": "xml"})"),
         profileMessage("response.format: используйте json, ndjson или text.")},
        {"an empty text path", profileWith(R"(, "response": {"text_path": ""})"),
         profileMessage("response.text_path содержит недопустимое значение.")},
        {"an unknown join", profileWith(R"(, "response": {"join": "comma"})"),
         profileMessage("response.join: используйте exact, space или newline.")},
        {"no error message paths", profileWith(R"(, "response": {"error_message_paths": []})"),
         profileMessage(pathsMessage)},
        {"nine error message paths",
         profileWith(R"(, "response": {"error_message_paths": ["a","b","c","d","e","f","g","h","i"]})"),
         profileMessage(pathsMessage)},
        {"an empty error message path", profileWith(R"(, "response": {"error_message_paths": ["a", ""]})"),
         profileMessage(pathsMessage)},
        {"an empty ignore map", profileWith(R"(, "response": {"ignore": {}})"),
         profileMessage("response.ignore не должен быть пустым.")},
        {"a done array", profileWith(R"(, "response": {"done": ["x"]})"),
         profileMessage("response.done должен быть JSON-объектом.")},
        {"response as text", profileWith(R"(, "response": "json")"),
         profileMessage("response должен быть JSON-объектом.")},
        // The older form.
        {"an old model of blanks", R"({"endpoint": "https://a.example", "model": "  "})", E::missingModel()},
        {"an old model with a line break", R"({"endpoint": "https://a.example", "model": "a\nb"})", E::modelTooLong()},
        {"an old model of 129 characters",
         R"({"endpoint": "https://a.example", "model": ")" + repeated('m', 129) + "\"}", E::modelTooLong()},
        {"an old prompt of 4,097 characters",
         R"({"endpoint": "https://a.example", "model": "m", "prompt": ")" + repeated('p', 4097) + "\"}",
         E::promptTooLong()},
        {"old parameters as text", R"({"endpoint": "https://a.example", "model": "m", "parameters": "x"})",
         E::jsonMustBeObject()},
        {"old parameters as an array", R"({"endpoint": "https://a.example", "model": "m", "parameters": [1]})",
         profileMessage("parameters должен быть JSON-объектом.")},
        {"an old parameter Model", R"({"endpoint": "https://a.example", "model": "m", "parameters": {"Model": "x"}})",
         E::reservedField("Model")},
        {"an old parameter File", R"({"endpoint": "https://a.example", "model": "m", "parameters": {"File": "x"}})",
         E::reservedField("File")},
        {"an old numeric model", R"({"endpoint": "https://a.example", "model": 4})", E::invalidJSON()},
        {"an old numeric prompt", R"({"endpoint": "https://a.example", "model": "m", "prompt": 4})", E::invalidJSON()},
        {"an old http endpoint", R"({"endpoint": "http://a.example", "model": "m"})", E::insecureEndpoint()},
    };
}

} // namespace

// Every entry must throw its own error. Comparing the description as well as the error itself
// keeps invalidProfile cases with different wording apart.
TEST(CustomASRConfigurationDocument, RefusesEveryFaultyProfileWithItsOwnError) {
    for (const auto& c : refusedProfiles()) {
        SCOPED_TRACE(c.label);
        auto error = profileErrorOf(c.text);
        // ASSERT returns from the whole test, so the cases after an accepted profile do not run.
        // It is needed because the next line dereferences error.
        ASSERT_TRUE(error.has_value()) << "accepted";
        EXPECT_EQ(*error, c.expected) << error->errorDescription();
        EXPECT_EQ(error->errorDescription(), c.expected.errorDescription());
    }
}

// Blanks and line feeds around the JSON are tolerated. The stored key passed to parse lands both
// in configuration.apiKey and in document.apiKey.
TEST(CustomASRConfigurationDocument, AnEndpointAloneTakesEveryDefaultAndTheStoredKey) {
    auto document =
        CustomASRConfigurationDocument::parse("  \n{\"endpoint\": \"https://asr.example.com/v1\"}\n  ", "stored-key");
    // Setting only endpoint and apiKey on a default-constructed value means every other member
    // must equal its default. The checks that follow pin those defaults one by one, so a change to
    // the defaults fails here.
    CustomASRConfiguration expected;
    expected.endpoint = "https://asr.example.com/v1";
    expected.apiKey = "stored-key";
    EXPECT_EQ(document.configuration, expected);
    EXPECT_EQ(document.apiKey, "stored-key");
    const auto& c = document.configuration;
    EXPECT_EQ(c.method, "POST");
    EXPECT_TRUE(c.headers.empty());
    EXPECT_EQ(c.multipart.fileField, "file");
    EXPECT_EQ(c.multipart.audioFormat, CustomASRAudioFormat::m4a);
    EXPECT_EQ(c.multipart.contentType, "audio/mp4");
    // No file name is chosen by default.
    EXPECT_FALSE(c.multipart.fileName);
    EXPECT_EQ(c.response.format, CustomASRResponseFormat::json);
    EXPECT_EQ(c.response.textPath, "text");
    EXPECT_EQ(c.response.join, CustomASRTextJoin::exact);
    EXPECT_EQ(c.response.errorMessagePaths, (std::vector<std::string>{"reason", "message", "error.message"}));
    EXPECT_EQ(c.timeoutSeconds, 120);
}

// Each text sits at or just inside a limit that the refusal table crosses. Examples are the
// 255-byte file name against 256, and the 128-character old model against 129. Credential-like
// words such as Authentication or tokens appear as header names with literal values.
TEST(CustomASRConfigurationDocument, AcceptsTheEdgesOfEveryLimit) {
    struct Accepted {
        const char* label;
        std::string text;
    };
    const Accepted cases[] = {
        {"an upper-case HTTPS scheme", R"({"endpoint": "HTTPS://asr.example.com/v1"})"},
        {"query names tokens and lang", R"({"endpoint": "https://asr.example.com/v1?tokens=1&lang=ru"})"},
        {"a lower-case method", profileWith(R"(, "method": "post")")},
        {"a numeric method", profileWith(R"(, "method": 7)")},
        {"time-outs of 1 and 600", profileWith(R"(, "timeout_seconds": 1)")},
        {"a time-out of 600", profileWith(R"(, "timeout_seconds": 600)")},
        {"a bearer through the key template", profileWith(R"(, "headers": {"Authorization": "Bearer {{api_key}}"})")},
        {"an empty credential header", profileWith(R"(, "headers": {"X-API-KEY": ""})")},
        {"templates between other text",
         profileWith(R"(, "multipart": {"fields": {"meta": "lang={{language}}; id={{request_id}}"}})")},
        {"a field named File in the current form", profileWith(R"(, "multipart": {"fields": {"File": "x"}})")},
        {"a file name of 255 bytes", profileWith(R"(, "multipart": {"filename": ")" + repeated('n', 255) + "\"}")},
        {"words that only contain credential words",
         profileWith(R"(, "headers": {"Authentication": "x", "tokens": "y", "weight": "z"})")},
        {"an old model of 128 characters",
         R"({"endpoint": "https://a.example", "model": ")" + repeated('m', 128) + "\"}"},
        {"the example profile", CustomASRConfiguration::defaultProfileJSON()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto error = profileErrorOf(c.text);
        // The streamed description is only built when the expectation fails, that is when error
        // holds a value.
        EXPECT_FALSE(error.has_value()) << error->errorDescription();
    }
}

TEST(CustomASRConfigurationDocument, ReadsMembersIntoTheirNormalForm) {
    // The stored key "stored " keeps a trailing blank so the checks below can tell when parse
    // trims it.
    auto parsed = [](std::string members) {
        return CustomASRConfigurationDocument::parse(profileWith(members), "stored ").configuration;
    };
    EXPECT_EQ(parsed(R"(, "method": "post")").method, "POST");
    EXPECT_EQ(parsed(R"(, "timeout_seconds": 12.5)").timeoutSeconds, 12.5);
    // The marker value is replaced by the stored key, which comes out trimmed: "stored " becomes
    // "stored".
    EXPECT_EQ(parsed(R"(, "api_key": "__stored_in_keychain__")").apiKey, "stored");
    // A typed key is trimmed of surrounding blanks and line feeds.
    EXPECT_EQ(parsed(R"(, "api_key": "  typed-key \n")").apiKey, "typed-key");
    // Unlike the marker case, an absent api_key leaves the stored key untrimmed.
    EXPECT_EQ(parsed("").apiKey, "stored "); // absent: the stored key unchanged
    // The chosen audio_format also sets contentType: ogg_opus gives audio/ogg and wav gives
    // audio/wav.
    EXPECT_EQ(parsed(R"(, "multipart": {"audio_format": "ogg_opus"})").multipart.contentType, "audio/ogg");
    EXPECT_EQ(parsed(R"(, "multipart": {"audio_format": "wav"})").multipart.contentType, "audio/wav");
    // Non-string file_field and audio_format values are not refused. The multipart part stays
    // equal to its defaults, unlike a numeric filename, which the refusal table rejects.
    EXPECT_EQ(parsed(R"(, "multipart": {"file_field": 3, "audio_format": false})").multipart,
              CustomASRMultipartConfiguration{});
    // The endpoint is trimmed, but the upper-case scheme is kept as written.
    auto upper = CustomASRConfigurationDocument::parse(R"({"endpoint": " HTTPS://asr.example.com/v1 "})", "");
    EXPECT_EQ(upper.configuration.endpoint, "HTTPS://asr.example.com/v1");
}

// Strings are kept without quotes ("2" stays 2). Every other JSON type becomes compact JSON text,
// such as true, null, 2.5 or [1,2].
TEST(CustomASRConfigurationDocument, TurnsFieldValuesOfEveryJsonTypeIntoText) {
    auto fields = CustomASRConfigurationDocument::parse(
                      profileWith(R"(, "multipart": {"fields": {"t": true, "n": null, "i": 2, "f": 2.5, "a": [1, 2],
                                                       "o": {"b": 1, "a": "x/y"}, "s": "2"}})"),
                      "")
                      .configuration.multipart.fields;
    // The expected object text shows keys in sorted order (a before b) and the slash written as
    // \/.
    EXPECT_EQ(fields, (CustomASRFieldMap{{"t", "true"},
                                         {"n", "null"},
                                         {"i", "2"},
                                         {"f", "2.5"},
                                         {"a", "[1,2]"},
                                         {"o", R"({"a":"x\/y","b":1})"},
                                         {"s", "2"}}));
}

// Converting the older form adds a Bearer header built from the key template. It turns model and
// the parameters into multipart fields, along with a language template and response_format json.
// It also replaces the error message paths. The null prompt adds no field, and model and api_key
// are trimmed.
TEST(CustomASRConfigurationDocument, ConvertsTheOlderFormToAnOpenAIStyleForm) {
    auto document = CustomASRConfigurationDocument::parse(
        R"({"endpoint": "https://old.example/v1/audio/transcriptions", "model": " whisper-1 ", "prompt": null,
            "api_key": " sk-old ", "parameters": {"temperature": 0}})",
        "");
    CustomASRConfiguration expected;
    expected.endpoint = "https://old.example/v1/audio/transcriptions";
    expected.headers = {{"Authorization", "Bearer {{api_key}}"}};
    expected.multipart.fields = {
        {"temperature", "0"}, {"model", "whisper-1"}, {"language", "{{language}}"}, {"response_format", "json"}};
    expected.response.errorMessagePaths = {"error.message", "message"};
    expected.apiKey = "sk-old";
    EXPECT_EQ(document.configuration, expected);
    EXPECT_EQ(document.apiKey, "sk-old");

    // A string prompt in the older form becomes a trimmed prompt field.
    auto withPrompt = CustomASRConfigurationDocument::parse(
        R"({"endpoint": "https://old.example/v1", "model": "m", "prompt": " Термины: Orvane "})", "");
    EXPECT_EQ(withPrompt.configuration.multipart.fields.at("prompt"), "Термины: Orvane");
}

// jsonObject followed by parse must give back the same configuration, except for the time-out. The
// stored object holds it as a whole number, so 12.5 comes back as 12.
TEST(CustomASRConfigurationDocument, TheStoredObjectFormParsesBackToTheSameConfiguration) {
    auto original = CustomASRConfigurationDocument::parse(
                        profileWith(R"(, "headers": {"X-API-KEY": "{{api_key}}"}, "timeout_seconds": 12.5,
                           "multipart": {"filename": "a.ogg", "audio_format": "ogg_opus", "fields": {"w": "1"}},
                           "response": {"format": "ndjson", "join": "space", "done": {"status": "done"},
                                        "error_message_paths": ["reason"]}, "api_key": "k")"),
                        "")
                        .configuration;
    // Passing the Keychain marker writes the marker instead of the real key. Parsing the object
    // again with the stored key "k" therefore restores apiKey.
    auto object = original.jsonObject(kCustomASRKeychainMarker);
    EXPECT_EQ(object["timeout_seconds"], 12);
    EXPECT_EQ(object["api_key"], "__stored_in_keychain__");
    // A response part without ignore leaves the member out, because an empty ignore map is refused
    // on parsing.
    EXPECT_FALSE(object["response"].contains("ignore"));
    auto reparsed = CustomASRConfigurationDocument::parse(object.dump(), "k").configuration;
    auto expected = original;
    expected.timeoutSeconds = 12;
    EXPECT_EQ(reparsed, expected);
}

// With no stored key and no key written in the profile, the example's apiKey stays empty. The
// profile refers to the key only through the header template.
TEST(CustomASRConfigurationDocument, TheExampleProfileUsesTheKeyTemplateAndStreamsJsonLines) {
    auto example = CustomASRConfigurationDocument::parse(CustomASRConfiguration::defaultProfileJSON(), "");
    EXPECT_EQ(example.configuration.headers, (CustomASRFieldMap{{"X-API-KEY", "{{api_key}}"}}));
    EXPECT_EQ(example.configuration.multipart.audioFormat, CustomASRAudioFormat::oggOpus);
    EXPECT_EQ(example.configuration.response.format, CustomASRResponseFormat::ndjson);
    EXPECT_EQ(example.configuration.timeoutSeconds, 300);
    EXPECT_EQ(example.apiKey, "");
    // Slashes in the example text stay unescaped, unlike the object field values converted in
    // TurnsFieldValuesOfEveryJsonTypeIntoText.
    EXPECT_NE(CustomASRConfiguration::defaultProfileJSON().find("\"https://"), std::string::npos)
        << "slashes are not escaped";
    EXPECT_NE(CustomASRConfiguration::defaultProfileJSON().find("/v1/audio/transcribe_streaming"), std::string::npos);
}

// Credential words count only as whole words. ApiKey after a hyphen counts but myApiKey does not,
// Authentication and tokens only contain credential words, and token still counts after a Cyrillic
// word.
TEST(CustomASRConfiguration, TellsCredentialNamesByWholeWords) {
    struct Case {
        const char* name;
        bool secret;
    };
    const Case cases[] = {{"X-API-KEY", true},       {"X-ApiKey", true},      {"X-Auth-Token", true},
                          {"login_cookie", true},    {"Authorization", true}, {"my-passwd", true},
                          {"Authentication", false}, {"tokens", false},       {"weight", false},
                          {"myApiKey", false},       {"пароль-token", true}};
    for (const auto& c : cases)
        EXPECT_EQ(CustomASRConfiguration::isSecretName(c.name), c.secret) << c.name;
}
