#pragma once

#include "orvane/history/DictationHistoryStore.h"
#include "orvane/session/roles/SessionSettingsRole.h"

#include <string>
#include <vector>

namespace orvane {

// The session as the settings window sees it: published state and memory facts set by the test, and the pages'
// requests recorded. A preset or mode change is refused, as the coordinator does, while `inProgress` is set.
class SettingsSessionStandIn final : public SessionSettingsRole {
public:
    const DictationSessionPublishedState& published() const override { return published_; }
    MemoryPauseSummary memoryPauseSummary() const override {
        ++summaryReads;
        return summary;
    }
    const HistoryStorePublishedState& historyPublished() const override { return history_; }
    void refreshPermissions() override { ++permissionRefreshes; }
    void selectHotkeyPreset(GlobalHotkeyShortcutPreset preset) override {
        requests.push_back("preset " + std::string(rawValue(preset)));
        if (!inProgress)
            published_.selectedHotkeyPreset = preset;
    }
    void setRecordingActivationMode(RecordingActivationMode mode) override {
        requests.push_back("mode " + std::string(rawValue(mode)));
        if (!inProgress && mode != *published_.recordingActivationMode)
            published_.recordingActivationMode = mode;
    }
    bool isDictationInProgress() const override { return inProgress; }
    void showErrorMessage(std::string message) override { published_.lastErrorMessage = std::move(message); }

    DictationSessionPublishedState published_{
        MicrophonePermissionStatus::authorized, AccessibilityPermissionStatus::granted,
        GlobalHotkeyShortcutPreset::rightCommand, RecordingActivationMode::tapToggle};
    HistoryStorePublishedState history_{HistoryRetentionPolicy::latest50, HistoryStorageLimit{}};
    MemoryPauseSummary summary;
    mutable int summaryReads = 0;
    int permissionRefreshes = 0;
    bool inProgress = false;
    std::vector<std::string> requests;
};

} // namespace orvane
