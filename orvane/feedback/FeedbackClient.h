#pragma once

#include "concurrency/SerialQueue.h"
#include "concurrency/Task.h"
#include "orvane/diagnostics/attachments/DiagnosticAttachmentTransport.h"
#include "orvane/feedback/FeedbackSendError.h"
#include "orvane/records/FeedbackSubmission.h"
#include "platform/Log.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
class PrivateFileBoundary;
namespace platform {
class Crypto;
class HttpSession;
} // namespace platform

// Delivers one feedback submission to the backend: as JSON to the feedback address, or as a multipart body with the
// dictation's audio to its with-audio address. The queue's sender uses `send` (lenient: any 2xx delivers; audio that
// cannot be attached leaves a JSON delivery); the technical report's attachments use `sendJSON` and `sendWithAudio`
// strictly (only 201 with {"ok": true} delivers), as their transport. Keeps nothing between calls; must outlive the
// calls it runs.
class FeedbackClient final : public DiagnosticAttachmentTransport {
public:
    static constexpr concurrency::Duration kJsonTimeout = std::chrono::seconds(15);
    static constexpr concurrency::Duration kAudioTimeout = std::chrono::seconds(45);
    static constexpr std::size_t kMaximumAudioBytes = 25'165'824;
    static constexpr std::size_t kMaximumAcknowledgementBytes = 65'536;
    static constexpr std::string_view kWithAudioPath = "/v1/feedback/with-audio";

    struct Dependencies {
        // The process's shared session, for `send`.
        std::shared_ptr<platform::HttpSession> sharedSession;
        // Reads the audio of a queued item, off the caller's thread.
        std::shared_ptr<concurrency::SerialQueue> fileQueue;
        const PrivateFileBoundary& files;
        // Audio is read only below this folder: the account data the application recorded itself.
        std::filesystem::path audioRoot;
        platform::Crypto& crypto;
        // The acceptance build sends nothing: every call fails with server 403 before a request is built.
        bool isAcceptanceBuild = false;
        platform::Logger logger;
    };

    explicit FeedbackClient(Dependencies dependencies) : deps_(std::move(dependencies)) {}

    // Lenient delivery on the shared session. Audio given is attached when it reads (below the audio root), is not
    // empty and is at most 24 MiB; otherwise, or when the with-audio address answers 404, the JSON delivery goes
    // alone and one info line says why. Throws FeedbackSendError, or JsonWriteError when the submission cannot be
    // encoded.
    concurrency::Task<void> send(FeedbackSubmission submission, std::optional<std::filesystem::path> audio,
                                 std::string url, std::string token) const;
    // Strict JSON delivery on the caller's session.
    concurrency::Task<void> sendJSON(FeedbackSubmission submission, std::string url, std::string token,
                                     std::shared_ptr<platform::HttpSession> session) const;
    // Multipart delivery to `url` (already the with-audio address) on the caller's session.
    concurrency::Task<void> sendWithAudio(FeedbackSubmission submission, std::vector<std::uint8_t> audio,
                                          std::string url, std::string token,
                                          std::shared_ptr<platform::HttpSession> session,
                                          bool requireAcknowledgement) const;
    // A technical report's attachment: `sendJSON` without audio, `sendWithAudio` to the with-audio address with it
    // (acknowledged), after refusing empty or oversized audio with server 413.
    concurrency::Task<void> deliverAttachment(FeedbackSubmission submission,
                                              std::optional<std::vector<std::uint8_t>> audio,
                                              DiagnosticsEndpoint endpoint,
                                              std::shared_ptr<platform::HttpSession> session) const override;

    // The endpoint with the path "/v1/feedback/with-audio" (scheme, host, port, query and fragment kept); a URL that
    // cannot be taken apart gets "with-audio" appended as a path component instead.
    static std::string withAudioURL(std::string_view url);
    // The multipart body of an audio delivery, exactly as sent.
    static std::string multipartBody(std::string_view boundary, std::string_view json,
                                     const std::vector<std::uint8_t>& audio);

private:
    std::optional<std::vector<std::uint8_t>> readAudio(const std::filesystem::path& audio) const;

    Dependencies deps_;
};

} // namespace orvane
