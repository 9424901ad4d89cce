/*
 * Tests the read-only snapshot the app shell shows: headline, subheadline, menu-bar symbol, tone,
 * guidance, issue lines and trimmed summaries, built from published session state, the
 * configuration status, the transcription manager's issue and the stored preferences. The
 * configuration status is itself derived from the manager's state and issue, and the fixture's
 * build helper computes both from the same arguments so a test changes only the session state, the
 * activation mode and those two inputs. Cases pin down the order of precedence: a manual-paste
 * phase, then missing permissions, then configuration problems, then the plain ready text.
 */
#include "orvane/hud/DictationShellSnapshot.h"

#include "orvane/capture/hotkey/RecordingActivationMode.h"
#include "platform/sim/SimPreferences.h"
#include "tests/orvane/hud/HudTestDoubles.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using State = TranscriptionManager::State;

class DictationShellSnapshotTest : public ::testing::Test {
protected:
    // Defaults to a ready manager with no issue; the manager issue reaches the snapshot both
    // through the status and directly.
    DictationShellSnapshot build(const State& transcription = State::ready({}),
                                 const std::optional<TranscriptionIssue>& managerIssue = std::nullopt) {
        return DictationShellSnapshot::build(session.published(),
                                             DictationConfigurationStatus::current(transcription, managerIssue),
                                             managerIssue, defaults);
    }
    // An ASSERT inside a helper only returns from the helper, so the calling test keeps running
    // after a failed write.
    void setActivationMode(std::string_view raw) {
        ASSERT_TRUE(defaults.set(kRecordingActivationModeKey, platform::PropertyValue(std::string(raw))));
    }

    testsupport::HudTestSession session;
    // The suite is passed to each build, so the activation mode is read at build time and a later
    // write shows up in the next snapshot.
    platform::sim::SimPreferencesSuite defaults{"channel"};
};

// Loading and warming share one title even when the manager reports an issue. In the error state
// an issue supplies title and message, with warning tone for a missing key and error tone for a
// provider issue; without one the state's own text becomes the message. Only the error rows set
// the last flag.
TEST(DictationConfigurationStatus, LinePerTranscriptionState) {
    const TranscriptionIssue keyMissing{TranscriptionIssueKind::missingAPIKey, "Key missing", "Add a key", "s"};
    const TranscriptionIssue provider{TranscriptionIssueKind::provider, "Provider down", "Try later", "s"};
    EXPECT_EQ(DictationConfigurationStatus::current(State::loading(), std::nullopt),
              (DictationConfigurationStatus{"Проверка конфигурации OpenAI", "Проверяем клиент облачного распознавания.",
                                            DictationShellTone::active, false}));
    EXPECT_EQ(DictationConfigurationStatus::current(State::warming(), provider).title, "Проверка конфигурации OpenAI");
    EXPECT_EQ(
        DictationConfigurationStatus::current(State::notLoaded(), std::nullopt),
        (DictationConfigurationStatus{"Конфигурация OpenAI ещё не загружена",
                                      "Откройте настройки, чтобы перезагрузить конфигурацию облачного распознавания.",
                                      DictationShellTone::neutral, false}));
    EXPECT_EQ(DictationConfigurationStatus::current(State::ready({}), std::nullopt),
              (DictationConfigurationStatus{"Распознавание готово (через backend)",
                                            "Аудио передаётся через backend-сервер Tavrin.", DictationShellTone::ready,
                                            false}));
    EXPECT_EQ(DictationConfigurationStatus::current(State::error("broken"), keyMissing),
              (DictationConfigurationStatus{"Key missing", "Add a key", DictationShellTone::warning, true}));
    EXPECT_EQ(DictationConfigurationStatus::current(State::error("broken"), provider),
              (DictationConfigurationStatus{"Provider down", "Try later", DictationShellTone::error, true}));
    EXPECT_EQ(DictationConfigurationStatus::current(State::error("broken"), std::nullopt),
              (DictationConfigurationStatus{"Конфигурация OpenAI требует внимания", "broken", DictationShellTone::error,
                                            true}));
}

