/*
 * Routes the global hotkey monitor's debug events into the coordinator. Each event text is
 * reposted to the main executor, then published as the last hotkey debug message, and timeline
 * messages are also traced.
 */
#include "orvane/session/DictationSessionCoordinator.h"

#include "concurrency/MainExecutor.h"
#include "concurrency/Runtime.h"
#include "orvane/capture/hotkey/GlobalHotkeyMonitor.h"
#include "orvane/session/HotkeyRoutingTrace.h"

namespace orvane {

void DictationSessionCoordinator::installHotkeyRoutingHooks() {
    if (!hotkeyMonitor_) {
        return;
    }
    // The hook holds the coordinator weakly, so a post that runs after the coordinator is gone
    // does nothing.
    const std::weak_ptr<DictationSessionCoordinator> weak = weak_from_this();
    concurrency::MainExecutor& main = runtime_.main();
    // Handled in a turn of its own, never inside the monitor's callback.
    hotkeyMonitor_->onDebugEvent = [weak, &main](std::string text) {
        main.post([weak, text = std::move(text)]() mutable {
            if (const auto coordinator = weak.lock()) {
                coordinator->handleHotkeyDebugMessage(std::move(text));
            }
        });
    };
}

void DictationSessionCoordinator::handleHotkeyDebugMessage(std::string text) {
    assertOnMain();
    // Every message is published, but only those isHotkeyTimelineMessage accepts are traced,
    // tagged with the pending or live session.
    published_.lastHotkeyDebugMessage = text;
    if (isHotkeyTimelineMessage(text)) {
        recordTrace("hotkey_debug", pendingOrLiveSessionID(), std::nullopt, text);
    }
}

} // namespace orvane
