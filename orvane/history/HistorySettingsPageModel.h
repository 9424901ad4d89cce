#pragma once

#include "orvane/history/HistoryPolicySettingsControl.h"

#include <array>
#include <optional>
#include <string>

namespace orvane {

// What a row of the storage section says: its label and the description under it. The settings window draws it as
// one of its rows; the look is the window's, the words are the history's.
struct HistoryStorageRowText {
    std::string label;
    std::optional<std::string> description;
};

// One row of the storage section: its text, and what stands at its trailing edge.
struct HistoryStorageSectionRow {
    HistoryStorageRowText row;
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
