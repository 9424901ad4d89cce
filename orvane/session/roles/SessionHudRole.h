#pragma once

#include "concurrency/Signal.h"
#include "orvane/session/rules/DictationSessionPublishedState.h"

namespace orvane {

// What the HUD reads of the dictation session, and what its toast may do. The HUD depends on this and never on the
// coordinator itself.
class SessionHudRole {
public:
    // The session's published state, observed (only the session assigns it).
    virtual const DictationSessionPublishedState& published() const = 0;
    // Whether the idle ready bar may offer the shortcut.
    virtual bool hasUsableHotkey() const = 0;
    // Input levels while recording, emitted on the capture thread.
    virtual concurrency::Signal<float>& audioLevelPublisher() = 0;

    // The toast's actions. Closing it (its close button, its countdown, Escape while it shows) dismisses the
    // manual-paste state and forgets audio held for an undo.
    virtual void dismissManualPaste() = 0;

protected:
    ~SessionHudRole() = default;
};

} // namespace orvane
