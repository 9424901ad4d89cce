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

    // Whether the audio of a cancelled dictation is held for «Вернуть».
    virtual bool hasHeldUndoAudio() const = 0;

    // The toast's actions. Closing it (its close button, its countdown, Escape while it shows) dismisses the
    // manual-paste state and forgets audio held for an undo.
    virtual void dismissManualPaste() = 0;
    // «Вернуть» with audio held: the audio is transcribed again as a dictation of its own and lands in the field that
    // has the focus now. True in every case.
    virtual bool transcribeHeldUndoAudio() = 0;
    // «Вернуть» without audio: the text of a dictation cancelled while it was being inserted goes in again. False
    // when there is no such text.
    virtual bool replayCancelledText() = 0;
    // The toast's copy: the undelivered text onto the clipboard. True when it is there.
    virtual bool copyManualPasteText() = 0;

protected:
    ~SessionHudRole() = default;
};

} // namespace orvane