// Rows come in a fixed order, accessibility first and microphone second, whatever their status;
// the detail text and isGranted follow each permission separately.
TEST_F(DictationShellSnapshotTest, PermissionRowsAccessibilityFirst) {
    session.state().accessibilityPermissionStatus = AccessibilityPermissionStatus::denied;
    session.state().microphonePermissionStatus = MicrophonePermissionStatus::authorized;
    const auto rows = DictationPermissionRow::currentRows(session.published());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (DictationPermissionRow{"accessibility", "Управление компьютером",
                                               "Не разрешено. Нужно для вставки текста в другие приложения.", false}));
    EXPECT_EQ(rows[1], (DictationPermissionRow{"microphone", "Микрофон",
                                               "Разрешено. Tavrin может записывать звук с микрофона.", true}));
    session.state().accessibilityPermissionStatus = AccessibilityPermissionStatus::granted;
    // notDetermined counts as not granted, with the same text as a denied microphone.
    session.state().microphonePermissionStatus = MicrophonePermissionStatus::notDetermined;
    const auto flipped = DictationPermissionRow::currentRows(session.published());
    EXPECT_EQ(flipped[0].detail, "Разрешено. Tavrin может возвращать текст в исходное поле.");
    EXPECT_EQ(flipped[1].detail, "Не разрешено. Нужно для записи диктовки.");
    EXPECT_FALSE(flipped[1].isGranted);
}

// Expected shell lines for one session state and progress phase.
struct ShellStateCase {
    DictationSessionState state;
    DictationProgressPhase phase;
    const char* headline;
    const char* subheadline;
    const char* symbol;
    DictationShellTone tone;
};

// Finalizing is told apart only by progress phase, transcribing or uploading; idle and done share
// the ready texts. No case carries a dev build id.
TEST_F(DictationShellSnapshotTest, StatusLinePerSessionState) {
    const ShellStateCase cases[] = {
        {DictationSessionState::degraded({}), DictationProgressPhase::idle, "Нужны разрешения",
         "Предоставьте недостающие разрешения для работы Tavrin.", "exclamationmark.shield.fill",
         DictationShellTone::warning},
        {DictationSessionState::error("x"), DictationProgressPhase::error, "Не удалось завершить диктовку",
         "Последняя сессия завершилась ошибкой.", "exclamationmark.triangle.fill", DictationShellTone::error},
        {DictationSessionState::recording(), DictationProgressPhase::recording, "Запись",
         "Отпустите Right Command, чтобы остановить запись.", "waveform.circle.fill", DictationShellTone::active},
        {DictationSessionState::finalizing(), DictationProgressPhase::transcribing, "Распознавание",
         "Ожидаем результат от сервиса распознавания.", "text.bubble.fill", DictationShellTone::active},
        {DictationSessionState::finalizing(), DictationProgressPhase::uploading, "Отправка аудио",
         "Отправляем запись в сервис распознавания.", "arrow.up.circle.fill", DictationShellTone::active},
        {DictationSessionState::injecting(), DictationProgressPhase::injecting, "Вставка текста",
         "Возвращаем расшифровку в исходное поле.", "square.and.arrow.down.fill", DictationShellTone::active},
        {DictationSessionState::idle(), DictationProgressPhase::idle, "Готово к диктовке",
         "Зажмите Right Command в любом поле ввода, затем отпустите для распознавания.", "mic.fill",
         DictationShellTone::ready},
        {DictationSessionState::done(), DictationProgressPhase::completed, "Готово к диктовке",
         "Зажмите Right Command в любом поле ввода, затем отпустите для распознавания.", "mic.fill",
         DictationShellTone::ready},
    };
    // Hold-to-talk is set so the ready rows expect the hold text.
    setActivationMode("holdToTalk");
    for (const auto& c : cases) {
        session.state().state = c.state;
        session.state().progressPhase = c.phase;
        const DictationShellSnapshot snapshot = build();
        EXPECT_EQ(snapshot.headline, c.headline) << c.state.traceName();
        EXPECT_EQ(snapshot.subheadline, c.subheadline) << c.state.traceName();
        EXPECT_EQ(snapshot.menuBarSymbolName, c.symbol) << c.state.traceName();
        EXPECT_EQ(snapshot.tone, c.tone) << c.state.traceName();
        EXPECT_FALSE(snapshot.devBuildID);
    }
}

