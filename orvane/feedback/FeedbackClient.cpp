/*
 * Sends a feedback submission through feedbackresponse::deliver, either as JSON or as a multipart
 * body with audio. send reads the queued audio on the file queue and tries the with-audio address
 * first. It falls back to JSON when the audio is missing or empty, or when that address answers
 * 404. sendJSON, sendWithAudio and deliverAttachment use the caller's session and judge strictly
 * when acknowledgement is asked for. Each public sender throws server 403 in the acceptance build
 * before anything is built.
 */
#include "orvane/feedback/FeedbackClient.h"

#include "orvane/feedback/FeedbackResponse.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/Crypto.h"
#include "platform/Uuid.h"
#include "platform/network/HttpUrl.h"

#include <array>

namespace orvane {
namespace {

// Sixteen random bytes give every request a fresh boundary; if the random source fails, its error
// is thrown and no request is made.
std::string feedbackBoundary(platform::Crypto& crypto) {
    std::array<std::uint8_t, 16> random{};
    if (auto drawn = crypto.randomBytes(random); !drawn) {
        throw drawn.error();
    }
    return "DictationFeedback-" + platform::Uuid::fromRandomBytes(random).upperString();
}

std::string encodedSubmission(const FeedbackSubmission& submission) {
    auto bytes = submission.encoded();
    if (!bytes) {
        throw bytes.error();
    }
    return std::move(*bytes);
}

void logAudioOmitted(const platform::Logger& logger, std::string_view reason) {
    logger.info("feedback audio omitted", {{"reason", reason, platform::Privacy::publicValue}});
}

} // namespace

// readFile enforces both the root and the size limit; its boundary errors become a logged reason
// and no audio, so send falls back to JSON, while any other exception propagates.
std::optional<std::vector<std::uint8_t>> FeedbackClient::readAudio(const std::filesystem::path& audio) const {
    try {
        return deps_.files.readFile(audio, deps_.audioRoot, kMaximumAudioBytes);
    } catch (const PrivateFileBoundaryError& error) {
        logAudioOmitted(deps_.logger,
                        error.code() == PrivateFileBoundaryErrorCode::resourceLimit ? "oversize" : "unreadable");
        return std::nullopt;
    }
}

concurrency::Task<void> FeedbackClient::send(FeedbackSubmission submission, std::optional<std::filesystem::path> audio,
                                             std::string url, std::string token) const {
    if (deps_.isAcceptanceBuild) {
        throw FeedbackSendError::server(403);
    }
    if (audio) {
        const FeedbackClient* client = this;
        // A captureless lambda whose arguments are copied into the coroutine frame; a capture
        // would live in the lambda object, which is gone before the task runs on the queue.
        auto read = [](const FeedbackClient* owner,
                       std::filesystem::path path) -> concurrency::Task<std::optional<std::vector<std::uint8_t>>> {
            co_return owner->readAudio(path);
        };
        auto bytes = co_await read(client, *audio).on(*deps_.fileQueue);
        // Empty audio is logged here; unreadable audio was already logged by readAudio. Both go on
        // to the JSON delivery below.
        if (bytes && bytes->empty()) {
            logAudioOmitted(deps_.logger, "empty");
        } else if (bytes) {
            try {
                // The submission is copied, not moved, because a 404 still needs it for the JSON
                // delivery below.
                co_await sendWithAudio(submission, std::move(*bytes), withAudioURL(url), token, deps_.sharedSession,
                                       false);
                co_return;
            } catch (const FeedbackSendError& error) {
                // Only a 404 from the with-audio address falls back; any other failure ends send
                // with that error.
                if (!error.isServer(404)) {
                    throw;
                }
            }
            logAudioOmitted(deps_.logger, "with_audio_404");
        }
    }
    // Reached with no audio, with unusable audio or after a 404, and sent to the original url
    // rather than the with-audio one.
    co_await feedbackresponse::deliver(*deps_.sharedSession,
                                       feedbackresponse::jsonRequest(url, token, encodedSubmission(submission)),
                                       feedbackresponse::Judgement::lenient);
}

concurrency::Task<void> FeedbackClient::sendJSON(FeedbackSubmission submission, std::string url, std::string token,
                                                 std::shared_ptr<platform::HttpSession> session) const {
    if (deps_.isAcceptanceBuild) {
        throw FeedbackSendError::server(403);
    }
    co_await feedbackresponse::deliver(*session,
                                       feedbackresponse::jsonRequest(url, token, encodedSubmission(submission)),
                                       feedbackresponse::Judgement::strict);
}

concurrency::Task<void> FeedbackClient::sendWithAudio(FeedbackSubmission submission, std::vector<std::uint8_t> audio,
                                                      std::string url, std::string token,
                                                      std::shared_ptr<platform::HttpSession> session,
                                                      bool requireAcknowledgement) const {
    if (deps_.isAcceptanceBuild) {
        throw FeedbackSendError::server(403);
    }
    const std::string boundary = feedbackBoundary(deps_.crypto);
    platform::HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.timeout = kAudioTimeout;
    request.redirectPolicy = platform::HttpRedirectPolicy::ask;
    request.headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.headers.set("Authorization", "Bearer " + token);
    request.body = multipartBody(boundary, encodedSubmission(submission), audio);
    // The attachment path asks for acknowledgement and gets strict judgement; send's attempt
    // passes false and gets lenient judgement.
    const auto judgement =
        requireAcknowledgement ? feedbackresponse::Judgement::strict : feedbackresponse::Judgement::lenient;
    co_await feedbackresponse::deliver(*session, std::move(request), judgement);
}

concurrency::Task<void> FeedbackClient::deliverAttachment(FeedbackSubmission submission,
                                                          std::optional<std::vector<std::uint8_t>> audio,
                                                          DiagnosticsEndpoint endpoint,
                                                          std::shared_ptr<platform::HttpSession> session) const {
    if (!audio) {
        co_await sendJSON(std::move(submission), endpoint.url, endpoint.token, std::move(session));
        co_return;
    }
    // Checked here because these bytes come from the caller, not from readFile; for example,
    // 25,165,825 bytes is refused with 413 before any request is built.
    if (audio->empty() || audio->size() > kMaximumAudioBytes) {
        throw FeedbackSendError::server(413);
    }
    co_await sendWithAudio(std::move(submission), std::move(*audio), withAudioURL(endpoint.url), endpoint.token,
                           std::move(session), true);
}

std::string FeedbackClient::withAudioURL(std::string_view url) {
    if (auto parsed = platform::HttpUrl::parse(url)) {
        parsed->path = std::string(kWithAudioPath);
        const std::string text = parsed->toString();
        if (platform::HttpUrl::parse(text)) {
            return text;
        }
    }
    // Fallback for a URL that does not parse: a slash is added only if it is missing, so both abc
    // and abc/ give abc/with-audio.
    std::string appended(url);
    if (!appended.ends_with('/')) {
        appended += '/';
    }
    return appended + "with-audio";
}

std::string FeedbackClient::multipartBody(std::string_view boundary, std::string_view json,
                                          const std::vector<std::uint8_t>& audio) {
    std::string body;
    // An estimate: the boundary appears three times, and 256 bytes roughly covers the fixed part
    // headers.
    body.reserve(json.size() + audio.size() + 4 * boundary.size() + 256);
    body.append("--").append(boundary).append("\r\n");
    body.append("Content-Disposition: form-data; name=\"payload\"\r\n");
    body.append("Content-Type: application/json\r\n\r\n");
    body.append(json);
    body.append("\r\n");
    body.append("--").append(boundary).append("\r\n");
    body.append("Content-Disposition: form-data; name=\"audio\"; filename=\"feedback.m4a\"\r\n");
    body.append("Content-Type: audio/mp4\r\n\r\n");
    body.append(reinterpret_cast<const char*>(audio.data()), audio.size());
    // The leading CRLF ends the audio part; the boundary followed by -- closes the body.
    body.append("\r\n--").append(boundary).append("--\r\n");
    return body;
}

} // namespace orvane
