/*
 * Runs the status menu's two destructive commands, clearing the current account's local history
 * and deleting its cloud data, as coroutines driven by modal alerts. Each command first captures
 * the account: a credential identity plus either the mounted history lease or the user-data
 * endpoint. It then asks for confirmation and re-verifies that capture both before and after
 * putting the feedback queue into deletion mode. An account change during any await therefore ends
 * the command as a failure instead of touching another account's data. Cancellation propagates;
 * any other failure is logged by name and reported with an alert.
 */
#include "orvane/shell/status/StatusMenuDataDeletion.h"

#include "concurrency/Error.h"
#include "orvane/history/HistoryAccountNamespace.h"
#include "orvane/history/HistoryDeletionError.h"
#include "orvane/session/roles/SessionHistoryClearingRole.h"
#include "orvane/shell/status/StatusMenuDeletionRoles.h"
#include "platform/Alerts.h"
#include "shared/AppChannelNamespace.h"

#include <exception>
#include <utility>

namespace orvane {

namespace {

// Each alert is a function-local static built on first use, so the reference handed to runModal
// stays valid for the program's life.
const platform::AlertRequest& accountNotVerifiedAlert() {
    static const platform::AlertRequest alert{.messageText = "Не удалось проверить текущий аккаунт",
                                              .informativeText =
                                                  "Локальные данные не удалены. Войдите снова и повторите попытку.",
                                              .buttons = {"OK"}};
    return alert;
}

const platform::AlertRequest& historyConfirmationAlert() {
    static const platform::AlertRequest alert{
        .style = platform::AlertStyle::warning,
        .messageText = "Очистить локальную историю?",
        .informativeText = "Будут безвозвратно удалены локальные тексты, аудио и ожидающие отправки сообщения текущего "
                           "аккаунта. Данные других аккаунтов и облачные данные не изменятся.",
        .buttons = {"Очистить историю", "Отмена"}};
    return alert;
}

const platform::AlertRequest& historyClearedAlert() {
    static const platform::AlertRequest alert{
        .messageText = "Локальная история очищена",
        .informativeText = "Локальные тексты, аудио и ожидающие отправки сообщения этого аккаунта удалены.",
        .buttons = {"OK"}};
    return alert;
}

const platform::AlertRequest& historyPartlyClearedAlert() {
    static const platform::AlertRequest alert{
        .messageText = "История очищена не полностью",
        .informativeText =
            "История очищена, но отдельные сохранённые записи остались на компьютере. Проверьте их в Аккаунте.",
        .buttons = {"OK"}};
    return alert;
}

const platform::AlertRequest& historyBusyAlert() {
    static const platform::AlertRequest alert{
        .messageText = "Не удалось очистить локальную историю",
        .informativeText = "Дождитесь завершения текущей операции и повторите очистку. Данные не удалены.",
        .buttons = {"OK"}};
    return alert;
}

const platform::AlertRequest& historyFailedAlert() {
    static const platform::AlertRequest alert{
        .messageText = "Не удалось очистить локальную историю",
        .informativeText = "Удаление могло выполниться частично: активный аккаунт изменился или локальный файл нельзя "
                           "было безопасно удалить. Войдите снова и повторите попытку.",
        .buttons = {"OK"}};
    return alert;
}

const platform::AlertRequest& cloudConfirmationAlert() {
    static const platform::AlertRequest alert{
        .style = platform::AlertStyle::critical,
        .messageText = "Удалить сохранённые облачные данные?",
        .informativeText =
            "Будут безвозвратно удалены сохранённые в Supabase тексты, сообщения об ошибках, приложенное "
            "к ним аудио и ожидающие отправки сообщения этого аккаунта. Локальная история, сам аккаунт "
            "и ограниченные технические журналы не удаляются.",
        .buttons = {"Удалить данные", "Отмена"}};
    return alert;
}

const platform::AlertRequest& cloudDeletedAlert() {
    static const platform::AlertRequest alert{
        .messageText = "Облачные данные удалены",
        .informativeText = "Сохранённые тексты, сообщения об ошибках и приложенное аудио удалены.",
        .buttons = {"OK"}};
    return alert;
}

const platform::AlertRequest& cloudFailedAlert() {
    static const platform::AlertRequest alert{
        .messageText = "Не удалось удалить облачные данные",
        .informativeText =
            "Удаление могло выполниться частично. Проверьте подключение и повторите операцию — это безопасно.",
        .buttons = {"OK"}};
    return alert;
}

// The alert that reports a failed clear: the partly-cleared and busy cases have their own, every other failure
// (a changed account, a refused feedback queue, a file that could not be removed) the general one.
const platform::AlertRequest& historyFailureAlert(const std::exception_ptr& failure) {
    // Rethrowing is how the failure is classified. A HistoryDeletionError with any code other than
    // the two matched leaves the try without returning and gets the general alert, as any other
    // exception does.
    try {
        std::rethrow_exception(failure);
    } catch (const HistoryDeletionError& error) {
        if (error.code() == HistoryDeletionError::Code::recoveryCleanupIncomplete)
            return historyPartlyClearedAlert();
        if (error.code() == HistoryDeletionError::Code::activeDictationOwner)
            return historyBusyAlert();
    } catch (...) {
    }
    return historyFailedAlert();
}

// Gives the public log field its value: the HistoryDeletionError code's name, or "other" for any
// other exception.
std::string statusMenuFailureName(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const HistoryDeletionError& error) {
        return std::string(historyDeletionErrorCodeName(error.code()));
    } catch (...) {
        return "other";
    }
}

// Ends the deletion mode exactly once: explicitly where the order of the end and an alert matters, otherwise
// when the run leaves the scope, also by an error or a cancellation.
class StatusMenuDeletionModeScope {
public:
    // A null queue, meaning no feedback client, makes end a no-op.
    explicit StatusMenuDeletionModeScope(StatusMenuDataDeletionRole* queue) : queue_(queue) {}
    ~StatusMenuDeletionModeScope() { end(); }
    StatusMenuDeletionModeScope(const StatusMenuDeletionModeScope&) = delete;
    StatusMenuDeletionModeScope& operator=(const StatusMenuDeletionModeScope&) = delete;
    void end() {
        // The pointer is cleared before endDeletion is called, so the destructor after an explicit
        // end() does nothing more.
        if (auto* queue = std::exchange(queue_, nullptr))
            queue->endDeletion();
    }

private:
    StatusMenuDataDeletionRole* queue_;
};

} // namespace

