/*
 * Transcribes a recording by uploading it directly to the outside provider, after first getting a
 * single-use token from the backend. Both steps go through one shared exchange helper. It reads a
 * successful body within a per-step byte limit and turns any other status into an httpError,
 * taking the message from the error body. The token is checked, percent-encoded into the upload
 * URL's query, and the multipart upload carries fixed provider fields. The provider's "text"
 * becomes the response, along with stage texts that record only the provider's original.
 */
#include "orvane/providers/ElevenLabsVivoraV2Client.h"

#include "orvane/foundation/OutsideJson.h"
#include "orvane/foundation/TextChecks.h"
#include "orvane/records/UnicodeText.h"
#include "orvane/transcription/BoundedBodyReader.h"
#include "orvane/transcription/MultipartBody.h"
#include "platform/Crypto.h"
#include "platform/network/HttpAsync.h"
#include "platform/network/HttpUrl.h"

#include <nlohmann/json.hpp>

namespace orvane {
namespace {

// The token request's answer is a small JSON object; anything far larger is not one.
constexpr std::size_t kMaximumTokenAnswerBytes = 65'536;

// The listed scalars count as white space; a token holding any of them is rejected.
bool isTokenWhitespace(char32_t scalar) {
    return (scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x20 || scalar == 0x85 || scalar == 0xA0 ||
           scalar == 0x1680 || (scalar >= 0x2000 && scalar <= 0x200A) || scalar == 0x2028 || scalar == 0x2029 ||
           scalar == 0x202F || scalar == 0x205F || scalar == 0x3000;
}

// Length is counted in graphemes, so a token of 4,096 multi-byte characters passes even though its
// byte size is larger.
bool isUsableToken(std::string_view token) {
    if (token.empty() || unicode::graphemeCount(token) > ElevenLabsVivoraV2Client::kMaximumTokenCharacters)
        return false;
    return unicode::everyScalar(token, [](char32_t scalar) { return !isTokenWhitespace(scalar); });
}

// A query component: everything but the unreserved characters percent-encoded, so a token can never add a
// parameter or end the query.
std::string percentEncodedQueryValue(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0x0F];
        }
    }
    return encoded;
}

// An existing non-empty query keeps its items and gets the token appended, so "a=1" becomes
// "a=1&token=…"; an absent or empty query becomes just "token=…". An endpoint that does not parse
// yields nothing, which the caller turns into invalidResponse.
std::optional<std::string> uploadURLWithToken(std::string_view endpoint, std::string_view token) {
    auto url = platform::HttpUrl::parse(endpoint);
    if (!url)
        return std::nullopt;
    auto item = "token=" + percentEncodedQueryValue(token);
    url->query = url->query && !url->query->empty() ? *url->query + "&" + item : item;
    return url->toString();
}

// The first `count` Unicode scalars of well-formed UTF-8.
std::string firstCharacters(std::string_view text, std::size_t count) {
    std::size_t index = 0;
    // decodeScalar advances index past one whole scalar, so the cut never splits a UTF-8 sequence;
    // with fewer scalars than count the whole text is kept.
    for (std::size_t taken = 0; taken < count && index < text.size(); ++taken)
        unicode::decodeScalar(text, index);
    return std::string(text.substr(0, index));
}

concurrency::Task<std::string> errorBodyUpTo(platform::HttpByteStream& body, std::size_t limit) {
    std::string collected;
    // Reading stops only after the collected size passes the limit, so the result can exceed it by
    // up to one piece; providerErrorMessage then treats such a body as too large and uses the
    // generic message.
    while (collected.size() <= limit) {
        auto piece = co_await body.next();
        if (!piece)
            break;
        collected += *piece;
    }
    co_return collected;
}

