/*
 * Turns the session's published state into the HUD's Russian texts and snapshots. errorTexts
 * chooses a title and subtitle by error kind, and for an unavailable transcription it hands off to
 * the issue mapper, which also weighs the authentication experience. manualPasteTexts chooses a
 * pair by reason. snapshotForPhase sets the title, symbol and tone for each phase, reading the
 * session's reason, persistence, error kind and issue only in the manual-paste and error phases.
 * Every switch ends in a fallback pair, so any enum value yields text.
 */
#include "orvane/hud/HUDTexts.h"

#include "orvane/session/rules/DictationSessionPublishedState.h"

namespace orvane::hudtexts {
namespace {

// Without an issue, the texts ask the user to retry in a minute, the same advice the provider case
// gives.
HUDTextPair hudTranscriptionIssueTexts(const std::optional<TranscriptionIssue>& issue,
                                       AppAuthenticationExperience experience) {
    if (!issue) {
        return {"Не удалось распознать", "Повторите через минуту."};
    }
    switch (issue->kind) {
    case TranscriptionIssueKind::missingAPIKey:
    case TranscriptionIssueKind::configuration:
        return {"Нужна настройка", "Откройте Настройки."};
    case TranscriptionIssueKind::network:
        return {"Нет связи", "Проверьте Wi-Fi и повторите."};
    case TranscriptionIssueKind::authentication:
        // Only an issue whose title equals kSignInNeedsAttentionTitle exactly counts as sign-in
        // trouble. Any other authentication issue is read as a rejected API key and points to
        // Settings.
        if (issue->title != kSignInNeedsAttentionTitle) {
            return {"Ключ API отклонён", "Откройте Настройки."};
        }
        // With automatic anonymous sign-in there is nothing for the user to sign into, so the text
        // points to the Account retry instead.
        if (experience == AppAuthenticationExperience::automaticAnonymous) {
            return {"Сессия недоступна", "Аккаунт → Повторить"};
        }
        return {"Нужен вход", "Войдите и повторите."};
    case TranscriptionIssueKind::provider:
        return {"Ошибка сервера", "Повторите через минуту."};
    case TranscriptionIssueKind::invalidResponse:
        return {"Неверный ответ", "Повторите."};
    case TranscriptionIssueKind::emptyAudio:
        return {"Аудио не записано", "Говорите дольше."};
    case TranscriptionIssueKind::unknown:
        return {"Не удалось распознать", "Повторите."};
    }
    // Reached only by a value outside the listed enumerators; it repeats the unknown case's texts.
    return {"Не удалось распознать", "Повторите."};
}

} // namespace

HUDTextPair manualPasteTexts(ManualPasteReason reason) {
    switch (reason) {
    case ManualPasteReason::noFieldSelected:
        return {"Поле ввода не выбрано", "Перед диктовкой нажмите на поле ввода."};
    case ManualPasteReason::accessibilityPermissionMissing:
        return {"Нет доступа", "Разрешите Tavrin Универсальный доступ и повторите."};
    case ManualPasteReason::dispatchedUnverified:
        return {"Вставка не подтверждена", "Проверьте поле; если текста нет, скопируйте его."};
    case ManualPasteReason::replaySecureBlocked:
        return {"Выбрано защищённое поле", "Скопируйте текст и вставьте его вручную."};
    case ManualPasteReason::cancelledUndo:
        return {"Диктовка отменена", "Нажмите «Вернуть», чтобы вставить текст."};
    case ManualPasteReason::silenceSuppressed:
        return {"Похоже, была тишина", "Текст не вставлен; его можно скопировать."};
    case ManualPasteReason::localSaveUnavailable:
        return {"Диктовка не сохранена", "Скопируйте текст; проверьте Историю."};
    }
    // Reached only by a value outside the listed reasons; it repeats the no-field texts.
    return {"Поле ввода не выбрано", "Перед диктовкой нажмите на поле ввода."};
}

HUDTextPair errorTexts(std::optional<DictationErrorKind> kind, const std::optional<TranscriptionIssue>& issue,
                       AppAuthenticationExperience experience) {
    // With no error kind recorded, the pill shows a generic "something went wrong, retry".
    if (!kind) {
        return {"Что-то пошло не так", "Повторите."};
    }
    switch (*kind) {
    case DictationErrorKind::memoryPaused:
        return {"Пауза из-за памяти", "Новые диктовки пока приостановлены."};
    case DictationErrorKind::captureDiskUnavailable:
        return {"Запись не началась", "Проверьте место на диске и повторите."};
    case DictationErrorKind::captureRecoveryFull:
        return {"Записи требуют внимания", "Аккаунт → удалите старую запись."};
    case DictationErrorKind::readyResultStorageUnavailable:
        return {"Диктовка не сохранена", "Откройте Историю или скопируйте текст."};
    case DictationErrorKind::readyResultFromAnotherAccount:
        return {"Диктовка не сохранена", "Войдите в прежний аккаунт."};
    case DictationErrorKind::transcriptionUnavailable:
        // This is the only kind that uses `issue` and `experience`; every other kind ignores them.
        return hudTranscriptionIssueTexts(issue, experience);
    case DictationErrorKind::audioCaptureFailed:
        return {"Не удалось записать", "Проверьте доступ к микрофону."};
    case DictationErrorKind::secureInputRefused:
        return {"Защищённое поле пропущено", "Ничего не записано."};
    }
    // Reached only by a value outside the listed kinds; it repeats the no-kind texts.
    return {"Что-то пошло не так", "Повторите."};
}

DictationHUDSnapshot snapshotForPhase(DictationHUDPhase phase, const DictationSessionPublishedState& session,
                                      AppAuthenticationExperience experience) {
    DictationHUDSnapshot snapshot;
    snapshot.phase = phase;
    switch (phase) {
    // The hidden phase leaves every field except the phase at the snapshot type's defaults.
    case DictationHUDPhase::hidden:
        break;
    case DictationHUDPhase::idle:
        // Idle sets a title only, with no symbol, subtitle or tone change.
        snapshot.title = "Готов";
        break;
    case DictationHUDPhase::recording:
        snapshot.title = "Запись";
        snapshot.symbolName = "waveform.circle.fill";
        snapshot.tone = DictationShellTone::active;
        break;
    case DictationHUDPhase::transcribing:
        snapshot.title = "Распознаю";
        snapshot.symbolName = "text.bubble.fill";
        snapshot.tone = DictationShellTone::active;
        break;
    case DictationHUDPhase::manualPaste: {
        // The reason is read once and used for both the texts and the undo flag, so the two always
        // agree.
        const ManualPasteReason reason = session.manualPasteReason.get();
        HUDTextPair texts = manualPasteTexts(reason);
        snapshot.title = std::move(texts.title);
        snapshot.subtitle = std::move(texts.subtitle);
        snapshot.symbolName = "doc.on.clipboard.fill";
        snapshot.tone = DictationShellTone::warning;
        snapshot.persistent = session.manualPastePersistent.get();
        // Only cancelledUndo, the reason whose subtitle offers «Вернуть», marks the snapshot as an
        // undo action.
        snapshot.isUndoAction = reason == ManualPasteReason::cancelledUndo;
        break;
    }
    case DictationHUDPhase::error: {
        // Both the error kind and the issue are optional; errorTexts handles an absent kind, and
        // the issue mapper handles an absent issue.
        HUDTextPair texts = errorTexts(session.lastErrorKind.get(), session.lastTranscriptionIssue.get(), experience);
        snapshot.title = std::move(texts.title);
        snapshot.subtitle = std::move(texts.subtitle);
        snapshot.symbolName = "exclamationmark.triangle.fill";
        snapshot.tone = DictationShellTone::error;
        break;
    }
    }
    return snapshot;
}

} // namespace orvane::hudtexts
