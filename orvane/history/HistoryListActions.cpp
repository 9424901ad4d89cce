/*
 * Carries out the user's actions from the history list on the main executor: deleting one entry,
 * clearing all history, revealing the folder, and copying, exporting or re-saving results held
 * only in memory. Deletion and clear-all run as coroutines spawned in the store's scope. Each
 * holds a weak pointer to `life_`, so a run that resumes after this object is gone returns without
 * touching it. The store's write lease is read before every modal alert or await and compared
 * again afterwards, and a changed lease refuses the action. Every failure ends in a modal warning
 * built by the static alert builders.
 */
#include "orvane/history/HistoryListActions.h"

#include "concurrency/Error.h"
#include "concurrency/ServiceScope.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryAccountNamespace.h"
#include "orvane/history/HistoryDeletionError.h"
#include "orvane/history/HistoryListTexts.h"
#include "platform/Alerts.h"

namespace orvane {

HistoryListActions::HistoryListActions(concurrency::Executor& main, DictationHistoryStore& store, Ports ports)
    : main_(main), store_(store), ports_(std::move(ports)) {}

// Cancelling here stops the clear task and every recorded deletion. A run already past its last
// wait still finds `life_` expired once this object is destroyed.
HistoryListActions::~HistoryListActions() {
    clearTask_.cancel();
    for (const auto& task : deletions_) {
        task.cancel();
    }
}

// The empty second title is the divider, so the menu has two titles, or three when account actions
// are allowed.
std::vector<std::string> HistoryListActions::menuTitles(bool allowsAccountActions) {
    std::vector<std::string> titles{"Показать в файловом менеджере", ""};
    if (allowsAccountActions) {
        titles.emplace_back("Очистить всю историю…");
    }
    return titles;
}

void HistoryListActions::showInFinder() {
    // Does nothing when the store has no directory or no reveal port is set.
    if (const auto& directory = store_.directory(); directory && ports_.revealFolder) {
        ports_.revealFolder(*directory);
    }
}

std::string HistoryListActions::exportFileName(const platform::Uuid& id) {
    // The id goes in upper case, so the same entry always proposes the same file name.
    return "Tavrin-диктовка-" + id.upperString() + ".txt";
}

// The error is rethrown only to sort it by type. `recoveryCleanupIncomplete` replaces both title
// and text, and `activeDictationOwner` replaces only the text. Any other code, a null pointer or a
// foreign exception keeps the generic pair. The empty `catch (...)` keeps building the alert from
// throwing.
platform::AlertRequest HistoryListActions::deletionFailureAlert(std::exception_ptr error) {
    std::string message = "Не удалось удалить локальные данные";
    std::string text = "Удаление могло выполниться частично. История оставлена видимой — повторите операцию или "
                       "проверьте права доступа к папке приложения.";
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const HistoryDeletionError& deletion) {
        if (deletion.code() == HistoryDeletionError::Code::recoveryCleanupIncomplete) {
            message = "История очищена не полностью";
            text = "История очищена, но отдельные сохранённые записи остались на компьютере. Проверьте их в Аккаунте.";
        } else if (deletion.code() == HistoryDeletionError::Code::activeDictationOwner) {
            text = "Дождитесь завершения текущей операции и повторите очистку. Данные не удалены.";
        }
    } catch (...) {
    }
    return {platform::AlertStyle::warning, std::move(message), std::move(text), {"OK"}};
}

platform::AlertRequest HistoryListActions::actionFailureAlert() {
    return {platform::AlertStyle::warning,
            "Не удалось выполнить действие",
            "Попробуйте ещё раз. Диктовка остаётся в Tavrin, пока приложение открыто.",
            {}};
}

void HistoryListActions::presentDeletionFailure(std::exception_ptr error) {
    ports_.alerts.runModal(deletionFailureAlert(std::move(error)));
}

void HistoryListActions::presentActionFailure() {
    ports_.alerts.runModal(actionFailureAlert());
}

bool HistoryListActions::confirmDelete(const DictationHistoryEntry& entry) {
    // The lease is taken before the modal alert so the answer can be checked against the account
    // that was current when the question was asked.
    const auto lease = store_.currentWriteLease();
    if (!lease) {
        presentDeletionFailure();
        return false;
    }
    const int answer = ports_.alerts.runModal({platform::AlertStyle::warning,
                                               "Удалить диктовку?",
                                               "Будут удалены текст и сохранённое аудио. Это действие нельзя отменить.",
                                               {"Удалить", "Отмена"}});
    // Any answer other than the first button, "Удалить", counts as cancel.
    if (answer != platform::kAlertFirstButtonReturn) {
        return false;
    }
    // The alert ran modally, so the account may have changed meanwhile. A different or missing
    // lease refuses the deletion with `staleAccountLease`, which the alert shows with the generic
    // text.
    if (store_.currentWriteLease() != lease) {
        presentDeletionFailure(
            std::make_exception_ptr(HistoryDeletionError(HistoryDeletionError::Code::staleAccountLease)));
        return false;
    }
    // Finished deletions are pruned before appending, so `deletions_` does not grow with completed
    // tasks.
    std::erase_if(deletions_, [](const auto& task) { return task.isDone(); });
    deletions_.push_back(store_.scope().spawn(main_, deleteEntry(life_, entry, *lease)));
    return true;
}