// Sends one request of the client: the body of a 2xx answer within `limit` (invalidResponse beyond), an httpError with
// the extracted message for any other status, a transportError for a failed transfer.
concurrency::Task<std::string> exchangeWithProvider(platform::HttpSession& session, platform::HttpRequest request,
                                                    std::size_t limit) {
    std::string body;
    std::optional<int> refusedStatus;
    std::optional<std::string> transportFailure;
    try {
        auto answer = co_await platform::openStream(session, std::move(request));
        if (answer.response.isSuccess()) {
            body = co_await readBoundedBody(answer.body, limit);
        } else {
            refusedStatus = answer.response.statusCode;
            body = co_await errorBodyUpTo(answer.body, ElevenLabsVivoraV2Client::kMaximumErrorBodyBytes);
        }
        // The stream is cancelled on both paths, including after a successful full read.
        answer.body.cancel();
    } catch (const platform::HttpError& error) {
        transportFailure = error.description();
    }
    if (transportFailure)
        throw TranscriptionClientError::transportError(*transportFailure);
    if (refusedStatus)
        throw TranscriptionClientError::httpError(*refusedStatus, ElevenLabsVivoraV2Client::providerErrorMessage(body));
    co_return body;
}

std::string_view stringMember(const nlohmann::json& object, std::string_view key) {
    auto it = object.find(key);
    // An absent or non-string member reads as an empty view; callers check hasStringMember first
    // to tell an empty string from a missing one.
    return it != object.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                                 : std::string_view();
}

bool hasStringMember(const nlohmann::json& object, std::string_view key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string();
}

// Only the provider's original is recorded; the other stages are marked as never produced, since
// no backend editing happens on this path. Each call draws a fresh attempt ID.
DictationStageTexts providerStageTexts(const platform::Uuid& requestID, const std::string& text,
                                       platform::Crypto& crypto) {
    DictationStageTexts stages;
    stages.version = 1;
    stages.requestID = requestID;
    stages.attemptID = crypto.randomUuid();
    // The untrimmed text is stored, or marked unavailable with "size_limit" once it exceeds
    // kPayloadTextLimitBytes.
    stages.original = text.size() <= kPayloadTextLimitBytes ? DictationStageText::withText(text)
                                                            : DictationStageText::unavailable("size_limit");
    stages.proposal = DictationStageText::unavailable("not_called");
    stages.final = DictationStageText::unavailable("not_prepared");
    stages.editorOutcome = "not_called";
    stages.lastAttemptOutcome = "not_called";
    stages.proposalOutcome = "unknown";
    stages.deliveryStatus = "not_attempted";
    return stages;
}

} // namespace

ElevenLabsVivoraV2Client::ElevenLabsVivoraV2Client(std::string tokenEndpoint, std::string speechToTextEndpoint,
                                                   std::string backendBearer,
                                                   std::shared_ptr<platform::HttpSession> session,
                                                   std::shared_ptr<concurrency::SerialQueue> queue,
                                                   platform::Crypto& crypto)
    : tokenEndpoint_(std::move(tokenEndpoint)), speechToTextEndpoint_(std::move(speechToTextEndpoint)),
      backendBearer_(std::move(backendBearer)), session_(std::move(session)), queue_(std::move(queue)),
      crypto_(crypto) {}

std::string ElevenLabsVivoraV2Client::providerErrorMessage(std::string_view body) {
    // The size check comes first, so an oversized error body is never parsed.
    if (body.size() > kMaximumErrorBodyBytes)
        return std::string(kGenericErrorMessage);
    auto document = parseOutsideJson(body);
    if (!document || !document->is_object())
        return std::string(kGenericErrorMessage);
    std::string_view message;
    if (hasStringMember(*document, "detail")) {
        message = stringMember(*document, "detail");
    } else if (hasStringMember(*document, "message")) {
        message = stringMember(*document, "message");
    } else if (auto error = document->find("error");
               error != document->end() && error->is_object() && hasStringMember(*error, "message")) {
        message = stringMember(*error, "message");
    } else {
        return std::string(kGenericErrorMessage);
    }
    // The cut counts scalars, so at most 512 scalars survive, whatever their byte length.
    return firstCharacters(message, kErrorMessageCharacters);
}

