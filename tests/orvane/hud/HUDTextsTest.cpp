/*
 * These tests pin the Russian title and subtitle that `hudtexts` picks for each manual-paste
 * reason, each dictation error kind and each transcription issue, and the full snapshot it builds
 * for each HUD phase. The text tests are tables: each row goes through `hudtexts` and is compared
 * as a pair. The snapshot tests change the fields of a `HudTestSession`'s published state between
 * calls. Later expectations depend on fields set earlier in the same test, so the order of the
 * steps matters.
 */
#include "orvane/hud/HUDTexts.h"

#include "tests/orvane/hud/HudTestDoubles.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// One row per reason. The two C strings are turned into an `HUDTextPair` for the comparison.
struct ManualPasteTextCase {
    ManualPasteReason reason;
    const char* title;
    const char* subtitle;
};

// Seven reasons are covered. Each row's title is streamed into the failure message, so a mismatch
// names its row.
TEST(HUDTexts, ManualPasteTextsPerReason) {
    const ManualPasteTextCase cases[] = {
        {ManualPasteReason::noFieldSelected, "Поле ввода не выбрано", "Перед диктовкой нажмите на поле ввода."},
        {ManualPasteReason::accessibilityPermissionMissing, "Нет доступа",
         "Разрешите Tavrin Универсальный доступ и повторите."},
        {ManualPasteReason::dispatchedUnverified, "Вставка не подтверждена",
         "Проверьте поле; если текста нет, скопируйте его."},
        {ManualPasteReason::replaySecureBlocked, "Выбрано защищённое поле", "Скопируйте текст и вставьте его вручную."},
        {ManualPasteReason::cancelledUndo, "Диктовка отменена", "Нажмите «Вернуть», чтобы вставить текст."},
        {ManualPasteReason::silenceSuppressed, "Похоже, была тишина", "Текст не вставлен; его можно скопировать."},
        {ManualPasteReason::localSaveUnavailable, "Диктовка не сохранена", "Скопируйте текст; проверьте Историю."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hudtexts::manualPasteTexts(c.reason), (HUDTextPair{c.title, c.subtitle})) << c.title;
    }
}

// The kind is optional so that one row can check the text used when no error kind is known.
struct ErrorKindTextCase {
    std::optional<DictationErrorKind> kind;
    const char* title;
    const char* subtitle;
};

// Every kind has its own pair; a missing kind falls back to the generic "Что-то пошло не так" /
// "Повторите.".
TEST(HUDTexts, ErrorTextsPerKind) {
    const ErrorKindTextCase cases[] = {
        {DictationErrorKind::memoryPaused, "Пауза из-за памяти", "Новые диктовки пока приостановлены."},
        {DictationErrorKind::captureDiskUnavailable, "Запись не началась", "Проверьте место на диске и повторите."},
        {DictationErrorKind::captureRecoveryFull, "Записи требуют внимания", "Аккаунт → удалите старую запись."},
        {DictationErrorKind::readyResultStorageUnavailable, "Диктовка не сохранена",
         "Откройте Историю или скопируйте текст."},
        {DictationErrorKind::readyResultFromAnotherAccount, "Диктовка не сохранена", "Войдите в прежний аккаунт."},
        {DictationErrorKind::transcriptionUnavailable, "Не удалось распознать", "Повторите через минуту."},
        {DictationErrorKind::audioCaptureFailed, "Не удалось записать", "Проверьте доступ к микрофону."},
        {DictationErrorKind::secureInputRefused, "Защищённое поле пропущено", "Ничего не записано."},
        {std::nullopt, "Что-то пошло не так", "Повторите."},
    };
    // An issue only matters for an unavailable transcription.
    const TranscriptionIssue network{TranscriptionIssueKind::network, "Network", "Down", "Retry"};
    for (const auto& c : cases) {
        // The issue is withheld only for the `transcriptionUnavailable` row; every other row, the
        // `nullopt` row included, gets the network issue. This shows those kinds ignore an issue.
        // It also shows that `transcriptionUnavailable` without an issue gives "Повторите через
        // минуту.", not the "Повторите." of the unknown-issue row below.
        const std::optional<TranscriptionIssue> issue =
            c.kind == DictationErrorKind::transcriptionUnavailable ? std::nullopt : std::optional(network);
        EXPECT_EQ(hudtexts::errorTexts(c.kind, issue, AppAuthenticationExperience::emailRegistration),
                  (HUDTextPair{c.title, c.subtitle}))
            << c.title;
    }
}

