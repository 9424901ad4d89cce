#pragma once

#include "orvane/session/rules/DictationSessionPublishedState.h"
#include "orvane/session/rules/RecoverableWorkPolicy.h"

namespace orvane {

struct HistoryStorePublishedState;

// What the settings window reads of the dictation session: its published state (permissions, the selected shortcut
// and recording mode, the memory admission), the four facts behind the memory-pause notice, and the published state
// of the history it records into, whose changes re-evaluate that notice.
class SessionSettingsRole {
public:
    virtual const DictationSessionPublishedState& published() const = 0;
    virtual MemoryPauseSummary memoryPauseSummary() const = 0;
    virtual const HistoryStorePublishedState& historyPublished() const = 0;

protected:
    ~SessionSettingsRole() = default;
};

} // namespace orvane
