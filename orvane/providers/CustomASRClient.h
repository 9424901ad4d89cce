#pragma once

#include "concurrency/SerialQueue.h"
#include "concurrency/Task.h"
#include "orvane/providers/CustomASRConfiguration.h"
#include "orvane/records/TranscriptionClient.h"

#include <memory>

namespace orvane {
namespace platform {
class Crypto;
class HttpByteStream;
class HttpSession;
struct HttpRequest;
} // namespace platform

// Sends one dictation to a user-defined speech-to-text endpoint as a single multipart POST and reads the transcript
// from its answer (one JSON document, JSON lines as they arrive, or plain text). An actor: requests run one at a time
// on its queue. Failures are TranscriptionClientError, CustomASRProviderError (an error reported inside the answer)
// or CancellationError.
class CustomASRClient final : public TranscriptionClient {
public:
    static constexpr std::string_view kProvider = "custom";
    static constexpr std::string_view kEmptyTranscriptWarning = "Custom ASR returned an empty transcript.";
    static constexpr std::string_view kHeaderLineBreakMessage = "Custom ASR header value contains a line break.";
    static constexpr std::size_t kErrorBodyBytes = 2048;

    // `configuration` must be validated (CustomASRConfigurationDocument). The session, queue and crypto must outlive
    // every running request.
    CustomASRClient(CustomASRConfiguration configuration, std::shared_ptr<platform::HttpSession> session,
                    std::shared_ptr<concurrency::SerialQueue> queue, platform::Crypto& crypto);

    concurrency::Task<TranscriptionResponse> transcribe(TranscriptionRequest request) override;

    // The transcript of a successful answer's body, read as `settings` say.
    static concurrency::Task<std::string> readResponse(platform::HttpByteStream& body,
                                                       CustomASRResponseConfiguration settings);

    const CustomASRConfiguration& configuration() const { return configuration_; }

private:
    concurrency::Task<std::string> send(platform::HttpRequest request);

    const CustomASRConfiguration configuration_;
    std::shared_ptr<platform::HttpSession> session_;
    std::shared_ptr<concurrency::SerialQueue> queue_;
    platform::Crypto& crypto_;
};

} // namespace orvane