concurrency::Task<std::string> ElevenLabsVivoraV2Client::fetchSingleUseToken() {
    // The public entry hops to the queue itself; transcribe calls the private request directly
    // because it is already on the queue.
    co_await concurrency::hopTo(*queue_);
    co_return co_await requestSingleUseToken();
}

concurrency::Task<std::string> ElevenLabsVivoraV2Client::requestSingleUseToken() {
    platform::HttpRequest request;
    request.method = "POST";
    request.url = tokenEndpoint_;
    request.timeout = kTokenTimeout;
    request.redirectPolicy = platform::HttpRedirectPolicy::ask;
    request.headers.set("Authorization", "Bearer " + backendBearer_);
    request.headers.set("Content-Type", "application/json");
    // The token request carries an empty JSON object as its body.
    request.body = std::string("{}");
    auto body = co_await exchangeWithProvider(*session_, std::move(request), kMaximumTokenAnswerBytes);

    auto document = parseOutsideJson(body);
    if (!document || !document->is_object() || !hasStringMember(*document, "token"))
        throw TranscriptionClientError::invalidResponse();
    std::string token(stringMember(*document, "token"));
    // A token that is empty, too long or contains white space is rejected rather than being placed
    // in the upload URL.
    if (!isUsableToken(token))
        throw TranscriptionClientError::invalidResponse();
    co_return token;
}

concurrency::Task<TranscriptionResponse> ElevenLabsVivoraV2Client::transcribe(TranscriptionRequest request) {
    co_await concurrency::hopTo(*queue_);
    // Empty audio fails before a token is requested, so it costs no backend call.
    if (request.audioData.empty())
        throw TranscriptionClientError::emptyAudio();
    // A new token is fetched for every upload; it is single-use and never cached between calls.
    const auto token = co_await requestSingleUseToken();
    auto url = uploadURLWithToken(speechToTextEndpoint_, token);
    if (!url)
        throw TranscriptionClientError::invalidResponse();

    const std::string boundary = makeMultipartBoundary(crypto_);
    platform::HttpRequest upload;
    upload.method = "POST";
    upload.url = std::move(*url);
    upload.redirectPolicy = platform::HttpRedirectPolicy::ask;
    // The timeout grows with the recording's duration, as computed for this model, and is
    // converted from fractional seconds to the executor's duration type.
    upload.timeout = std::chrono::duration_cast<concurrency::Duration>(std::chrono::duration<double>(
        transcriptionTimeoutSeconds(request.audioDurationSeconds, TranscriptionModel::vivoraV2)));
    upload.headers.set("Content-Type", multipartContentType(boundary));
    const MultipartFields fields{{"language_code", request.language},
                                 {"model_id", std::string(kModelID)},
                                 {"no_verbatim", "false"},
                                 {"tag_audio_events", "false"},
                                 {"timestamps_granularity", "none"}};
    upload.body = writeMultipartBody(
        boundary, fields, {}, "file", request.fileName, request.mimeType,
        std::string_view(reinterpret_cast<const char*>(request.audioData.data()), request.audioData.size()));
    auto body = co_await exchangeWithProvider(*session_, std::move(upload), kMaximumTranscriptBytes);

    auto document = parseOutsideJson(body);
    if (!document || !document->is_object() || !hasStringMember(*document, "text"))
        throw TranscriptionClientError::invalidResponse();
    const std::string text(stringMember(*document, "text"));

    TranscriptionResponse response;
    // The response text is trimmed, while the stage texts below keep the provider's untrimmed
    // text.
    response.text = std::string(trimmedWhitespaceAndNewlines(text));
    response.provider = std::string(kProvider);
    response.requestID = request.requestID;
    // An empty transcript is returned as a success with a warning, not as an error.
    if (response.text.empty())
        response.warning = std::string(kEmptyTranscriptWarning);
    auto stages = providerStageTexts(request.requestID, text, crypto_);
    if (stages.isValid(request.requestID))
        response.dictationStages = std::move(stages);
    // The uploaded audio is moved into the response, so the request's audio buffer is empty
    // afterwards.
    response.audioM4A = std::move(request.audioData);
    co_return response;
}

} // namespace orvane