StatusMenuDataDeletion::StatusMenuDataDeletion(Dependencies dependencies) : deps_(std::move(dependencies)) {}

// Only the first button, the destructive one listed first in both confirmation alerts, confirms;
// any other return counts as a cancel.
bool StatusMenuDataDeletion::confirmed(int answer) const {
    return answer == platform::kAlertFirstButtonReturn;
}

// No resolved session means not the same account; otherwise the captured identity is checked
// against the fresh token.
concurrency::Task<bool> StatusMenuDataDeletion::isSameAccount(CapturedCredentialIdentity identity) {
    const auto token = co_await deps_.account.resolveSession();
    const bool current = token && deps_.account.isCredentialIdentityCurrent(identity, *token);
    co_return current;
}

// ---- Clearing the local history.

concurrency::Task<std::optional<StatusMenuDataDeletion::CapturedAccount>>
StatusMenuDataDeletion::captureHistoryAccount() {
    // The generation is read before awaiting the session, so the identity is tied to the
    // credentials current when the command began.
    const std::uint64_t generation = deps_.account.credentialGeneration();
    const auto token = co_await deps_.account.resolveSession();
    const auto identity = token ? deps_.account.captureCredentialIdentity(*token, generation) : std::nullopt;
    if (!identity) {
        deps_.logger.notice("status_menu_history_clear_unverified",
                            {{"reason", "identity", platform::Privacy::publicValue}});
        co_return std::nullopt;
    }
    // A build whose bundle identifier no channel claims cannot name the account's history folder: nothing of it can
    // be shown to belong to this account, so nothing is offered for deletion.
    const AppChannelNamespace::Contract* contract = AppChannelNamespace::contract(deps_.bundleIdentifier);
    if (!contract) {
        deps_.logger.notice("status_menu_history_clear_unverified",
                            {{"reason", "unknown_bundle", platform::Privacy::publicValue}});
        co_return std::nullopt;
    }
    // The expected folder is derived from the principal's identifier and the channel. The mounted
    // lease must name that same directory, or nothing is offered.
    const auto expected =
        HistoryAccountNamespace::fromSubject(identity->principal.identifier, contract->channel, deps_.crypto);
    const auto lease = deps_.currentWriteLease();
    // No lease logs "not_mounted"; a lease with an underivable or different directory logs
    // "other_account_mounted".
    if (!expected || !lease || lease->namespaceDirectoryName != expected->directoryName()) {
        deps_.logger.notice(
            "status_menu_history_clear_unverified",
            {{"reason", lease ? "other_account_mounted" : "not_mounted", platform::Privacy::publicValue}});
        co_return std::nullopt;
    }
    co_return CapturedAccount{*identity, *lease};
}

