#pragma once

#include "orvane/foundation/JsonWriter.h"
#include "orvane/records/DictationStageTexts.h"
#include "orvane/records/RecordJson.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

namespace orvane {

// One feedback report: what the client sends, the queue stores and the composer builds. Every submission, built from
// values or read from JSON, goes through one construction rule: the stage texts stay only when a transcript snapshot
// is present, the request identifier is UUID text and the stage texts are valid for that UUID. Nothing else is
// validated or normalised.
class FeedbackSubmission {
public:
    // Above this many encoded bytes the size rule sheds the stage texts.
    static constexpr std::size_t kSizeLimitBytes = 262'144;
    static constexpr std::string_view kSizeLimitReason = "size_limit";

    struct Fields {
        std::string feedbackID;
        std::string requestID;
        std::string friendCode;
        std::string text;
        std::optional<std::string> transcriptSnapshot = std::nullopt;
        std::optional<DictationStageTexts> dictationStages = std::nullopt;
        std::optional<std::string> clientBuild = std::nullopt;
        std::optional<std::string> clientAppBundleID = std::nullopt;

        friend bool operator==(const Fields&, const Fields&) = default;
    };

    explicit FeedbackSubmission(Fields fields);

    const Fields& fields() const { return fields_; }
    const std::string& feedbackID() const { return fields_.feedbackID; }
    const std::string& requestID() const { return fields_.requestID; }
    const std::optional<DictationStageTexts>& dictationStages() const { return fields_.dictationStages; }

    // The snake_case JSON object; absent optional fields are left out, never written as null.
    OrderedJson toJson() const;
    // The bytes the client sends and the queue stores: the one encoder with the platform's default settings.
    [[nodiscard]] std::expected<std::string, JsonWriteError> encoded() const;
    // The four strings are required; the three optional strings may be missing or null; stage texts that do not read
    // are dropped and the rest of the record still reads.
    [[nodiscard]] static std::expected<FeedbackSubmission, RecordDecodeError> fromJson(const Json& json);

    // This submission when it encodes to at most 262,144 bytes, has no stage texts or cannot be encoded; otherwise
    // with all three stage texts replaced by "size_limit" markers. The result is not measured again.
    FeedbackSubmission fittingSizeLimit() const;

    friend bool operator==(const FeedbackSubmission&, const FeedbackSubmission&) = default;

private:
    Fields fields_;
};

} // namespace orvane
