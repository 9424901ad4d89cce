#pragma once

#include "concurrency/Task.h"
#include "orvane/capture/hotkey/GlobalHotkeyEvent.h"
#include "orvane/records/HistoryWriteLease.h"
#include "orvane/session/rules/DictationSessionPublishedState.h"

#include <functional>
#include <string_view>

namespace orvane {

class DictationHistoryStore;

// The dictation session as the window manager sees it: what it publishes (the permissions that decide onboarding, the
// memory admission, the latest dictation to report, the progress phase, the last error and the selected shortcut), the
// onboarding gate on the global shortcut, the feedback composer's claims on the shortcut and on outstanding work, and
// the history it records into (reports read entries there; the settings page empties it through the session).
class SessionWindowRole {
public:
    // Takes a hotkey event before the session does; true: the event was taken and the session leaves it alone.
    using ScopedHotkeyEventHandler = std::function<bool(const GlobalHotkeyEvent&)>;

    // The session's published state, observed; only the session assigns it.
    virtual const DictationSessionPublishedState& published() const = 0;
    // False stops the global shortcut (onboarding not complete) until it is allowed again; true registers it unless it
    // is already allowed and running. `source` names the occasion in the trace.
    virtual void setHotkeyActivationAllowed(bool allowed, std::string_view source) = 0;
    // Replaces (or, empty, removes) the handler that is asked first for every hotkey event.
    virtual void setScopedHotkeyEventHandler(ScopedHotkeyEventHandler handler) = 0;
    // Whether the feedback composer holds work the session must count as outstanding (asked wherever the session
    // checks for its own).
    virtual void setFeedbackContentOwnershipProvider(std::function<bool()> provider) = 0;
    // Whether memory safety admits new work at this moment (read afresh, not the published state).
    virtual bool isMemoryAdmissionOpenNow() const = 0;
    // The history the session records into.
    virtual DictationHistoryStore& historyStore() = 0;
    // Empties the mounted account's history under `lease` through the session (see SessionHistoryClearingRole).
    virtual concurrency::Task<void> clearHistory(HistoryWriteLease lease) = 0;

protected:
    ~SessionWindowRole() = default;
};

} // namespace orvane
