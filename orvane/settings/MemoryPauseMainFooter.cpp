/*
 * Computes the memory-pause notice and its link. The constructor subscribes evaluate to each
 * listed session and history field, then evaluates once, so the presentation is correct before any
 * change arrives. evaluate turns the admission flag and the session's pause summary into an
 * optional presentation, and publishes it only when it differs.
 */
#include "orvane/settings/MemoryPauseMainFooter.h"

#include "orvane/history/DictationHistoryStore.h"

namespace orvane {

std::string_view MemoryPauseMainFooter::message(MemoryPauseMainPresentation presentation) {
    switch (presentation) {
    case MemoryPauseMainPresentation::waiting:
        return "Tavrin продолжит после восстановления памяти.";
    case MemoryPauseMainPresentation::visibleReadyResult:
        return "Несохранённый текст доступен в Истории.";
    case MemoryPauseMainPresentation::foreignAccount:
        return "Данные другого аккаунта. Не закрывайте Tavrin.";
    case MemoryPauseMainPresentation::accountUnavailable:
        return "Аккаунт ещё проверяется. Откройте Аккаунт.";
    case MemoryPauseMainPresentation::protectedContent:
        return "Диктовка не завершена. Не закрывайте Tavrin.";
    }
    return {};
}

// Only the visible-ready-result presentation points to History; every other presentation,
// including those about accounts or an unfinished dictation, points to Account.
MemoryPauseMainFooter::Link MemoryPauseMainFooter::link(MemoryPauseMainPresentation presentation) {
    return presentation == MemoryPauseMainPresentation::visibleReadyResult ? Link::history : Link::account;
}

std::string_view MemoryPauseMainFooter::linkTitle(MemoryPauseMainPresentation presentation) {
    return link(presentation) == Link::history ? "История" : "Аккаунт";
}

MemoryPauseMainFooter::MemoryPauseMainFooter(const SessionSettingsRole& session, std::function<void()> openHistory,
                                             std::function<void()> openAccount)
    : session_(session), openHistory_(std::move(openHistory)), openAccount_(std::move(openAccount)) {
    // The session's facts behind the notice are not all published; these are the changes that move them (admission,
    // the dictation's state and phase, held transcripts and late copies, the recovery namespace) and, on the history
    // side, its ready results, its revision and its writability (mount and unmount).
    auto reevaluate = [this](const auto&) { evaluate(); };
    // Every listener ignores the new value and reruns evaluate, which reads the session's current
    // state by itself.
    const auto& published = session_.published();
    subscriptions_.push_back(published.memoryAdmissionOpen.onDidChange(reevaluate));
    subscriptions_.push_back(published.state.onDidChange(reevaluate));
    subscriptions_.push_back(published.progressPhase.onDidChange(reevaluate));
    subscriptions_.push_back(published.lastRecoverableTranscript.onDidChange(reevaluate));
    subscriptions_.push_back(published.lateCloudCopyTargets.onDidChange(reevaluate));
    subscriptions_.push_back(published.recoveryAccountNamespaceDirectoryName.onDidChange(reevaluate));
    const auto& history = session_.historyPublished();
    subscriptions_.push_back(history.volatileReadyResults.onDidChange(reevaluate));
    subscriptions_.push_back(history.historyRevision.onDidChange(reevaluate));
    subscriptions_.push_back(history.writeAvailability.onDidChange(reevaluate));
    evaluate();
}

void MemoryPauseMainFooter::evaluate() {
    std::optional<MemoryPauseMainPresentation> next;
    // Closed admission is the only case that has a presentation; open admission yields none, which
    // hides the footer.
    if (!session_.published().memoryAdmissionOpen.get())
        next = memoryPausePresentation(session_.memoryPauseSummary());
    // Equal values are not republished, so the many triggers cause no redundant notifications.
    if (next != presentation_.get())
        presentation_.set(next);
}

void MemoryPauseMainFooter::activateLink() const {
    const auto& current = presentation_.get();
    if (!current)
        return;
    // The chosen callback is copied before it is called, so it stays alive even if the call
    // replaces or destroys this footer; an empty callback is skipped.
    auto open = link(*current) == Link::history ? openHistory_ : openAccount_;
    if (open)
        open();
}

} // namespace orvane
