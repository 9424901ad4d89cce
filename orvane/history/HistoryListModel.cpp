/*
 * Drives the history list's shown page and the values the view draws from the store. One page
 * coroutine runs at a time. It is identified by `pageTaskID`, and each new start increments
 * `pageRun_`, so an older run that resumes sees it is no longer current and writes nothing. A
 * subscription to the store's history revision drops the shown page and reloads it. `appear` and
 * `disappear` gate whether any loading happens. Notices, unsaved rows, the footer and the empty
 * state are computed on demand from the store's published values.
 */
#include "orvane/history/HistoryListModel.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Error.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Sleep.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryListTexts.h"
#include "orvane/records/UnicodeText.h"

namespace orvane {

std::string HistoryDayGroup::headerText() const {
    return unicode::uppercased(label);
}

HistoryListModel::HistoryListModel(concurrency::Executor& main, DictationHistoryStore& store, Inputs inputs)
    : main_(main), store_(store), inputs_(std::move(inputs)) {
    // On a new history revision, the entries and per-row original state are dropped before the
    // reload, so rows of an older revision never stay on screen. The id differs in its revision
    // part, so the restart is not skipped. The lambda captures `this`, which is why the
    // subscription is kept in a member.
    revisionSubscription_ = store_.published().historyRevision.onDidChange([this](const std::uint64_t&) {
        pageEntries_.clear();
        originalVisibilityByID_.clear();
        originalBoundsByID_.clear();
        restartPageTask();
        changed();
    });
}

HistoryListModel::~HistoryListModel() {
    pageTask_.cancel();
    for (const auto& task : revealTasks_) {
        task.cancel();
    }
}

std::string HistoryListModel::pageTaskID() const {
    // For example, search "abc", offset 50 and revision 7 give "abc|50|7".
    return search_ + "|" + std::to_string(pageOffset_) + "|" + std::to_string(store_.published().historyRevision.get());
}

void HistoryListModel::appear() {
    visible_ = true;
    // Clearing the remembered id forces a reload even when the id equals the one from before the
    // last `disappear`.
    runningTaskID_.clear();
    restartPageTask();
}

void HistoryListModel::disappear() {
    visible_ = false;
    pageTask_.cancel();
    // Incrementing the run number makes a run that already passed its cancellation check fail
    // `current()`.
    ++pageRun_;
    runningTaskID_.clear();
    pageEntries_.clear();
    originalVisibilityByID_.clear();
    originalBoundsByID_.clear();
    pageIsLoading_ = false;
    changed();
}

void HistoryListModel::setSearch(std::string text) {
    // Setting the same text again is ignored, so paging is not reset.
    if (text == search_) {
        return;
    }
    search_ = std::move(text);
    pageOffset_ = 0;
    restartPageTask();
    changed();
}

void HistoryListModel::showNewer() {
    if (!newerEnabled()) {
        return;
    }
    // Offset 30 gives max(−20, 0) = 0; offset 100 gives 50.
    pageOffset_ = std::max<std::int64_t>(pageOffset_ - kPageSize, 0);
    restartPageTask();
    changed();
}

void HistoryListModel::showOlder() {
    if (!olderEnabled()) {
        return;
    }
    pageOffset_ += kPageSize;
    restartPageTask();
    changed();
}

void HistoryListModel::changed() {
    if (onChange_) {
        onChange_();
    }
}

void HistoryListModel::restartPageTask() {
    // A hidden list loads nothing; `appear` restarts the task.
    if (!visible_) {
        return;
    }
    const std::string id = pageTaskID();
    // The same id means the running task already loads this page.
    if (id == runningTaskID_) {
        return;
    }
    runningTaskID_ = id;
    pageTask_.cancel();
    // The run number advances before the lease check, so even when no task starts, every older run
    // becomes stale.
    const std::uint64_t run = ++pageRun_;
    const auto lease = store_.currentWriteLease();
    // Without a lease the entries are cleared and no task starts.
    if (!lease) {
        pageEntries_.clear();
        return;
    }
    // Resetting `pageFailed_` removes the failure text of a previous run.
    pageIsLoading_ = true;
    pageFailed_ = false;
    pageTask_ = store_.scope().spawn(main_, runPage(life_, run, *lease, search_, pageOffset_));
}

concurrency::Task<void> HistoryListModel::runPage(std::weak_ptr<int> life, std::uint64_t run, HistoryWriteLease lease,
                                                  std::string search, std::int64_t offset) {
    // Only the newest run writes the list's state: a cancelled one ends quietly.
    const auto current = [&] { return !life.expired() && run == pageRun_; };
    try {
        // Only searches wait `kSearchWait`. Each keystroke restarts the task and cancels the
        // sleeping run, so quick typing loads just the last text.
        if (!search.empty()) {
            co_await concurrency::sleepFor(kSearchWait);
        }
        const HistoryPage page = co_await store_.loadPage(search, offset, lease);
        concurrency::throwIfCancelled();
        if (!current()) {
            co_return;
        }
        // An empty page past the first, for example offset 50 after entries were deleted, returns
        // to offset 0. The new id differs in its offset, so the restart is not skipped.
        if (page.rows.empty() && offset > 0) {
            pageIsLoading_ = false;
            pageOffset_ = 0;
            restartPageTask();
            changed();
            co_return;
        }
        // The list is emptied and redrawn before the entries load, while `pageIsLoading_` stays
        // true.
        pageEntries_.clear();
        changed();
        std::vector<DictationHistoryEntry> entries;
        for (const auto& row : page.rows) {
            concurrency::throwIfCancelled();
            try {
                // Each row is loaded separately. Staleness is checked after every await, so a
                // superseded run stops mid-page.
                entries.push_back(co_await store_.loadEntry(row.id(), lease));
            } catch (const concurrency::CancellationError&) {
                throw;
            } catch (...) {
                // An entry that cannot be read is left out; the page shows the others.
            }
            if (!current()) {
                co_return;
            }
        }
        concurrency::throwIfCancelled();
        if (!current()) {
            co_return;
        }
        // If the lease changed while loading, the loaded entries are discarded and the list stays
        // empty.
        if (store_.currentWriteLease() != std::optional<HistoryWriteLease>(lease)) {
            pageIsLoading_ = false;
            changed();
            co_return;
        }
        pageEntries_ = std::move(entries);
        hasNextPage_ = page.hasMore;
        // The original maps are reset because they described the rows of the previous page.
        originalVisibilityByID_.clear();
        originalBoundsByID_.clear();
        pageIsLoading_ = false;
        changed();
    } catch (const concurrency::CancellationError&) {
        // A cancelled but still current run only clears the loading state and reports no failure.
        if (current()) {
            pageIsLoading_ = false;
            changed();
        }
    } catch (...) {
        if (current()) {
            // An error thrown while cancellation is pending is not reported as a failure.
            if (!concurrency::isCancelled()) {
                pageFailed_ = true;
            }
            pageIsLoading_ = false;
            changed();
        }
    }
}

std::vector<HistoryDayGroup> HistoryListModel::groups() const {
    std::vector<HistoryDayGroup> groups;
    // `now` is read once, so every label is computed against the same moment.
    const ReferenceDate now = inputs_.now();
    for (const auto& entry : pageEntries_) {
        const double day = inputs_.calendar.startOfDay(entry.createdAt);
        // Only the last group is compared, so an entry joins a group only when it directly follows
        // an entry of the same day in page order.
        if (!groups.empty() && groups.back().day == day) {
            groups.back().entries.push_back(entry);
            continue;
        }
        // An entry with an unknown date still groups by the start of day of its stored
        // `createdAt`.
        std::string label = entry.createdAtIsKnown == false ? std::string("Дата неизвестна")
                                                            : inputs_.calendar.dayLabel(entry.createdAt, now);
        groups.push_back({day, std::move(label), {entry}});
    }
    return groups;
}

std::vector<HistoryListNotice> HistoryListModel::notices() const {
    using Kind = HistoryListNotice::Kind;
    const auto& published = store_.published();
    std::vector<HistoryListNotice> notices;
    // Notices keep this fixed order, and several may show at once.
    if (auto text = historyWritePauseNoticeText(published.writeAvailability.get())) {
        notices.push_back({Kind::writePause, std::move(*text), ""});
    }
    if (published.archiveAccountingIncomplete.get()) {
        notices.push_back({Kind::archiveAccounting,
                           "История ожидает загрузки индекса. Освободите место и повторите загрузку.",
                           "Повторить загрузку"});
    }
    if (published.storagePolicyIssue.get()) {
        notices.push_back({Kind::storagePolicyIssue,
                           "Часть архива не удалось прочитать. Доступные записи сохранены, автоматическая очистка "
                           "приостановлена.",
                           ""});
    }
    if (published.policyOperationFailed.get()) {
        notices.push_back({Kind::policyOperationFailed,
                           "Изменение хранения не завершено. Новые сохранения приостановлены.", "Повторить операцию"});
    }
    if (published.storageChoiceRequired.get()) {
        notices.push_back(
            {Kind::storageChoice, "Выберите срок хранения. До подтверждения Tavrin сохраняет существующий архив.", ""});
    }
    if (!published.storagePolicyV2.get().enabled) {
        notices.push_back({Kind::disabled, "История не сохраняется", ""});
    }
    return notices;
}

void HistoryListModel::runNoticeAction(HistoryListNotice::Kind kind) {
    // Only these two kinds have buttons; any other kind does nothing.
    if (kind == HistoryListNotice::Kind::archiveAccounting) {
        store_.retryArchiveAccounting();
    } else if (kind == HistoryListNotice::Kind::policyOperationFailed) {
        store_.purgeInMemoryArchive();
    }
}

std::vector<HistoryUnsavedRow> HistoryListModel::unsavedRows() const {
    std::vector<HistoryUnsavedRow> rows;
    for (const auto& summary : store_.published().volatileReadyResults.get()) {
        // Each row reads as date, " · ", character count with "симв.", " · ", then the saving
        // state.
        rows.push_back({summary.id, inputs_.calendar.abbreviatedDateTimeText(summary.createdAt) + " · " +
                                        std::to_string(summary.characterCount) + " симв. · " +
                                        (summary.isSaving ? "Сохраняется…" : "Ожидает сохранения")});
    }
    return rows;
}

bool HistoryListModel::showsRetrySaves() const {
    const auto& results = store_.published().volatileReadyResults.get();
    // The retry button shows when at least one held result is not saving.
    return std::ranges::any_of(results, [](const auto& summary) { return !summary.isSaving; });
}

std::string HistoryListModel::storageSummaryText() const {
    const auto& published = store_.published();
    return historyStorageSummaryText(published.storageSummary.get(), published.retentionPolicy.get(),
                                     published.storageLimit.get());
}

bool HistoryListModel::showsEmptyState() const {
    return pageEntries_.empty() && store_.published().volatileReadyResults.get().empty();
}

std::string HistoryListModel::emptyStateTitle() const {
    const auto& published = store_.published();
    // The checks run in order, so an unmounted store wins over a disabled policy, which wins over
    // an empty archive.
    if (!store_.isMounted()) {
        return "Войдите, чтобы открыть историю";
    }
    if (!published.storagePolicyV2.get().enabled) {
        return "История отключена";
    }
    if (published.storageSummary.get().entryCount == 0) {
        return "Диктовки появятся здесь";
    }
    return "Ничего не найдено";
}

std::optional<std::string> HistoryListModel::emptyStateHint() const {
    // The hint follows the exact title text, so changing that title must change this comparison
    // too.
    if (emptyStateTitle() != "Диктовки появятся здесь") {
        return std::nullopt;
    }
    // A missing `isHoldToTalk` gives the press wording.
    const bool hold = inputs_.isHoldToTalk && inputs_.isHoldToTalk();
    return hold ? "Зажми горячую клавишу, чтобы начать." : "Нажми горячую клавишу, чтобы начать.";
}

void HistoryListModel::revealOriginal(const platform::Uuid& id) {
    std::erase_if(revealTasks_, [](const auto& task) { return task.isDone(); });
    revealTasks_.push_back(store_.scope().spawn(main_, runReveal(life_, id)));
}

concurrency::Task<void> HistoryListModel::runReveal(std::weak_ptr<int> life, platform::Uuid id) {
    try {
        // A cancellation during the delay ends quietly.
        co_await concurrency::sleepFor(kRevealDelay);
    } catch (const concurrency::CancellationError&) {
        co_return;
    }
    if (life.expired()) {
        co_return;
    }
    const auto found = originalBoundsByID_.find(id);
    // No scroll happens when the block has no recorded bounds or its top lies below the viewport,
    // for example y 640 with height 600.
    if (found == originalBoundsByID_.end() || found->second.y > viewportHeight_) {
        co_return;
    }
    if (scrollTo_) {
        // The scroll id is "history-original-" followed by the upper-case id, which must match the
        // id the view assigns.
        scrollTo_("history-original-" + id.upperString());
    }
}

} // namespace orvane
