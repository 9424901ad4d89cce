#pragma once

#include "orvane/session/rules/DictationSessionPublishedState.h"
#include "platform/Uuid.h"

#include <string>

namespace orvane {

class DictationHistoryStore;

// What the status item and its menu read of the dictation session and may ask of it. The status item depends on this
// and never on the coordinator itself.
class SessionStatusMenuRole {
public:
    // The session's published state (state, transcript, recoverable transcript, feedback target, late cloud copies),
    // observed; only the session assigns it.
    virtual const DictationSessionPublishedState& published() const = 0;
    // Cancels a recording in progress; in any other state nothing happens.
    virtual void cancelRecordingFromStatusMenu() = 0;
    // The menu's paste of the last transcript: the undelivered text is pasted again into its field or the frontmost
    // application.
    virtual void startManualPasteReplay() = 0;
    // An operator labelled a recent Electron landing (`entryID` from the queue the menu shows); the entry leaves it.
    virtual void labelElectronLanding(const platform::Uuid& entryID, const std::string& label) = 0;
    // The menu copied that late cloud result: it leaves the list.
    virtual void removeLateCloudCopyTarget(const platform::Uuid& requestID) = 0;
    // The history the menu opens.
    virtual DictationHistoryStore& historyStore() = 0;

protected:
    ~SessionStatusMenuRole() = default;
};

} // namespace orvane
