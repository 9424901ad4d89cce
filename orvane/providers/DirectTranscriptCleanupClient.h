#pragma once

#include "concurrency/SerialQueue.h"
#include "concurrency/Task.h"
#include "orvane/records/DictationStageTexts.h"
#include "orvane/records/TextOptions.h"
#include "platform/Uuid.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class HttpSession;
}

// A transcript after the backend's cleanup.
struct DirectTranscriptCleanupResult {
    std::string text; // trimmed; empty only when the transcript was
    std::optional<std::string> rawText;
    bool trailingWasIncompleteSignal = false;
    DictationTextStylePresentation textStyle;
    std::optional<DictationStageTexts> dictationStages; // only when valid for the request

    friend bool operator==(const DirectTranscriptCleanupResult&, const DirectTranscriptCleanupResult&) = default;
};

// Sends a finished transcript of the outside provider to the backend's text cleanup endpoint, which edits it by the
// user's text-processing mode and text style. One POST per call, no retry; every failure is a TranscriptionClientError
// and the caller keeps the uncleaned transcript. An actor: calls run on its queue; it keeps nothing between calls.
class DirectTranscriptCleanupClient {
public:
    static constexpr concurrency::Duration kTimeout = std::chrono::seconds(8);
    static constexpr std::size_t kMaximumResponseBytes = 256'000;
    static constexpr std::string_view kUnavailableMessage = "Text processing unavailable";

    // `endpoint` is the full URL of the cleanup endpoint on the active backend.
    DirectTranscriptCleanupClient(std::string endpoint, std::string backendBearer,
                                  std::shared_ptr<platform::HttpSession> session,
                                  std::shared_ptr<concurrency::SerialQueue> queue);

    // Only transcripts of `vivoraV2` and `vivoraV2Realtime` are accepted (invalidResponse otherwise, nothing sent). A
    // blank transcript comes back empty without a request.
    concurrency::Task<DirectTranscriptCleanupResult> cleanup(std::string text, TranscriptionModel sourceModel,
                                                             TextProcessingMode textProcessingMode,
                                                             std::optional<DictationTextStyleWire> textStyle,
                                                             platform::Uuid requestID,
                                                             std::optional<std::string> clientAppBundleID);

private:
    const std::string endpoint_;
    const std::string backendBearer_;
    std::shared_ptr<platform::HttpSession> session_;
    std::shared_ptr<concurrency::SerialQueue> queue_;
};

} // namespace orvane