// Recording asks for the key release even in tap-toggle mode.
TEST_F(DictationShellSnapshotTest, RecordingAsksForTheReleaseInEveryActivationMode) {
    setActivationMode("tapToggle");
    session.state().state = DictationSessionState::recording();
    EXPECT_EQ(build().subheadline, "Отпустите Right Command, чтобы остановить запись.");
}

// Only the exact value holdToTalk selects the hold text: a missing key and a differently cased
// value both fall back to the tap-to-toggle text.
TEST_F(DictationShellSnapshotTest, ReadyTextFollowsTheStoredActivationModeReadAfresh) {
    session.state().state = DictationSessionState::idle();
    EXPECT_EQ(build().subheadline,
              "Нажмите Right Command в любом поле ввода, чтобы начать, и ещё раз — чтобы остановить.")
        << "a missing key is the tap-to-toggle text";
    setActivationMode("holdToTalk");
    EXPECT_EQ(build().subheadline, "Зажмите Right Command в любом поле ввода, затем отпустите для распознавания.");
    setActivationMode("HoldToTalk");
    EXPECT_EQ(build().subheadline,
              "Нажмите Right Command в любом поле ввода, чтобы начать, и ещё раз — чтобы остановить.");
}

// The shortcut label is the preset's display name, and the recording subheadline puts that label
// where the key name goes.
TEST_F(DictationShellSnapshotTest, ShortcutLabelIsThePresetsDisplayName) {
    session.state().state = DictationSessionState::recording();
    session.state().selectedHotkeyPreset = GlobalHotkeyShortcutPreset::custom;
    EXPECT_EQ(build().shortcutLabel, "Custom");
    EXPECT_EQ(build().subheadline, "Отпустите Custom, чтобы остановить запись.");
    session.state().selectedHotkeyPreset = GlobalHotkeyShortcutPreset::noHotkey;
    EXPECT_EQ(build().shortcutLabel, "None");
}

// In the error state the session's last message becomes the subheadline. A manager issue then
// takes the headline, and a session issue beats the manager's; the issue message joins message and
// suggestion with one space, giving "from the session check wifi".
TEST_F(DictationShellSnapshotTest, ErrorStateTakesTheSessionsIssueBeforeTheManagers) {
    session.state().state = DictationSessionState::error("x");
    session.state().lastErrorMessage = std::string("Сбой сети");
    EXPECT_EQ(build().subheadline, "Сбой сети");
    const TranscriptionIssue managerIssue{TranscriptionIssueKind::provider, "Manager", "from the manager", "later"};
    EXPECT_EQ(build(State::ready({}), managerIssue).headline, "Manager");
    session.state().lastTranscriptionIssue =
        TranscriptionIssue{TranscriptionIssueKind::network, "Session", "from the session", "check wifi"};
    const DictationShellSnapshot snapshot = build(State::ready({}), managerIssue);
    EXPECT_EQ(snapshot.headline, "Session");
    EXPECT_EQ(snapshot.subheadline, "from the session");
    EXPECT_EQ(snapshot.issueTitle, "Session");
    EXPECT_EQ(snapshot.issueMessage, "from the session check wifi");
}