concurrency::Task<bool> StatusMenuDataDeletion::isSameHistoryAccount(CapturedAccount captured) {
    const bool sameAccount = co_await isSameAccount(captured.identity);
    // The same folder is not enough: a remount (a new generation) may hold another sign-in's state.
    const std::optional<HistoryWriteLease> lease = deps_.currentWriteLease();
    // The whole lease is compared, not just its directory, so a remount of the same folder fails
    // the check.
    const bool sameMount = sameAccount && lease && *lease == captured.lease;
    co_return sameMount;
}

concurrency::Task<void> StatusMenuDataDeletion::runHistoryClear(CapturedAccount captured) {
    // First check: the account may have changed while the user sat at the confirmation alert.
    const bool stillConfirmed = co_await isSameHistoryAccount(captured);
    if (!stillConfirmed)
        throw HistoryDeletionError(HistoryDeletionError::Code::staleAccountLease);
    // The scope exists before begin is awaited, so a throw or cancellation during begin or the
    // clear still ends the mode.
    StatusMenuDeletionModeScope mode(deps_.feedback);
    if (deps_.feedback)
        co_await deps_.feedback->beginLocalHistoryDeletion(captured.identity.principal);
    // Second check: begin awaits, so the account could have changed during the pause. Only after
    // this does the clear run with the captured lease.
    const bool stillPaused = co_await isSameHistoryAccount(captured);
    if (!stillPaused)
        throw HistoryDeletionError(HistoryDeletionError::Code::staleAccountLease);
    co_await deps_.session.clearHistory(captured.lease);
}

