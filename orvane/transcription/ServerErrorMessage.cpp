/*
 * Pulls a human-readable error message out of a server's error body. Both JSON readers parse the
 * body into an object first. serverErrorMessage tries extractServerErrorMessage, then the envelope
 * decoder, then the raw trimmed text, in that order.
 */
#include "orvane/transcription/ServerErrorMessage.h"

#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/TextChecks.h"

#include <nlohmann/json.hpp>

namespace orvane {

namespace {

using Json = nlohmann::json;

// The body as a JSON object; none for anything else (the reason does not matter: every caller falls back).
std::optional<Json> parseObject(std::string_view body) {
    // A parse failure and a non-object document, such as an array or a bare string, both end here
    // as none.
    auto document = parseOutsideJson(body);
    if (!document || !document->is_object()) {
        return std::nullopt;
    }
    return std::move(*document);
}

// A missing key and a key whose value is not a string are treated alike, so {"code": 42} gives no
// code.
std::optional<std::string> stringMember(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

} // namespace

// A missing or non-object "error", or a non-string "message", gives none.
std::optional<OpenAIErrorEnvelope> OpenAIErrorEnvelope::decode(std::string_view body) {
    const auto document = parseObject(body);
    if (!document) {
        return std::nullopt;
    }
    const auto error = document->find("error");
    if (error == document->end() || !error->is_object()) {
        return std::nullopt;
    }
    auto message = stringMember(*error, "message");
    if (!message) {
        return std::nullopt;
    }
    return OpenAIErrorEnvelope{ErrorPayload{std::move(*message)}};
}

std::optional<ExtractedServerError> extractServerErrorMessage(std::string_view body) {
    const auto document = parseObject(body);
    if (!document) {
        return std::nullopt;
    }
    const Json* candidate = nullptr;
    // "detail" wins whenever it is present, even with a value that later gives none. For
    // {"detail": 5, "error": {"message": "x"}} this returns none, and serverErrorMessage still
    // finds "x" through the envelope decoder.
    if (const auto detail = document->find("detail"); detail != document->end()) {
        candidate = &*detail;
    } else if (const auto error = document->find("error"); error != document->end() && error->is_object()) {
        if (const auto message = error->find("message"); message != error->end()) {
            candidate = &*message;
        }
    }
    if (candidate == nullptr) {
        return std::nullopt;
    }
    if (candidate->is_string()) {
        return ExtractedServerError{std::nullopt, candidate->get<std::string>()};
    }
    if (candidate->is_object()) {
        // The object may lack either member; {"detail": {"code": "c"}} gives a code without a
        // message.
        return ExtractedServerError{stringMember(*candidate, "code"), stringMember(*candidate, "message")};
    }
    return std::nullopt;
}

std::optional<std::string> serverErrorMessage(std::string_view body) {
    // An extraction that found only a code is passed over here, so the envelope and raw-text
    // fallbacks still get a chance.
    if (auto extracted = extractServerErrorMessage(body); extracted && extracted->message) {
        return std::move(*extracted->message);
    }
    if (auto envelope = OpenAIErrorEnvelope::decode(body)) {
        return std::move(envelope->error.message);
    }
    // A body that is not valid UTF-8 is never reported as text. A plain "Bad Gateway\n" body gives
    // "Bad Gateway".
    if (isValidUtf8(body)) {
        const auto trimmed = trimmedWhitespaceAndNewlines(body);
        if (!trimmed.empty()) {
            return std::string(trimmed);
        }
    }
    return std::nullopt;
}

} // namespace orvane
