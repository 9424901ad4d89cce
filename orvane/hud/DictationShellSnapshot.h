#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/hud/DictationConfigurationStatus.h"
#include "orvane/hud/DictationShellSupport.h"
#include "orvane/records/TranscriptionIssue.h"

#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct DictationSessionPublishedState;
class TranscriptionManager;

// One permission line of the status item's window.
struct DictationPermissionRow {
    std::string id;
    std::string title;
    std::string detail;
    bool isGranted = false;

    // Accessibility first, microphone second.
    static std::vector<DictationPermissionRow> currentRows(const DictationSessionPublishedState& session);

    friend bool operator==(const DictationPermissionRow&, const DictationPermissionRow&) = default;
};

// What the menu-bar status item and its menu show of the dictation state. A pure function of the state it reads,
// built on the main thread whenever the status item refreshes.
struct DictationShellSnapshot {
    std::string menuBarSymbolName;
    std::string headline;
    std::string subheadline;
    std::string shortcutLabel;
    DictationShellTone tone = DictationShellTone::neutral;
    std::optional<std::string> devBuildID; // always absent
    std::string guidanceTitle;
    std::string guidanceMessage;
    std::vector<DictationPermissionRow> permissionRows;
    DictationConfigurationStatus configurationStatus;
    std::optional<std::string> issueTitle;
    std::optional<std::string> issueMessage;
    std::optional<std::string> transcriptPreview;
    std::optional<std::string> deliverySummary;
    std::optional<std::string> targetSummary;
    bool hasRecoverableTranscript = false;

    // From the session's published state, the transcription manager's state and last issue, and the activation mode
    // stored in the channel defaults (read afresh on each build).
    static DictationShellSnapshot build(const DictationSessionPublishedState& session,
                                        const TranscriptionManager& transcriptionManager,
                                        const ChannelDefaults& defaults);
    static DictationShellSnapshot build(const DictationSessionPublishedState& session,
                                        const DictationConfigurationStatus& configuration,
                                        const std::optional<TranscriptionIssue>& transcriptionIssue,
                                        const ChannelDefaults& defaults);

    friend bool operator==(const DictationShellSnapshot&, const DictationShellSnapshot&) = default;
};

} // namespace orvane
