#pragma once

#include "orvane/hud/DictationShellSupport.h"
#include "orvane/records/TranscriptionIssue.h"
#include "orvane/transcription/TranscriptionManager.h"

#include <optional>
#include <string>

namespace orvane {

// The status item's line about the transcription configuration.
struct DictationConfigurationStatus {
    std::string title;
    std::string detail;
    DictationShellTone tone = DictationShellTone::neutral;
    bool needsAttention = false;

    // From the transcription manager's state and its last issue.
    static DictationConfigurationStatus current(const TranscriptionManager::State& state,
                                                const std::optional<TranscriptionIssue>& lastIssue);
    static DictationConfigurationStatus current(const TranscriptionManager& manager);

    friend bool operator==(const DictationConfigurationStatus&, const DictationConfigurationStatus&) = default;
};

} // namespace orvane
