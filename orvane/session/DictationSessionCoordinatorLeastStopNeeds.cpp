#include "orvane/session/DictationSessionCoordinator.h"

#include "concurrency/Runtime.h"
#include "orvane/capture/AudioCaptureControlling.h"

// Least forms of operations that the stop side calls and other topics own. Each owner deletes its function here when
// its topic lands (the declaration stays where it is).
namespace orvane {

// Least form: nothing transcribes yet; the session stays finalizing.
void DictationSessionCoordinator::beginFinalization(AudioCaptureSessionResult, platform::Uuid, std::int64_t,
                                                    std::optional<TavrinAudioEncoding>) {}

// Least form: the stop without its stage traces; the completion runs on the main executor.
void DictationSessionCoordinator::stopAudioCapture(platform::Uuid, std::function<void(CaptureStopResult)> completion) {
    concurrency::MainExecutor& main = runtime_.main();
    captureService_->stopCapture(
        [](const AudioCaptureStopStallEvidence&) {}, nullptr,
        [&main, completion = std::move(completion)](CaptureStopResult result) {
            if (!completion)
                return;
            main.post([completion, result = std::move(result)]() mutable { completion(std::move(result)); });
        });
}

// Least form: the held audio is forgotten.
void DictationSessionCoordinator::releaseHeldUndoAudio() {
    heldUndoAudio_.reset();
}

} // namespace orvane
