/*
 * Maps the transcription manager's state kind, and in the error case its last issue, to the status
 * line's title, detail, tone and attention flag.
 */
#include "orvane/hud/DictationConfigurationStatus.h"

namespace orvane {

DictationConfigurationStatus DictationConfigurationStatus::current(const TranscriptionManager::State& state,
                                                                   const std::optional<TranscriptionIssue>& lastIssue) {
    using Kind = TranscriptionManager::StateKind;
    switch (state.kind) {
    // Loading and warming share one active line.
    case Kind::loading:
    case Kind::warming:
        return {"Проверка конфигурации OpenAI", "Проверяем клиент облачного распознавания.", DictationShellTone::active,
                false};
    case Kind::notLoaded:
        return {"Конфигурация OpenAI ещё не загружена",
                "Откройте настройки, чтобы перезагрузить конфигурацию облачного распознавания.",
                DictationShellTone::neutral, false};
    case Kind::ready:
        return {"Распознавание готово (через backend)", "Аудио передаётся через backend-сервер Tavrin.",
                DictationShellTone::ready, false};
    case Kind::error:
        // A recorded issue supplies its own title and message. A missing API key gets the warning
        // tone, any other issue the error tone, and both need attention.
        if (lastIssue) {
            const DictationShellTone tone = lastIssue->kind == TranscriptionIssueKind::missingAPIKey
                                                ? DictationShellTone::warning
                                                : DictationShellTone::error;
            return {lastIssue->title, lastIssue->message, tone, true};
        }
        // Without an issue, the state's own message becomes the detail.
        return {"Конфигурация OpenAI требует внимания", state.message, DictationShellTone::error, true};
    }
    // Reached only for a kind outside the cases above; such a kind gets the not-loaded line.
    return {"Конфигурация OpenAI ещё не загружена",
            "Откройте настройки, чтобы перезагрузить конфигурацию облачного распознавания.",
            DictationShellTone::neutral, false};
}

// Reads the current value of both observables at call time.
DictationConfigurationStatus DictationConfigurationStatus::current(const TranscriptionManager& manager) {
    return current(manager.state().get(), manager.lastIssue().get());
}

} // namespace orvane
