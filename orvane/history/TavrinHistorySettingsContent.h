#pragma once

#include "concurrency/Subscription.h"
#include "orvane/history/HistoryListActions.h"
#include "orvane/history/HistoryListModel.h"
#include "orvane/history/HistoryRowModel.h"
#include "orvane/history/HistorySettingsPageModel.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The view name under which hosts draw the history page.
inline constexpr std::string_view kHistorySettingsViewName = "HistorySettingsPage";

// One day card of the shown page: its header and its rows, in page order.
struct HistoryDayCard {
    std::string headerText;
    std::vector<HistoryRowModel*> rows;
};

// The history page of the settings: the storage section ("Хранение") over the history list, with the list's actions
// and one row model per shown entry. It wires the parts together (a row's delete asks the actions, a finished deletion
// focuses the search, an opened block is revealed by the list) and keeps each row's own state while its entry stays
// on the page. Main thread only.
class TavrinHistorySettingsContent {
public:
    struct Dependencies {
        concurrency::Executor& main;
        DictationHistoryStore& store;
        platform::Alerts& alerts;
        // Owned by the page: what clear-all asks of the account.
        std::unique_ptr<HistoryAccountGate> account;
        platform::Crypto& crypto;
        AppChannel channel;
        std::function<bool(std::string_view text)> copyTranscript;
        std::function<std::optional<std::filesystem::path>(const std::string& proposedName)> chooseSaveFile;
        std::function<bool(const std::filesystem::path&, std::string_view bytes)> writeUserFile;
        std::function<void(const std::filesystem::path&)> revealFolder;
        // The list's calendar, clock and activation mode.
        HistoryListModel::Inputs list;
    };
    // What the settings window hands the page.
    struct Inputs {
        std::function<void(const DictationHistoryEntry&)> onFeedback = {};
        std::function<void(const DictationHistoryEntry&)> onRecoveryRetry = {};
        std::function<concurrency::Task<void>(HistoryWriteLease)> onClear = {};
    };

    TavrinHistorySettingsContent(Dependencies dependencies, Inputs inputs);
    TavrinHistorySettingsContent(const TavrinHistorySettingsContent&) = delete;
    TavrinHistorySettingsContent& operator=(const TavrinHistorySettingsContent&) = delete;
    ~TavrinHistorySettingsContent();

    HistoryListModel& list() { return list_; }
    HistoryListActions& actions() { return actions_; }
    HistorySettingsPageModel& storage() { return storage_; }
    DictationHistoryStore& store() { return store_; }
    const HistoryDayCalendar& calendar() const { return calendar_; }

    // Coming on screen loads the page; a second call while shown changes nothing.
    void appear();
    void disappear();
    // The desktop asks for reduced motion: every row opens and closes its original block at once.
    void setReduceMotion(bool reduce);
    // Edits the search: the list reloads from the first page and every row refreshes its search flag.
    void setSearch(std::string text);

    // The day cards of the shown page, rows in page order.
    std::vector<HistoryDayCard> cards();
    // The row of a shown entry; null when the entry is not on the page.
    HistoryRowModel* row(const platform::Uuid& id);

    // The title row's actions menu: titles in order, a divider as an empty title.
    std::vector<std::string> menuTitles() const;
    void runMenuItem(std::size_t index);

    // Any change of what the page draws: the list, a row, a menu, or a published value of the store.
    void setChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }
    // A row's state changed by the view (a block opened or closed, focus moved).
    void rowChanged() { changed(); }

private:
    void syncRows();
    void changed();
    HistoryRowModel::Actions rowActions(const DictationHistoryEntry& entry);

    DictationHistoryStore& store_;
    HistoryDayCalendar calendar_;
    std::unique_ptr<HistoryAccountGate> account_;
    Inputs inputs_;
    HistoryListModel list_;
    HistoryListActions actions_;
    HistorySettingsPageModel storage_;
    std::map<platform::Uuid, std::unique_ptr<HistoryRowModel>> rows_;
    std::vector<concurrency::Subscription> subscriptions_;
    std::function<void()> onChange_;
    bool shown_ = false;
    bool reduceMotion_ = false;
};

} // namespace orvane