// The issue title and the authentication experience are part of the case because the
// authentication kind's text depends on both.
struct IssueTextCase {
    TranscriptionIssueKind kind;
    const char* issueTitle;
    AppAuthenticationExperience experience;
    const char* title;
    const char* subtitle;
};

// `missingAPIKey` and `configuration` share the setup text. Authentication splits three ways. The
// exact title "Sign-in needs attention" with `automaticAnonymous` gives the session text. The same
// title with `emailRegistration` or `restoreOnly` asks for sign-in. Any other title gives the
// rejected-key text.
TEST(HUDTexts, UnavailableTranscriptionTextsPerIssue) {
    using E = AppAuthenticationExperience;
    const IssueTextCase cases[] = {
        {TranscriptionIssueKind::missingAPIKey, "x", E::emailRegistration, "Нужна настройка", "Откройте Настройки."},
        {TranscriptionIssueKind::configuration, "x", E::emailRegistration, "Нужна настройка", "Откройте Настройки."},
        {TranscriptionIssueKind::network, "x", E::emailRegistration, "Нет связи", "Проверьте Wi-Fi и повторите."},
        {TranscriptionIssueKind::authentication, "Sign-in needs attention", E::automaticAnonymous, "Сессия недоступна",
         "Аккаунт → Повторить"},
        {TranscriptionIssueKind::authentication, "Sign-in needs attention", E::emailRegistration, "Нужен вход",
         "Войдите и повторите."},
        {TranscriptionIssueKind::authentication, "Sign-in needs attention", E::restoreOnly, "Нужен вход",
         "Войдите и повторите."},
        // The comparison is exact: another spelling is an ordinary rejected key.
        {TranscriptionIssueKind::authentication, "sign-in needs attention", E::automaticAnonymous, "Ключ API отклонён",
         "Откройте Настройки."},
        {TranscriptionIssueKind::authentication, "API key rejected", E::emailRegistration, "Ключ API отклонён",
         "Откройте Настройки."},
        {TranscriptionIssueKind::provider, "x", E::emailRegistration, "Ошибка сервера", "Повторите через минуту."},
        {TranscriptionIssueKind::invalidResponse, "x", E::emailRegistration, "Неверный ответ", "Повторите."},
        {TranscriptionIssueKind::emptyAudio, "x", E::emailRegistration, "Аудио не записано", "Говорите дольше."},
        {TranscriptionIssueKind::unknown, "x", E::emailRegistration, "Не удалось распознать", "Повторите."},
    };
    for (const auto& c : cases) {
        // The message and suggestion are fixed placeholders, so only the kind, the title and the
        // experience can change the result.
        const TranscriptionIssue issue{c.kind, c.issueTitle, "message", "suggestion"};
        EXPECT_EQ(hudtexts::errorTexts(DictationErrorKind::transcriptionUnavailable, issue, c.experience),
                  (HUDTextPair{c.title, c.subtitle}))
            << c.title << " for " << c.issueTitle;
    }
}

