/*
 * Builds the history page's storage section from the store's published state. The three policy
 * controls share the main executor, store and alerts, and differ only in their dimension. rows()
 * pairs each control with its text in a fixed order, then appends the summary row from storageRow.
 * storageRow reads only the store, so it can be built without a model.
 */
#include "orvane/history/HistorySettingsPageModel.h"

#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryListTexts.h"

namespace orvane {

HistorySettingsPageModel::HistorySettingsPageModel(concurrency::Executor& main, DictationHistoryStore& store,
                                                   platform::Alerts& alerts)
    : store_(store), text_(main, store, alerts, HistoryPolicySettingsControl::Dimension::text),
      audio_(main, store, alerts, HistoryPolicySettingsControl::Dimension::audio),
      quota_(main, store, alerts, HistoryPolicySettingsControl::Dimension::quota) {}

std::array<HistoryStorageSectionRow, 4> HistorySettingsPageModel::rows() const {
    // Only the text and audio descriptions depend on the enabled flag; the archive-cap row reads
    // the same either way.
    const bool enabled = store_.published().storagePolicyV2.get().enabled;
    return {{
        {{"Тексты", enabled ? "Тексты удаляются по истечении срока" : "История не сохраняется"}, true, &text_, ""},
        {{"Аудио", enabled ? "Аудио помогает проверить диктовку" : "История отключена"}, true, &audio_, ""},
        {{"Защитный объём", "При превышении удаляются самые старые завершённые записи"}, true, &quota_, ""},
        storageRow(store_),
    }};
}

// Three states in order: not mounted yet, mounted with zero entries, and mounted with entries,
// where the description gives the entry count and the trailing text the total bytes.
HistoryStorageSectionRow HistorySettingsPageModel::storageRow(const DictationHistoryStore& store) {
    constexpr const char* kLabel = "Занято на этом компьютере";
    if (!store.isMounted()) {
        return {{kLabel, "Локальная история загружается"}, false, nullptr, "Подготовка…"};
    }
    const auto summary = store.published().storageSummary.get();
    if (summary.entryCount == 0) {
        return {{kLabel, "Пока нет сохранённых диктовок"}, false, nullptr, "Пока пусто"};
    }
    return {
        {kLabel, historyEntryCountText(summary.entryCount)}, false, nullptr, historyByteCountText(summary.totalBytes)};
}

} // namespace orvane
