#pragma once

#include "orvane/history/HistoryPolicySettingsControl.h"
#include "orvane/settings/SettingsRow.h"

#include <array>
#include <string>

namespace orvane {

// One row of the storage section: a settings row, and what stands at its trailing edge.
struct HistoryStorageSectionRow {
    SettingsRow row;
    bool isActive = true;
    // The menu of rows 1 to 3; none for the storage summary row.
    const HistoryPolicySettingsControl* control = nullptr;
    // The summary row's trailing text.
    std::string trailingText;
};

// The history page's storage section ("Хранение"): the text, audio and archive-cap menus and how much the archive
// occupies. The list under it is the history list.
class HistorySettingsPageModel {
public:
    static constexpr const char* kSectionTitle = "Хранение";

    HistorySettingsPageModel(concurrency::Executor& main, DictationHistoryStore& store, platform::Alerts& alerts);

    HistoryPolicySettingsControl& textControl() { return text_; }
    HistoryPolicySettingsControl& audioControl() { return audio_; }
    HistoryPolicySettingsControl& quotaControl() { return quota_; }

    // The four rows in order.
    std::array<HistoryStorageSectionRow, 4> rows() const;
    // The storage summary row alone.
    static HistoryStorageSectionRow storageRow(const DictationHistoryStore& store);

private:
    DictationHistoryStore& store_;
    HistoryPolicySettingsControl text_;
    HistoryPolicySettingsControl audio_;
    HistoryPolicySettingsControl quota_;
};

} // namespace orvane