// A snapshot holds the phase, title, subtitle, symbol name and tone, plus two trailing flags
// compared in the manual-paste case.
TEST(HUDTexts, SnapshotPerPhase) {
    testsupport::HudTestSession session;
    // The experience is fixed, and `published()` is read on each call, so state edits made later
    // in the test show up in the next snapshot.
    const auto snapshot = [&](DictationHUDPhase phase) {
        return hudtexts::snapshotForPhase(phase, session.published(), AppAuthenticationExperience::emailRegistration);
    };
    // Hidden keeps the "mic" symbol and the neutral tone even though its texts are empty.
    EXPECT_EQ(snapshot(DictationHUDPhase::hidden),
              (DictationHUDSnapshot{DictationHUDPhase::hidden, "", "", "mic", DictationShellTone::neutral}));
    EXPECT_EQ(snapshot(DictationHUDPhase::idle),
              (DictationHUDSnapshot{DictationHUDPhase::idle, "Готов", "", "mic", DictationShellTone::neutral}));
    EXPECT_EQ(snapshot(DictationHUDPhase::recording),
              (DictationHUDSnapshot{DictationHUDPhase::recording, "Запись", "", "waveform.circle.fill",
                                    DictationShellTone::active}));
    EXPECT_EQ(snapshot(DictationHUDPhase::transcribing),
              (DictationHUDSnapshot{DictationHUDPhase::transcribing, "Распознаю", "", "text.bubble.fill",
                                    DictationShellTone::active}));

    // The manual-paste snapshot takes its texts from the reason set here: the same pair as the
    // `silenceSuppressed` row above. With persistence set and a non-undo reason, the two trailing
    // flags are true and false.
    session.state().manualPasteReason = ManualPasteReason::silenceSuppressed;
    session.state().manualPastePersistent = true;
    EXPECT_EQ(snapshot(DictationHUDPhase::manualPaste),
              (DictationHUDSnapshot{DictationHUDPhase::manualPaste, "Похоже, была тишина",
                                    "Текст не вставлен; его можно скопировать.", "doc.on.clipboard.fill",
                                    DictationShellTone::warning, true, false}));
    // Only `cancelledUndo` turns the undo flag on; the persistence change here leaves that result
    // unaffected.
    session.state().manualPasteReason = ManualPasteReason::cancelledUndo;
    session.state().manualPastePersistent = false;
    EXPECT_TRUE(snapshot(DictationHUDPhase::manualPaste).isUndoAction);

    // The error phase passes `lastErrorKind` and `lastTranscriptionIssue` to the error texts. The
    // issue title "t" plays no part for `emptyAudio`.
    session.state().lastErrorKind = DictationErrorKind::transcriptionUnavailable;
    session.state().lastTranscriptionIssue = TranscriptionIssue{TranscriptionIssueKind::emptyAudio, "t", "m", "s"};
    EXPECT_EQ(snapshot(DictationHUDPhase::error),
              (DictationHUDSnapshot{DictationHUDPhase::error, "Аудио не записано", "Говорите дольше.",
                                    "exclamationmark.triangle.fill", DictationShellTone::error}));
    // Clearing the kind gives the generic pair even though the issue set above is still present.
    session.state().lastErrorKind = std::nullopt;
    EXPECT_EQ(snapshot(DictationHUDPhase::error).title, "Что-то пошло не так");
    EXPECT_EQ(snapshot(DictationHUDPhase::error).subtitle, "Повторите.");
}

// Every other reason than a cancelled dictation offers the copy; snapshots differing only in persistence differ.
TEST(HUDTexts, OnlyTheCancelledDictationIsAnUndoToastAndPersistenceCounts) {
    testsupport::HudTestSession session;
    // Six reasons: every reason except `cancelledUndo`.
    for (const ManualPasteReason reason :
         {ManualPasteReason::noFieldSelected, ManualPasteReason::accessibilityPermissionMissing,
          ManualPasteReason::dispatchedUnverified, ManualPasteReason::replaySecureBlocked,
          ManualPasteReason::silenceSuppressed, ManualPasteReason::localSaveUnavailable}) {
        session.state().manualPasteReason = reason;
        EXPECT_FALSE(hudtexts::snapshotForPhase(DictationHUDPhase::manualPaste, session.published(),
                                                AppAuthenticationExperience::emailRegistration)
                         .isUndoAction);
    }
    // The reason is still the last one the loop set, `localSaveUnavailable`, so this snapshot and
    // the next differ only in `manualPastePersistent`.
    const DictationHUDSnapshot counting = hudtexts::snapshotForPhase(
        DictationHUDPhase::manualPaste, session.published(), AppAuthenticationExperience::emailRegistration);
    session.state().manualPastePersistent = true;
    const DictationHUDSnapshot persistent = hudtexts::snapshotForPhase(
        DictationHUDPhase::manualPaste, session.published(), AppAuthenticationExperience::emailRegistration);
    // Persistence takes part in snapshot equality, so a change of persistence alone counts as a
    // new snapshot.
    EXPECT_NE(counting, persistent);
}

} // namespace
} // namespace orvane
