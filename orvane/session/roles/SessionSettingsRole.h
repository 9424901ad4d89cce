#pragma once

#include "orvane/session/rules/DictationSessionPublishedState.h"
#include "orvane/session/rules/RecoverableWorkPolicy.h"

#include <string>

namespace orvane {

struct HistoryStorePublishedState;

// What the settings window reads of the dictation session: its published state (permissions, the selected shortcut
// and recording mode, the memory admission), the four facts behind the memory-pause notice, and the published state
// of the history it records into, whose changes re-evaluate that notice; and what its pages may ask of it.
class SessionSettingsRole {
public:
    virtual const DictationSessionPublishedState& published() const = 0;
    virtual MemoryPauseSummary memoryPauseSummary() const = 0;
    virtual const HistoryStorePublishedState& historyPublished() const = 0;

    // Reads the microphone and Accessibility permissions again (each time the settings view shows).
    virtual void refreshPermissions() = 0;
    // Registers and stores the shortcut; refused while a dictation is in progress.
    virtual void selectHotkeyPreset(GlobalHotkeyShortcutPreset preset) = 0;
    // Used from the next dictation; refused while one is in progress.
    virtual void setRecordingActivationMode(RecordingActivationMode mode) = 0;
    // From a pending start until the delivery ended: changing the shortcut now would lose the held key's release.
    virtual bool isDictationInProgress() const = 0;
    // Shows the message where the session shows its errors.
    virtual void showErrorMessage(std::string message) = 0;

protected:
    ~SessionSettingsRole() = default;
};

} // namespace orvane
