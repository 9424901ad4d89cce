/*
 * Turns a finished transcript of the two supported models into one backend cleanup POST and
 * decodes the answer. The public method runs on the client's serial queue. It checks the text and
 * the model before anything is sent, builds the JSON body, and streams the answer within a byte
 * limit. The answer then goes through a decoder that keeps the cleaned text and drops stage texts
 * that do not match the request. Transport failures, refused statuses and undecodable answers all
 * end as TranscriptionClientError.
 */
#include "orvane/providers/DirectTranscriptCleanupClient.h"

#include "orvane/foundation/JsonWriter.h"
#include "orvane/foundation/TextChecks.h"
#include "orvane/records/RecordJson.h"
#include "orvane/records/TranscriptionIssue.h"
#include "orvane/transcription/BoundedBodyReader.h"
#include "platform/network/HttpAsync.h"

namespace orvane {
namespace {

// The two models whose transcripts the backend can clean up, by their wire names.
std::optional<std::string_view> cleanupSourceModel(TranscriptionModel model) {
    // No default label, so a new TranscriptionModel enumerator makes the compiler warn here; every
    // listed non-vivora model falls through to the empty result.
    switch (model) {
    case TranscriptionModel::vivoraV2:
        return "vivora_v2";
    case TranscriptionModel::vivoraV2Realtime:
        return "vivora_v2_realtime";
    case TranscriptionModel::tavrin:
    case TranscriptionModel::ultra:
    case TranscriptionModel::custom:
        break;
    }
    return std::nullopt;
}

// Optional members are written only when present, so an absent style or bundle ID never appears as
// a JSON null.
std::string cleanupRequestBody(std::string_view text, std::string_view sourceModel, TextProcessingMode mode,
                               const std::optional<DictationTextStyleWire>& textStyle,
                               const std::optional<std::string>& clientAppBundleID) {
    OrderedJson payload = OrderedJson::object();
    payload["text"] = text;
    payload["source_model"] = sourceModel;
    payload["text_processing_mode"] = rawValue(mode);
    if (textStyle)
        payload["text_style"] = textStyle->toJson();
    if (clientAppBundleID)
        payload["client_app_bundle_id"] = *clientAppBundleID;
    // Text that is not UTF-8 has no JSON form: it never leaves the process.
    auto body = JsonWriter().write(payload);
    if (!body)
        throw TranscriptionClientError::invalidResponse();
    return std::move(*body);
}

// The answer decoded as the backend writes it: "text" required, the rest optional (absent or null alike). Stage texts
// that do not decode are dropped; any other undecodable member makes the whole answer invalid.
DirectTranscriptCleanupResult decodeCleanupAnswer(std::string_view body, const platform::Uuid& requestID) {
    // An answer that is not a JSON object, such as an array or a bare string, is rejected before
    // any member is read.
    auto document = parseOutsideJson(body);
    if (!document || !document->is_object())
        throw TranscriptionClientError::invalidResponse();
    DirectTranscriptCleanupResult result;
    try {
        const JsonObjectReader reader(*document, "DirectTranscriptCleanupResponse");
        auto text = reader.string("text");
        // The cleaned text must have non-space content; an answer whose "text" is blank is treated
        // as invalid rather than as an empty cleanup.
        auto trimmed = trimmedWhitespaceAndNewlines(text);
        if (trimmed.empty())
            throw TranscriptionClientError::invalidResponse();
        result.text = std::string(trimmed);
        if (auto raw = reader.optionalString("raw_text"))
            result.rawText = std::string(trimmedWhitespaceAndNewlines(*raw));
        result.trailingWasIncompleteSignal = reader.optionalBoolean("trailing_was_incomplete_signal").value_or(false);
        if (const auto* style = reader.member("text_style"))
            result.textStyle = recordjson::unwrap(DictationTextStylePresentation::fromJson(*style));
        if (const auto* stages = reader.member("dictation_stages")) {
            // Stage texts that decode but fail isValid for this requestID, for instance ones tied
            // to another request, are silently left out.
            auto decoded = DictationStageTexts::fromJson(*stages);
            if (decoded && decoded->isValid(requestID))
                result.dictationStages = std::move(*decoded);
        }
    } catch (const RecordDecodeError&) {
        // Decoder errors raised by the reader or the style decoder are all mapped to the client's
        // single invalid-response error.
        throw TranscriptionClientError::invalidResponse();
    }
    return result;
}

} // namespace

DirectTranscriptCleanupClient::DirectTranscriptCleanupClient(std::string endpoint, std::string backendBearer,
                                                             std::shared_ptr<platform::HttpSession> session,
                                                             std::shared_ptr<concurrency::SerialQueue> queue)
    : endpoint_(std::move(endpoint)), backendBearer_(std::move(backendBearer)), session_(std::move(session)),
      queue_(std::move(queue)) {}

concurrency::Task<DirectTranscriptCleanupResult>
DirectTranscriptCleanupClient::cleanup(std::string text, TranscriptionModel sourceModel,
                                       TextProcessingMode textProcessingMode,
                                       std::optional<DictationTextStyleWire> textStyle, platform::Uuid requestID,
                                       std::optional<std::string> clientAppBundleID) {
    // Everything after this line, including the early returns, runs on the client's queue.
    co_await concurrency::hopTo(*queue_);
    // The trimmed text is what gets sent; leading and trailing white space of the caller's
    // transcript never reaches the backend.
    const auto trimmed = trimmedWhitespaceAndNewlines(text);
    if (trimmed.empty())
        co_return DirectTranscriptCleanupResult{};
    const auto model = cleanupSourceModel(sourceModel);
    if (!model)
        throw TranscriptionClientError::invalidResponse();

    platform::HttpRequest request;
    request.method = "POST";
    request.url = endpoint_;
    request.timeout = kTimeout;
    request.redirectPolicy = platform::HttpRedirectPolicy::ask;
    request.headers.set("Authorization", "Bearer " + backendBearer_);
    request.headers.set("Content-Type", "application/json");
    request.headers.set("X-Feedback-Stage-Capability", "2");
    // The request ID goes out in its upper-case form, the same ID later used to validate the
    // returned stage texts.
    request.headers.set("X-Request-ID", requestID.upperString());
    request.body = cleanupRequestBody(trimmed, *model, textProcessingMode, textStyle, clientAppBundleID);

    std::string body;
    std::optional<int> refusedStatus;
    std::optional<std::string> transportFailure;
    try {
        // The outcome is recorded in locals and thrown only after the try block, so the HttpError
        // handler catches transport failures alone.
        auto answer = co_await platform::openStream(*session_, std::move(request));
        if (!answer.response.isSuccess()) {
            refusedStatus = answer.response.statusCode;
            // A refused answer's body is never read; the stream is cancelled and only the status
            // is kept.
            answer.body.cancel();
        } else {
            body = co_await readBoundedBody(answer.body, kMaximumResponseBytes);
            answer.body.cancel();
        }
    } catch (const platform::HttpError& error) {
        transportFailure = error.description();
    }
    if (transportFailure)
        throw TranscriptionClientError::transportError(*transportFailure);
    if (refusedStatus)
        throw TranscriptionClientError::httpError(*refusedStatus, std::string(kUnavailableMessage));
    co_return decodeCleanupAnswer(body, requestID);
}

} // namespace orvane
