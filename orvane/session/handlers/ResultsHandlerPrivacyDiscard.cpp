#include "concurrency/Runtime.h"
#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/session/handlers/ResultsHandler.h"

namespace orvane {
void ResultsHandler::discardRecoveryLeaseForPrivacy(std::shared_ptr<AudioCaptureRecoveryLease> lease) {
    assertOnMain();
    if (!lease) {
        return;
    }
    // The lease reports on its discard queue; the message changes on the main thread, and only while it is ours.
    const std::weak_ptr<ResultsHandler> weak = weakThis();
    auto& main = runtime_.main();
    lease->discardForPrivacy(
        [weak, &main] {
            main.post([weak] {
                if (const auto coordinator = weak.lock()) {
                    coordinator->published_.lastErrorMessage = std::string(kPrivacyDiscardFailedMessage);
                }
            });
        },
        [weak, &main] {
            main.post([weak] {
                const auto coordinator = weak.lock();
                if (coordinator && coordinator->published_.lastErrorMessage.get() == kPrivacyDiscardFailedMessage) {
                    coordinator->published_.lastErrorMessage = std::nullopt;
                }
            });
        });
}

} // namespace orvane
