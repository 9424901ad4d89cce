#pragma once

#include "concurrency/Signal.h"
#include "orvane/session/roles/SessionHudRole.h"
#include "orvane/session/rules/DictationSessionPublishedState.h"

#include <string>
#include <vector>

namespace orvane::testsupport {

// The session as the HUD sees it: published state a test assigns, a switch for the ready bar's shortcut test, the
// level signal, and the toast's actions recorded with answers a test chooses. Dismissing the manual-paste state goes
// back to idle, as the session does with memory admission open.
class HudTestSession final : public SessionHudRole {
public:
    HudTestSession()
        : state_(MicrophonePermissionStatus::authorized, AccessibilityPermissionStatus::granted,
                 GlobalHotkeyShortcutPreset::rightCommand, RecordingActivationMode::holdToTalk) {}

    DictationSessionPublishedState& state() { return state_; }
    const DictationSessionPublishedState& published() const override { return state_; }
    bool hasUsableHotkey() const override { return usableHotkey; }
    concurrency::Signal<float>& audioLevelPublisher() override { return levels; }
    bool hasHeldUndoAudio() const override { return heldUndoAudio; }
    void dismissManualPaste() override {
        actions.push_back("dismissManualPaste");
        if (state_.progressPhase.get() == DictationProgressPhase::manualPaste) {
            state_.progressPhase = DictationProgressPhase::idle;
        }
    }
    bool transcribeHeldUndoAudio() override {
        actions.push_back("transcribeHeldUndoAudio");
        return true;
    }
    bool replayCancelledText() override {
        actions.push_back("replayCancelledText");
        return replayAnswer;
    }
    bool copyManualPasteText() override {
        actions.push_back("copyManualPasteText");
        return copyAnswer;
    }

    bool usableHotkey = true;
    bool heldUndoAudio = false;
    bool copyAnswer = true;
    bool replayAnswer = true;
    std::vector<std::string> actions;
    concurrency::Signal<float> levels;

private:
    DictationSessionPublishedState state_;
};

} // namespace orvane::testsupport
