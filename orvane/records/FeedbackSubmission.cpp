/*
 * Builds, serialises and reads back feedback submissions. The constructor applies the stage-text
 * rule, and every path passes through it, including fromJson. toJson fixes the key order, and
 * encoded writes that object with the default encoder. fittingSizeLimit measures that encoding
 * and, when it is over the limit, rebuilds the submission with unavailable markers in place of the
 * stage texts.
 */
#include "orvane/records/FeedbackSubmission.h"

namespace orvane {

// Stage texts are dropped when any one condition fails: no snapshot, a request ID that is not UUID
// text, or texts invalid for that UUID. All other fields stay exactly as given.
FeedbackSubmission::FeedbackSubmission(Fields fields) : fields_(std::move(fields)) {
    if (!fields_.dictationStages) {
        return;
    }
    const auto request = platform::Uuid::parse(fields_.requestID);
    const bool keep = fields_.transcriptSnapshot && request && fields_.dictationStages->isValid(*request);
    if (!keep) {
        fields_.dictationStages.reset();
    }
}

OrderedJson FeedbackSubmission::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["feedback_id"] = fields_.feedbackID;
    json["request_id"] = fields_.requestID;
    json["friend_code"] = fields_.friendCode;
    json["text"] = fields_.text;
    if (fields_.transcriptSnapshot) {
        json["transcript_snapshot"] = *fields_.transcriptSnapshot;
    }
    if (fields_.dictationStages) {
        json["dictation_stages"] = fields_.dictationStages->toJson();
    }
    if (fields_.clientBuild) {
        json["client_build"] = *fields_.clientBuild;
    }
    if (fields_.clientAppBundleID) {
        json["client_app_bundle_id"] = *fields_.clientAppBundleID;
    }
    return json;
}

std::expected<std::string, JsonWriteError> FeedbackSubmission::encoded() const {
    return JsonWriter(JsonWriterOptions::defaultEncoder()).write(toJson());
}

std::expected<FeedbackSubmission, RecordDecodeError> FeedbackSubmission::fromJson(const Json& json) {
    return recordjson::guarded<FeedbackSubmission>([&] {
        const JsonObjectReader reader(json, "FeedbackSubmission");
        Fields fields;
        fields.feedbackID = reader.string("feedback_id");
        fields.requestID = reader.string("request_id");
        fields.friendCode = reader.string("friend_code");
        fields.text = reader.string("text");
        fields.transcriptSnapshot = reader.optionalString("transcript_snapshot");
        fields.clientBuild = reader.optionalString("client_build");
        fields.clientAppBundleID = reader.optionalString("client_app_bundle_id");
        // The nested decode's error is discarded rather than unwrapped, so guarded never sees it
        // and the enclosing record still decodes.
        if (const Json* stages = reader.member("dictation_stages")) {
            if (auto decoded = DictationStageTexts::fromJson(*stages)) {
                fields.dictationStages = std::move(*decoded);
            }
        }
        // Going through the constructor means decoded stage texts face the same snapshot and UUID
        // check as built ones.
        return FeedbackSubmission(std::move(fields));
    });
}

FeedbackSubmission FeedbackSubmission::fittingSizeLimit() const {
    const auto bytes = encoded();
    // An encoding failure returns the submission unchanged rather than an error. Without stage
    // texts there is nothing to shed.
    if (!bytes || bytes->size() <= kSizeLimitBytes || !fields_.dictationStages) {
        return *this;
    }
    // All three stages are replaced, even short ones. The copy is rebuilt through the constructor,
    // so the stage check runs again on the markers.
    Fields shed = fields_;
    for (DictationStageText* stage :
         {&shed.dictationStages->original, &shed.dictationStages->proposal, &shed.dictationStages->final}) {
        *stage = DictationStageText::unavailable(std::string(kSizeLimitReason));
    }
    return FeedbackSubmission(std::move(shed));
}

} // namespace orvane
