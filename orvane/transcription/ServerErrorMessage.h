#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The error envelope {"error": {"message": "..."}}; both keys required, other keys ignored.
struct OpenAIErrorEnvelope {
    struct ErrorPayload {
        std::string message;
    };
    ErrorPayload error;

    static std::optional<OpenAIErrorEnvelope> decode(std::string_view body);
};

// The code and message a server put into its error body, each when it is a string.
struct ExtractedServerError {
    std::optional<std::string> code;
    std::optional<std::string> message;

    friend bool operator==(const ExtractedServerError&, const ExtractedServerError&) = default;
};

// From a JSON object body: its "detail" when that key is present (whatever its value), else the "message" of an
// "error" object. A string candidate is the message; an object candidate gives its string "code" and "message". Any
// other body or candidate gives none. Never fails.
std::optional<ExtractedServerError> extractServerErrorMessage(std::string_view body);

// The message to report for the body of a reply outside 200...299: the extracted message, else the envelope's
// message, else the body as UTF-8 text trimmed of white space and line breaks when anything is left. None otherwise.
std::optional<std::string> serverErrorMessage(std::string_view body);

} // namespace orvane
