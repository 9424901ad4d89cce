#pragma once

#include "orvane/capture/hotkey/GlobalHotkeyEvent.h"

#include <functional>

namespace orvane {

// A feedback composer as the window that shows it sees it: whether it may be replaced or hidden, whether it holds
// work the session must wait for, the global shortcut while its window is in front, and the end of its account. Main
// thread only.
class FeedbackComposerRole {
public:
    virtual ~FeedbackComposerRole() = default;
    // Answers whether the composer may go (true: nothing unsaved is left). The latest completion replaces an earlier
    // one; while recording the take is stopped and transcribed first, and while transcribing the answer waits.
    virtual void requestLeave(std::function<void(bool)> completion) = 0;
    // Recording, transcribing, or holding a dictation not yet stored.
    virtual bool hasWorkInProgress() const = 0;
    // Starts or stops the composer's own recording by the activation mode and the key's state.
    virtual void handleHotkey(const GlobalHotkeyEvent& event, bool holdToTalk) = 0;
    // When recording: stops the capture and transcribes the take.
    virtual void stopRecording() = 0;
    // The account it was opened for is gone: it drops what belongs to it and cancels its work.
    virtual void invalidateAccount() = 0;
    // Its own capture is running (the window stops it when it loses the keyboard).
    virtual bool isRecording() const = 0;
};

} // namespace orvane
