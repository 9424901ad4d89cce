/*
 * Builds the settings history page from its list, actions and storage models, and keeps one row
 * model per entry on the current page. The constructor wires the parts together. A list change
 * resyncs the rows, a finished deletion refocuses the search, and the storage controls and every
 * published store value trigger a redraw. syncRows rebuilds the row map from the list's page
 * entries, keeping unchanged rows and dropping those no longer shown. Every change funnels through
 * changed(), which calls the host's handler only if one is set.
 */
#include "orvane/history/TavrinHistorySettingsContent.h"

#include "orvane/history/DictationHistoryStore.h"

#include <set>
#include <utility>

namespace orvane {

// Declaration order matters here. calendar_ reads dependencies.list before list_ moves it away,
// and account_ owns the gate before actions_ takes a reference to it.
TavrinHistorySettingsContent::TavrinHistorySettingsContent(Dependencies dependencies, Inputs inputs)
    : store_(dependencies.store), calendar_(dependencies.list.calendar), account_(std::move(dependencies.account)),
      inputs_(std::move(inputs)), list_(dependencies.main, dependencies.store, std::move(dependencies.list)),
      actions_(dependencies.main, dependencies.store,
               HistoryListActions::Ports{.alerts = dependencies.alerts,
                                         .account = *account_,
                                         .crypto = dependencies.crypto,
                                         .channel = dependencies.channel,
                                         .copyTranscript = std::move(dependencies.copyTranscript),
                                         .chooseSaveFile = std::move(dependencies.chooseSaveFile),
                                         .writeUserFile = std::move(dependencies.writeUserFile),
                                         .revealFolder = std::move(dependencies.revealFolder)}),
      storage_(dependencies.main, dependencies.store, dependencies.alerts) {
    // A list change can add or drop entries, so the rows resync before the redraw.
    list_.setChangeHandler([this] {
        syncRows();
        changed();
    });
    // After a deletion the search field takes focus again, then the page redraws.
    actions_.setDeletedHandler([this] {
        list_.setSearchFocused(true);
        changed();
    });
    // Storage controls affect no row, so they only redraw.
    for (auto* control : {&storage_.textControl(), &storage_.audioControl(), &storage_.quotaControl()}) {
        control->setChangeHandler([this] { changed(); });
    }
    // Every published value of the store is drawn somewhere on the page: notices, the unsaved box, the footer, the
    // storage rows and the playing row.
    auto& published = store_.published();
    // The changed value is ignored. Rows resync because playback values change each row's state.
    const auto redraw = [this](const auto&) {
        syncRows();
        changed();
    };
    // The subscriptions live in subscriptions_ and end when it is cleared in the destructor.
    subscriptions_.push_back(published.playingEntryID.onDidChange(redraw));
    subscriptions_.push_back(published.playbackStarting.onDidChange(redraw));
    subscriptions_.push_back(published.playbackFailedEntryID.onDidChange(redraw));
    subscriptions_.push_back(published.retentionPolicy.onDidChange(redraw));
    subscriptions_.push_back(published.storageLimit.onDidChange(redraw));
    subscriptions_.push_back(published.storagePolicyV2.onDidChange(redraw));
    subscriptions_.push_back(published.policyOperationFailed.onDidChange(redraw));
    subscriptions_.push_back(published.storagePolicyIssue.onDidChange(redraw));
    subscriptions_.push_back(published.storageChoiceRequired.onDidChange(redraw));
    subscriptions_.push_back(published.archiveAccountingIncomplete.onDidChange(redraw));
    subscriptions_.push_back(published.storageSummary.onDidChange(redraw));
    subscriptions_.push_back(published.writeAvailability.onDidChange(redraw));
    subscriptions_.push_back(published.volatileReadyResults.onDidChange(redraw));
}

TavrinHistorySettingsContent::~TavrinHistorySettingsContent() {
    // The list and the row models go first; nothing may call back into a half-destroyed page.
    subscriptions_.clear();
    // Dropping the handler keeps a late list change from running syncRows on members being
    // destroyed.
    list_.setChangeHandler({});
}

void TavrinHistorySettingsContent::changed() {
    if (onChange_) {
        onChange_();
    }
}

void TavrinHistorySettingsContent::appear() {
    // std::exchange returns the previous flag, so only a hidden-to-shown transition calls
    // list_.appear.
    if (!std::exchange(shown_, true)) {
        list_.appear();
    }
}

void TavrinHistorySettingsContent::disappear() {
    // Only a shown-to-hidden transition calls list_.disappear.
    if (std::exchange(shown_, false)) {
        list_.disappear();
    }
}

void TavrinHistorySettingsContent::setSearch(std::string text) {
    list_.setSearch(std::move(text));
    // Rows read the search back from the list rather than from text, so they see what the list
    // stored.
    for (auto& [id, row] : rows_) {
        row->setSearchQuery(list_.search());
    }
    changed();
}

HistoryRowModel::Actions TavrinHistorySettingsContent::rowActions(const DictationHistoryEntry& entry) {
    HistoryRowModel::Actions actions;
    // The entry is captured by value. A changed entry rebuilds its row, so each row's actions
    // always carry that row's entry.
    actions.onPlayToggle = [this, entry] { store_.playEntry(entry); };
    actions.onDelete = [this, entry] { return actions_.confirmDelete(entry); };
    // Left empty when the host gave no feedback handler.
    if (inputs_.onFeedback) {
        actions.onFeedback = [feedback = inputs_.onFeedback, entry] { feedback(entry); };
    }
    // Only the id is needed to reveal the original block.
    actions.onOriginalOpened = [this, id = entry.id] { list_.revealOriginal(id); };
    return actions;
}

// Rows live while their entry is on the page: a row built anew starts with its own state cleared, so one whose
// entry is unchanged is kept.
void TavrinHistorySettingsContent::setReduceMotion(bool reduce) {
    // Stored so that rows built later in syncRows start with the same setting.
    reduceMotion_ = reduce;
    for (auto& [id, row] : rows_)
        row->setReduceMotion(reduce);
}

void TavrinHistorySettingsContent::syncRows() {
    const auto& published = store_.published();
    const auto playing = published.playingEntryID.get();
    const auto failed = published.playbackFailedEntryID.get();
    // A playing id wins over a failed one. With playing A and playbackStarting true, A is
    // starting; with failed B, B is failed; any other row is idle.
    const auto playbackOf = [&](const platform::Uuid& id) {
        if (playing == id)
            return published.playbackStarting.get() ? HistoryRowPlayback::starting : HistoryRowPlayback::playing;
        return failed == id ? HistoryRowPlayback::failed : HistoryRowPlayback::idle;
    };
    std::set<platform::Uuid> shown;
    for (const auto& entry : list_.pageEntries()) {
        shown.insert(entry.id);
        // operator[] inserts an empty slot for a new id, and the check below fills it.
        auto& row = rows_[entry.id];
        // A row is rebuilt only when it is missing or its entry differs; rebuilding clears the
        // row's own state.
        if (!row || row->entry() != entry) {
            row = std::make_unique<HistoryRowModel>(entry, playbackOf(entry.id), list_.search(),
                                                    list_.originalVisibility(), rowActions(entry));
        }
        // Kept rows get the current playback and motion settings too.
        row->setPlayback(playbackOf(entry.id));
        row->setReduceMotion(reduceMotion_);
    }
    // Rows whose entries left the page are destroyed here.
    std::erase_if(rows_, [&](const auto& item) { return !shown.contains(item.first); });
}

std::vector<HistoryDayCard> TavrinHistorySettingsContent::cards() {
    // Rows are synced first so rows_ matches the current page before the lookups; rows_.at throws
    // if a grouped entry has no row.
    syncRows();
    std::vector<HistoryDayCard> cards;
    for (const auto& group : list_.groups()) {
        HistoryDayCard card{group.headerText(), {}};
        for (const auto& entry : group.entries) {
            // These pointers stay valid until a later syncRows replaces or erases that row.
            card.rows.push_back(rows_.at(entry.id).get());
        }
        cards.push_back(std::move(card));
    }
    return cards;
}

HistoryRowModel* TavrinHistorySettingsContent::row(const platform::Uuid& id) {
    const auto found = rows_.find(id);
    return found == rows_.end() ? nullptr : found->second.get();
}

std::vector<std::string> TavrinHistorySettingsContent::menuTitles() const {
    return HistoryListActions::menuTitles(list_.allowsAccountActions());
}

void TavrinHistorySettingsContent::runMenuItem(std::size_t index) {
    // Index 0 reveals the folder. Index 2 clears all, but only when account actions are allowed.
    // Any other index does nothing.
    if (index == 0) {
        actions_.showInFinder();
    } else if (index == 2 && list_.allowsAccountActions()) {
        actions_.confirmClearAll(inputs_.onClear);
    }
}

} // namespace orvane