concurrency::Task<void> StatusMenuDataDeletion::clearLocalHistory() {
    const auto captured = co_await captureHistoryAccount();
    if (!captured) {
        deps_.alerts.runModal(accountNotVerifiedAlert());
        co_return;
    }
    if (!confirmed(deps_.alerts.runModal(historyConfirmationAlert())))
        co_return;
    // Cancellation is rethrown, so a cancelled task shows no alert. Every other error is kept as
    // an exception_ptr and classified after the try.
    std::exception_ptr failure;
    try {
        co_await runHistoryClear(*captured);
    } catch (const concurrency::CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Success is logged and reported with its own alert.
    if (!failure) {
        deps_.logger.notice("status_menu_history_cleared", {});
        deps_.alerts.runModal(historyClearedAlert());
        co_return;
    }
    deps_.logger.notice("status_menu_history_clear_failed",
                        {{"error", statusMenuFailureName(failure), platform::Privacy::publicValue}});
    deps_.alerts.runModal(historyFailureAlert(failure));
}

// ---- Deleting the cloud data.

concurrency::Task<std::optional<StatusMenuDataDeletion::CapturedEndpoint>> StatusMenuDataDeletion::captureEndpoint() {
    // Without a feedback client nothing can perform the deletion. runCloudDeletion dereferences
    // the client, relying on this check.
    if (!deps_.feedback) {
        deps_.logger.notice("status_menu_cloud_deletion_unavailable",
                            {{"reason", "no_client", platform::Privacy::publicValue}});
        co_return std::nullopt;
    }
    const std::uint64_t generation = deps_.account.credentialGeneration();
    const auto token = co_await deps_.account.resolveSession();
    const auto identity = token ? deps_.account.captureCredentialIdentity(*token, generation) : std::nullopt;
    if (!identity) {
        deps_.logger.notice("status_menu_cloud_deletion_unavailable",
                            {{"reason", "identity", platform::Privacy::publicValue}});
        co_return std::nullopt;
    }
    // The endpoint must belong to the captured principal and carry the same credential
    // fingerprint; otherwise the log reason tells a missing endpoint from one for another account.
    auto endpoint = co_await deps_.userDataEndpoint();
    if (!endpoint || endpoint->principal != identity->principal ||
        endpoint->credentialFingerprint != identity->credentialFingerprint) {
        deps_.logger.notice(
            "status_menu_cloud_deletion_unavailable",
            {{"reason", endpoint ? "endpoint_account" : "no_endpoint", platform::Privacy::publicValue}});
        co_return std::nullopt;
    }
    co_return CapturedEndpoint{*identity, std::move(*endpoint)};
}

// The recheck also requires the captured URL and returns the freshly fetched endpoint, whose token
// is what gets sent.
concurrency::Task<std::optional<PrincipalEndpoint>> StatusMenuDataDeletion::recheckEndpoint(CapturedEndpoint captured) {
    const bool sameAccount = co_await isSameAccount(captured.identity);
    if (!sameAccount)
        co_return std::nullopt;
    auto endpoint = co_await deps_.userDataEndpoint();
    if (!endpoint || endpoint->url != captured.endpoint.url || endpoint->principal != captured.identity.principal ||
        endpoint->credentialFingerprint != captured.identity.credentialFingerprint)
        co_return std::nullopt;
    co_return endpoint;
}

concurrency::Task<bool> StatusMenuDataDeletion::runCloudDeletion(CapturedEndpoint captured) {
    // This reference is non-null because captureEndpoint returned a value only when feedback was
    // set.
    StatusMenuDataDeletionRole& feedback = *deps_.feedback;
    const auto confirmedEndpoint = co_await recheckEndpoint(captured);
    if (!confirmedEndpoint)
        co_return false;
    // The mode starts only after the first recheck passes, so an early account change returns
    // false without pausing the queue.
    StatusMenuDeletionModeScope mode(&feedback);
    co_await feedback.beginCloudDataDeletion(captured.identity.principal);
    // The recheck after pausing supplies the URL and token for deleteUserData, rather than the
    // ones captured before confirmation.
    const auto endpoint = co_await recheckEndpoint(captured);
    if (!endpoint)
        co_return false;
    co_await feedback.deleteUserData(endpoint->url, endpoint->token);
    deps_.logger.notice("status_menu_cloud_data_deleted", {});
    // The queue stays paused until the user has seen the result.
    deps_.alerts.runModal(cloudDeletedAlert());
    // The mode ends only after the user dismissed the success alert; on a throw the scope's
    // destructor ends it instead.
    mode.end();
    co_return true;
}

concurrency::Task<void> StatusMenuDataDeletion::deleteCloudData() {
    const auto captured = co_await captureEndpoint();
    if (!captured) {
        // A capture that fails shows the failure alert straight away, without asking for
        // confirmation.
        deps_.alerts.runModal(cloudFailedAlert());
        co_return;
    }
    if (!confirmed(deps_.alerts.runModal(cloudConfirmationAlert())))
        co_return;
    // The default reason covers a false return, meaning a recheck found another account or
    // endpoint. Any exception other than cancellation logs "refused" instead.
    std::string failure = "account_changed";
    try {
        const bool deleted = co_await runCloudDeletion(*captured);
        if (deleted)
            co_return;
    } catch (const concurrency::CancellationError&) {
        throw;
    } catch (...) {
        failure = "refused";
    }
    deps_.logger.notice("status_menu_cloud_deletion_failed", {{"reason", failure, platform::Privacy::publicValue}});
    deps_.alerts.runModal(cloudFailedAlert());
}

} // namespace orvane
