/*
 * Turns the session's published state, a configuration status and a transcription issue into the
 * menu-bar snapshot. The permission rows are built first, because whether all of them are granted
 * picks both the status line and the guidance text. The status line follows the session state's
 * kind. Active kinds get their own wording, and the rest fall through to a resting line made of
 * ordered checks. The issue reaches the snapshot only in the error state or when the configuration
 * needs attention. The optional texts are trimmed and dropped when blank.
 */
#include "orvane/hud/DictationShellSnapshot.h"

#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "orvane/capture/hotkey/RecordingActivationMode.h"
#include "orvane/foundation/TextChecks.h"
#include "orvane/hud/HUDTexts.h"
#include "orvane/session/rules/DictationSessionPublishedState.h"

#include <algorithm>

namespace orvane {
namespace {

// Shared by the degraded status line and the resting line for missing permissions, so both show
// the same second line.
constexpr const char* kShellMissingPermissionsSubheadline = "Предоставьте недостающие разрешения для работы Tavrin.";

// The four values the status-line functions pick together; build moves them into the snapshot's
// headline, subheadline, menu-bar symbol and tone.
struct ShellStatusLine {
    std::string headline;
    std::string subheadline;
    std::string symbol;
    DictationShellTone tone;
};

// Trims whitespace and newlines on both ends. A text that is blank after trimming, such as "  \n",
// becomes absent rather than empty, so the snapshot's optional fields are set only when there is
// something to show.
std::optional<std::string> shellTrimmedOrAbsent(const std::string& text) {
    const std::string_view trimmed = trimmedWhitespaceAndNewlines(text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

// The resting states (not recording, finalizing, injecting, failed or degraded): the first matching row wins.
ShellStatusLine shellRestingLine(const DictationSessionPublishedState& session, bool allGranted,
                                 const DictationConfigurationStatus& configuration, const std::string& label,
                                 const ChannelDefaults& defaults) {
    // A manual-paste progress phase wins over the permission and configuration checks, so its
    // reason's texts show even when something else also needs attention.
    if (session.progressPhase.get() == DictationProgressPhase::manualPaste) {
        HUDTextPair texts = hudtexts::manualPasteTexts(session.manualPasteReason.get());
        return {std::move(texts.title), std::move(texts.subtitle), "doc.on.clipboard.fill",
                DictationShellTone::warning};
    }
    // Permissions are checked before configuration: with both wrong, the line asks for permissions
    // and the configuration's own title is not used.
    if (!allGranted) {
        return {"Завершите настройку", kShellMissingPermissionsSubheadline, "exclamationmark.shield.fill",
                DictationShellTone::warning};
    }
    if (configuration.needsAttention) {
        return {configuration.title, configuration.detail, "key.horizontal.fill", configuration.tone};
    }
    // The activation mode is read from the defaults on every call; hold-to-talk gets the
    // hold-and-release wording, and any other mode gets the press-to-start, press-again-to-stop
    // wording.
    if (loadRecordingActivationMode(defaults) == RecordingActivationMode::holdToTalk) {
        return {"Готово к диктовке", "Зажмите " + label + " в любом поле ввода, затем отпустите для распознавания.",
                "mic.fill", DictationShellTone::ready};
    }
    return {"Готово к диктовке",
            "Нажмите " + label + " в любом поле ввода, чтобы начать, и ещё раз — чтобы остановить.", "mic.fill",
            DictationShellTone::ready};
}

// Only the kinds with their own wording return from the switch; the rest break out and go to the
// resting line.
ShellStatusLine shellStatusLine(const DictationSessionPublishedState& session, bool allGranted,
                                const DictationConfigurationStatus& configuration,
                                const std::optional<TranscriptionIssue>& issue, const std::string& label,
                                const ChannelDefaults& defaults) {
    using Kind = DictationSessionState::Kind;
    const DictationSessionState& state = session.state.get();
    switch (state.kind()) {
    case Kind::degraded:
        return {"Нужны разрешения", kShellMissingPermissionsSubheadline, "exclamationmark.shield.fill",
                DictationShellTone::warning};
    // A known issue supplies its own title and message; without one, the session's last error
    // message is used, or a fixed sentence when that is absent too.
    case Kind::error:
        if (issue) {
            return {issue->title, issue->message, "exclamationmark.triangle.fill", DictationShellTone::error};
        }
        return {"Не удалось завершить диктовку",
                session.lastErrorMessage.get().value_or("Последняя сессия завершилась ошибкой."),
                "exclamationmark.triangle.fill", DictationShellTone::error};
    case Kind::recording:
        return {"Запись", "Отпустите " + label + ", чтобы остановить запись.", "waveform.circle.fill",
                DictationShellTone::active};
    case Kind::finalizing:
        // Finalizing splits on the progress phase: transcribing means waiting for the result, and
        // any other progress phase means the audio is still being sent.
        if (session.progressPhase.get() == DictationProgressPhase::transcribing) {
            return {"Распознавание", "Ожидаем результат от сервиса распознавания.", "text.bubble.fill",
                    DictationShellTone::active};
        }
        return {"Отправка аудио", "Отправляем запись в сервис распознавания.", "arrow.up.circle.fill",
                DictationShellTone::active};
    case Kind::injecting:
        return {"Вставка текста", "Возвращаем расшифровку в исходное поле.", "square.and.arrow.down.fill",
                DictationShellTone::active};
    // These kinds fall to the resting line, where manual paste, permissions and configuration are
    // checked before the ready text.
    case Kind::uninitialized:
    case Kind::warmingUp:
    case Kind::idle:
    case Kind::cleanupPending:
    case Kind::done:
        break;
    }
    return shellRestingLine(session, allGranted, configuration, label, defaults);
}

} // namespace

// Accessibility counts as granted only for the granted status and the microphone only for
// authorized; any other status gives a row with isGranted false and the missing-permission detail.
std::vector<DictationPermissionRow> DictationPermissionRow::currentRows(const DictationSessionPublishedState& session) {
    const bool accessibility = session.accessibilityPermissionStatus.get() == AccessibilityPermissionStatus::granted;
    const bool microphone = session.microphonePermissionStatus.get() == MicrophonePermissionStatus::authorized;
    return {
        {"accessibility", "Управление компьютером",
         accessibility ? "Разрешено. Tavrin может возвращать текст в исходное поле."
                       : "Не разрешено. Нужно для вставки текста в другие приложения.",
         accessibility},
        {"microphone", "Микрофон",
         microphone ? "Разрешено. Tavrin может записывать звук с микрофона."
                    : "Не разрешено. Нужно для записи диктовки.",
         microphone},
    };
}

DictationShellSnapshot DictationShellSnapshot::build(const DictationSessionPublishedState& session,
                                                     const TranscriptionManager& transcriptionManager,
                                                     const ChannelDefaults& defaults) {
    // Reads the configuration status and the manager's last issue once, then defers to the
    // overload that takes them as values.
    return build(session, DictationConfigurationStatus::current(transcriptionManager),
                 transcriptionManager.lastIssue().get(), defaults);
}

DictationShellSnapshot DictationShellSnapshot::build(const DictationSessionPublishedState& session,
                                                     const DictationConfigurationStatus& configuration,
                                                     const std::optional<TranscriptionIssue>& transcriptionIssue,
                                                     const ChannelDefaults& defaults) {
    DictationShellSnapshot snapshot;
    snapshot.permissionRows = DictationPermissionRow::currentRows(session);
    snapshot.configurationStatus = configuration;
    // With the two rows from currentRows, allGranted is true only when both accessibility and
    // microphone are granted.
    const bool allGranted = std::ranges::all_of(snapshot.permissionRows, &DictationPermissionRow::isGranted);
    // The session's own issue wins; the issue passed in is used only when the session holds none.
    const std::optional<TranscriptionIssue>& issue =
        session.lastTranscriptionIssue.get() ? session.lastTranscriptionIssue.get() : transcriptionIssue;
    // Set before the status line is picked, because the ready and recording texts put this label
    // into their sentences.
    snapshot.shortcutLabel = std::string(displayName(session.selectedHotkeyPreset.get()));

    ShellStatusLine line = shellStatusLine(session, allGranted, configuration, issue, snapshot.shortcutLabel, defaults);
    snapshot.headline = std::move(line.headline);
    snapshot.subheadline = std::move(line.subheadline);
    snapshot.menuBarSymbolName = std::move(line.symbol);
    snapshot.tone = line.tone;

    // The guidance follows the same priority as the resting line: permissions first, then
    // configuration, then the usage hint.
    if (!allGranted) {
        snapshot.guidanceTitle = "Завершите настройку";
        snapshot.guidanceMessage = "Нужен доступ к управлению компьютером и микрофону. Предоставьте разрешения и снова "
                                   "попробуйте горячую клавишу.";
    } else if (configuration.needsAttention) {
        snapshot.guidanceTitle = "Восстановите установку Tavrin";
        snapshot.guidanceMessage = "Установите проверенную версию Tavrin и снова попробуйте диктовку.";
    } else {
        snapshot.guidanceTitle = "Как это работает";
        snapshot.guidanceMessage = "Зажмите " + snapshot.shortcutLabel +
                                   ", продиктуйте текст и отпустите. Tavrin отправит аудио в OpenAI и вернёт "
                                   "расшифровку в исходное поле.";
    }

    const bool stateIsError = session.state.get().is(DictationSessionState::Kind::error);
    // An issue that is present stays out of the snapshot unless the session is in error or the
    // configuration needs attention.
    if (issue && (stateIsError || configuration.needsAttention)) {
        snapshot.issueTitle = issue->title;
        // Message and recovery suggestion are joined by one space, e.g. "A." and "B." give "A.
        // B.".
        snapshot.issueMessage = issue->message + " " + issue->recoverySuggestion;
    }
    snapshot.transcriptPreview = shellTrimmedOrAbsent(session.transcript.get());
    snapshot.deliverySummary = shellTrimmedOrAbsent(session.lastInjectionResultDescription.get());
    snapshot.targetSummary = shellTrimmedOrAbsent(session.capturedFocusTargetDescription.get());
    // Only whether a recoverable transcript exists reaches the snapshot, not its text.
    snapshot.hasRecoverableTranscript = session.lastRecoverableTranscript.get().has_value();
    return snapshot;
}

} // namespace orvane