// One session stepped through the precedence: a manual-paste phase first, then missing
// permissions, then the configuration issue, then the plain ready guidance.
TEST_F(DictationShellSnapshotTest, RestingRowsInOrder) {
    session.state().state = DictationSessionState::idle();
    session.state().progressPhase = DictationProgressPhase::manualPaste;
    session.state().manualPasteReason = ManualPasteReason::dispatchedUnverified;
    session.state().microphonePermissionStatus = MicrophonePermissionStatus::denied;
    const TranscriptionIssue keyMissing{TranscriptionIssueKind::missingAPIKey, "Key", "missing", "add"};
    // The manual-paste phase comes before missing permissions and the configuration line.
    DictationShellSnapshot snapshot = build(State::error("e"), keyMissing);
    EXPECT_EQ(snapshot.headline, "Вставка не подтверждена");
    EXPECT_EQ(snapshot.subheadline, "Проверьте поле; если текста нет, скопируйте его.");
    EXPECT_EQ(snapshot.menuBarSymbolName, "doc.on.clipboard.fill");
    EXPECT_EQ(snapshot.tone, DictationShellTone::warning);

    // Back to idle, the denied microphone comes next and shows the setup headline and the shield
    // symbol.
    session.state().progressPhase = DictationProgressPhase::idle;
    snapshot = build(State::error("e"), keyMissing);
    EXPECT_EQ(snapshot.headline, "Завершите настройку");
    EXPECT_EQ(snapshot.menuBarSymbolName, "exclamationmark.shield.fill");
    EXPECT_EQ(snapshot.guidanceTitle, "Завершите настройку");
    EXPECT_EQ(snapshot.guidanceMessage, "Нужен доступ к управлению компьютером и микрофону. Предоставьте разрешения и "
                                        "снова попробуйте горячую клавишу.");

    // With both permissions granted the missing-key issue takes over with the key symbol and the
    // reinstall guidance, and the issue lines show because the configuration needs attention; the
    // message joins "missing" and "add".
    session.state().microphonePermissionStatus = MicrophonePermissionStatus::authorized;
    snapshot = build(State::error("e"), keyMissing);
    EXPECT_EQ(snapshot.headline, "Key");
    EXPECT_EQ(snapshot.subheadline, "missing");
    EXPECT_EQ(snapshot.menuBarSymbolName, "key.horizontal.fill");
    EXPECT_EQ(snapshot.tone, DictationShellTone::warning);
    EXPECT_EQ(snapshot.guidanceTitle, "Восстановите установку Tavrin");
    EXPECT_EQ(snapshot.guidanceMessage, "Установите проверенную версию Tavrin и снова попробуйте диктовку.");
    EXPECT_EQ(snapshot.issueTitle, "Key") << "the configuration needs attention, so the issue shows";
    EXPECT_EQ(snapshot.issueMessage, "missing add");

    // A ready manager with no issue and all permissions gives the how-it-works guidance.
    snapshot = build();
    EXPECT_EQ(snapshot.guidanceTitle, "Как это работает");
    EXPECT_EQ(snapshot.guidanceMessage, "Зажмите Right Command, продиктуйте текст и отпустите. Tavrin отправит аудио в "
                                        "OpenAI и вернёт расшифровку в исходное поле.");
}

// An issue left on an idle, configured session produces no issue lines.
TEST_F(DictationShellSnapshotTest, AnIssueWhileIdleAndConfiguredShowsNoIssueLines) {
    session.state().state = DictationSessionState::idle();
    session.state().lastTranscriptionIssue = TranscriptionIssue{TranscriptionIssueKind::network, "t", "m", "s"};
    const DictationShellSnapshot snapshot = build();
    EXPECT_FALSE(snapshot.issueTitle);
    EXPECT_FALSE(snapshot.issueMessage);
}

// Trimming removes ordinary white space and the non-breaking space; text that is empty or becomes
// empty is absent. The recoverable transcript is only tested for presence, so two spaces count as
// a transcript.
TEST_F(DictationShellSnapshotTest, SummariesAreTrimmedAndEmptyOnesAbsent) {
    session.state().transcript = std::string(" \n\t\u00a0 ");
    session.state().lastInjectionResultDescription = std::string("  Inserted.\n");
    session.state().capturedFocusTargetDescription = std::string("");
    session.state().lastRecoverableTranscript = std::string("  ");
    const DictationShellSnapshot snapshot = build();
    EXPECT_FALSE(snapshot.transcriptPreview) << "only white space";
    EXPECT_EQ(snapshot.deliverySummary, "Inserted.");
    EXPECT_FALSE(snapshot.targetSummary);
    EXPECT_TRUE(snapshot.hasRecoverableTranscript) << "the recoverable text is not trimmed";
    session.state().lastRecoverableTranscript = std::nullopt;
    EXPECT_FALSE(build().hasRecoverableTranscript);
}

} // namespace
} // namespace orvane