concurrency::Task<void> HistoryListActions::deleteEntry(std::weak_ptr<int> life, DictationHistoryEntry entry,
                                                        HistoryWriteLease lease) {
    // The failure is only flagged inside the handler and shown after the `life` check, so no alert
    // appears once this object is gone.
    bool failed = false;
    try {
        co_await store_.deleteEntry(std::move(entry), lease);
    } catch (const concurrency::CancellationError&) {
        co_return;
    } catch (...) {
        // A single deletion shows the generic text whatever went wrong.
        failed = true;
    }
    if (life.expired()) {
        co_return;
    }
    if (failed) {
        presentDeletionFailure();
    } else if (store_.currentWriteLease() == std::optional<HistoryWriteLease>(lease) && onDeleted_) {
        onDeleted_();
    }
}

concurrency::TaskHandle<void>
HistoryListActions::confirmClearAll(std::function<concurrency::Task<void>(HistoryWriteLease)> onClear) {
    // The handle is both stored, for the destructor to cancel, and returned, so the caller can
    // await or cancel the dialogue.
    clearTask_ = store_.scope().spawn(main_, clearAll(life_, std::move(onClear)));
    return clearTask_;
}

concurrency::Task<void>
HistoryListActions::clearAll(std::weak_ptr<int> life,
                             std::function<concurrency::Task<void>(HistoryWriteLease)> onClear) {
    // The generation is read before any await, so the capture is tied to the credential seen when
    // clear-all was asked for.
    const std::uint64_t generation = ports_.account.currentCredentialGeneration();
    const auto lease = store_.currentWriteLease();
    if (!lease) {
        presentDeletionFailure();
        co_return;
    }
    const auto capture = co_await ports_.account.captureAccount(generation);
    if (life.expired()) {
        co_return;
    }
    if (!capture) {
        presentDeletionFailure();
        co_return;
    }
    // The namespace derived from the captured principal must match the lease's directory.
    // Otherwise the signed-in account is not the one whose history is mounted, and clearing is
    // refused before any alert is shown.
    const auto name = HistoryAccountNamespace::fromSubject(capture->principalIdentifier, ports_.channel, ports_.crypto);
    if (!name || name->directoryName() != lease->namespaceDirectoryName) {
        presentDeletionFailure();
        co_return;
    }
    // The counts in the alert are those published when it is shown.
    const auto summary = store_.published().storageSummary.get();
    const int answer = ports_.alerts.runModal(
        {platform::AlertStyle::warning,
         "Очистить всю историю диктовок?",
         "Будут удалены все сохранённые тексты и аудиозаписи (" + historyEntryCountText(summary.entryCount) + ", " +
             historyByteCountText(summary.totalBytes) + "). Это действие нельзя отменить.",
         {"Очистить", "Отмена"}});
    if (answer != platform::kAlertFirstButtonReturn) {
        co_return;
    }
    // This is the second check after the modal alert: the account service must still confirm the
    // capture, and the store's lease must be unchanged.
    const bool stillCurrent = co_await ports_.account.isCaptureCurrent(*capture);
    if (life.expired()) {
        co_return;
    }
    if (!stillCurrent || store_.currentWriteLease() != lease) {
        presentDeletionFailure(
            std::make_exception_ptr(HistoryDeletionError(HistoryDeletionError::Code::staleAccountLease)));
        co_return;
    }
    // The failure is kept as an `exception_ptr` so its `HistoryDeletionError` code can choose the
    // alert text.
    std::exception_ptr failure;
    try {
        // A given `onClear` replaces the store's own clear and receives the same lease.
        if (onClear) {
            co_await onClear(*lease);
        } else {
            co_await store_.clearAllHistory(*lease);
        }
    } catch (const concurrency::CancellationError&) {
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !life.expired()) {
        presentDeletionFailure(failure);
    }
}

void HistoryListActions::copyVolatileResult(const platform::Uuid& id) {
    const auto text = store_.volatileReadyResultTranscript(id);
    // A missing held result, a missing copy port and a failed write all show the same alert.
    if (!text || !ports_.copyTranscript || !ports_.copyTranscript(*text)) {
        presentActionFailure();
    }
}

void HistoryListActions::exportVolatileResult(const platform::Uuid& id) {
    const auto lease = store_.currentWriteLease();
    if (!lease) {
        presentActionFailure();
        return;
    }
    const auto text = store_.volatileReadyResultTranscript(id);
    if (!text) {
        presentActionFailure();
        return;
    }
    // A missing chooser is treated like a cancelled panel: the method returns without an alert.
    const auto file = ports_.chooseSaveFile ? ports_.chooseSaveFile(exportFileName(id)) : std::nullopt;
    if (!file) {
        return;
    }
    // The panel ran modally: the account and the held result may have changed meanwhile.
    if (store_.currentWriteLease() != lease || store_.volatileReadyResultTranscript(id) != text) {
        presentActionFailure();
        return;
    }
    // A missing writer counts as a failed write.
    if (!ports_.writeUserFile || !ports_.writeUserFile(*file, *text)) {
        presentActionFailure();
    }
}

void HistoryListActions::retrySaves() {
    store_.resumeOwnedReadyResultSaves();
}

} // namespace orvane
