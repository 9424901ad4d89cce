#pragma once

#include "concurrency/SerialQueue.h"
#include "orvane/records/TranscriptionClient.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Crypto;
class HttpSession;
} // namespace platform

// Transcribes a finished recording with the outside provider's batch model by uploading it straight to the provider,
// past the backend relay. Each call first asks the backend for a single-use provider token (no provider key lives in
// the application) and sends it with the upload. One token request and one upload per call; retries are the
// transcription manager's. An actor: calls run one at a time on its queue. Failures are TranscriptionClientError.
class ElevenLabsVivoraV2Client final : public TranscriptionClient {
public:
    static constexpr std::string_view kProvider = "elevenlabs_vivora_v2";
    static constexpr std::string_view kModelID = "vivora_v2";
    static constexpr std::string_view kEmptyTranscriptWarning = "Vivora v2 returned an empty transcript.";
    static constexpr std::string_view kGenericErrorMessage = "Provider request failed";
    static constexpr concurrency::Duration kTokenTimeout = std::chrono::seconds(10);
    static constexpr std::size_t kMaximumTokenCharacters = 4'096;
    static constexpr std::size_t kMaximumTranscriptBytes = 2'000'000;
    static constexpr std::size_t kMaximumErrorBodyBytes = 16'384;
    static constexpr std::size_t kErrorMessageCharacters = 512;

    // `tokenEndpoint`: the backend URL that issues single-use tokens on POST with the bearer. `speechToTextEndpoint`:
    // the provider's speech-to-text URL (path "/v1/speech-to-text"); the token is added to its query. The session,
    // queue and crypto must outlive every running call.
    ElevenLabsVivoraV2Client(std::string tokenEndpoint, std::string speechToTextEndpoint, std::string backendBearer,
                             std::shared_ptr<platform::HttpSession> session,
                             std::shared_ptr<concurrency::SerialQueue> queue, platform::Crypto& crypto);

    concurrency::Task<TranscriptionResponse> transcribe(TranscriptionRequest request) override;
    concurrency::Task<std::string> fetchSingleUseToken();

    // The message of a provider's or the backend's error body: "detail", else "message", else "error"."message", the
    // first of them that is a string, cut to 512 characters; the generic message for anything else.
    static std::string providerErrorMessage(std::string_view body);

private:
    concurrency::Task<std::string> requestSingleUseToken();

    const std::string tokenEndpoint_;
    const std::string speechToTextEndpoint_;
    const std::string backendBearer_;
    std::shared_ptr<platform::HttpSession> session_;
    std::shared_ptr<concurrency::SerialQueue> queue_;
    platform::Crypto& crypto_;
};

} // namespace orvane
