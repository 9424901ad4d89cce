#include "orvane/session/DictationSessionCoordinator.h"

#include "concurrency/Runtime.h"
#include "orvane/capture/AudioCaptureControlling.h"

// Least forms of operations that the stop side calls and other topics own. Each owner deletes its function here when
// its topic lands (the declaration stays where it is).
namespace orvane {

// Least form: nothing transcribes yet; the session stays finalizing.
void DictationSessionCoordinator::beginFinalization(AudioCaptureSessionResult, platform::Uuid, std::int64_t,
                                                    std::optional<TavrinAudioEncoding>) {}

} // namespace orvane
