/*
 * Tests HistoryListActions (delete, clear-all, copy and export of unsaved results, menu titles and
 * reveal) against a real history store, scripted alerts and a fake account gate. The fixture gives
 * the actions ports whose callbacks record what they were asked. Through these ports a test can
 * fail a copy, cancel or redirect the save panel, or change state while an alert or panel is up.
 * Several tests remount, sign out or unmount between a confirmation and its work, and expect a
 * recheck and a failure alert instead of touched files. The last test stops the task scope
 * mid-clear and expects nothing afterwards.
 */
#include "HistoryScriptedAlerts.h"
#include "HistoryStoreTestSupport.h"

#include "concurrency/ServiceScope.h"
#include "concurrency/Sleep.h"
#include "orvane/history/HistoryDeletionError.h"
#include "orvane/history/HistoryListActions.h"
#include "platform/linux/AtomicFileWriter.h"

#include <fstream>
#include <iterator>

namespace orvane::testsupport {
namespace {

constexpr const char* kActionsSubject = "6f1e2d3c-4b5a-4978-8796-a5b4c3d2e1f0";
constexpr const char* kActionsOtherSubject = "7f1e2d3c-4b5a-4978-8796-a5b4c3d2e1f0";
// The fallback deletion text, expected wherever a failure has no more specific message.
const std::string kActionsGenericDeletionText = "Удаление могло выполниться частично. История оставлена видимой — "
                                                "повторите операцию или проверьте права доступа к папке приложения.";

// The account as clear-all sees it: who is signed in, and whether that still holds after the alert.
class HistoryActionsGate final : public HistoryAccountGate {
public:
    std::uint64_t currentCredentialGeneration() const override { return generation; }
    // Records the generation it was asked for and returns no capture while nobody is signed in.
    concurrency::Task<std::optional<HistoryAccountCapture>> captureAccount(std::uint64_t at) override {
        capturedAt = at;
        if (!subject) {
            co_return std::nullopt;
        }
        co_return HistoryAccountCapture{*subject, "0123456789abcdef", at};
    }
    // Compares against the subject and generation as they are at the time of the call. Changing
    // either while an alert is up therefore makes a capture taken before the alert fail this
    // check.
    concurrency::Task<bool> isCaptureCurrent(HistoryAccountCapture capture) override {
        co_return subject&& capture.principalIdentifier == *subject&& capture.credentialGeneration == generation;
    }

    // Signed in as kActionsSubject by default. Tests reset or replace it to act out a sign-out or
    // a different account.
    std::optional<std::string> subject = kActionsSubject;
    std::uint64_t generation = 4;
    std::optional<std::uint64_t> capturedAt;
};

class HistoryListActionsTest : public HistoryStoreFixture {
protected:
    std::string accountNamespace() {
        // The folder name is derived from the subject, so accountEntryPresent looks in the folder
        // that mountAccount filled.
        return HistoryAccountNamespace::fromSubject(kActionsSubject, AppChannel::dev, crypto_)->directoryName();
    }
    // Mounts the signed-in account's namespace with `count` saved entries.
    void mountAccount(int count) {
        const auto name = accountNamespace();
        const auto directory = accountRoot_ / name / "history-v3";
        outboxMakeDirectory(accountRoot_ / name);
        outboxMakeDirectory(directory);
        for (int n = 1; n <= count; ++n) {
            // Entry n gets its id from n and a time of 700,000,000 + n, so accountEntryPresent(n)
            // names its file.
            const auto entry = historyStoreEntry(static_cast<std::uint8_t>(n), "запись", 0, 700'000'000 + n);
            outboxWriteRaw(directory / (entry.id.upperString() + ".json"),
                           JsonWriter().write(entry.toJson().value()).value());
        }
        mountAndLoad(name);
    }
    bool accountEntryPresent(std::uint8_t n) {
        return fs::exists(accountRoot_ / accountNamespace() / "history-v3" / outboxName(n, ".json"));
    }
    // The ports are, in order: alerts, account gate, crypto, channel, then the copy, save-panel,
    // file-write and reveal callbacks.
    HistoryListActions::Ports actionPorts() {
        return {alerts_,
                gate_,
                crypto_,
                AppChannel::dev,
                [this](std::string_view text) {
                    copied_.emplace_back(text);
                    return copySucceeds_;
                },
                [this](const std::string& name) -> std::optional<fs::path> {
                    proposed_.push_back(name);
                    if (whileSavePanel_) {
                        whileSavePanel_();
                    }
                    return saveTo_;
                },
                [](const fs::path& file, std::string_view bytes) {
                    return platform::linux_host::writeFileAtomically(file, bytes, 0644).has_value();
                },
                [this](const fs::path& folder) { revealed_.push_back(folder); }};
    }
    // Mounts the same namespace again, so an action that took the lease before its alert finds
    // that lease no longer current.
    void remount() {
        const auto name = *store_.namespaceDirectoryName();
        store_.unmount();
        ASSERT_TRUE(store_.mountNamespace(name));
    }

    HistoryScriptedAlerts alerts_;
    HistoryActionsGate gate_;
    std::vector<std::string> copied_;
    bool copySucceeds_ = true;
    std::vector<std::string> proposed_;
    std::optional<fs::path> saveTo_;
    std::function<void()> whileSavePanel_;
    std::vector<fs::path> revealed_;
    // Declared last so that the alerts, gate and recorders the ports refer to are built before the
    // actions that hold them.
    HistoryListActions actions_{time_.main(), store_, actionPorts()};
};

TEST_F(HistoryListActionsTest, DeletingAsksFirstAndRechecksTheLeaseAfterTheAnswer) {
    // With nothing mounted, the delete fails at once with the generic text and shows no
    // confirmation.
    EXPECT_FALSE(actions_.confirmDelete(historyStoreEntry(1, "x", 0, 1))); // nothing mounted
    ASSERT_EQ(alerts_.shown.size(), 1u);
    EXPECT_EQ(alerts_.shown[0].informativeText, kActionsGenericDeletionText);

    mountAccount(3);
    const auto entries = store_.published().entries.get();
    const auto entry = historyStoreEntry(2, "запись", 0, 700'000'002);
    // Answer 1 is the second button, the cancel, so nothing is deleted.
    alerts_.answerNext(1);
    EXPECT_FALSE(actions_.confirmDelete(entry));
    EXPECT_EQ(alerts_.shown.back().messageText, "Удалить диктовку?");
    EXPECT_EQ(alerts_.shown.back().informativeText,
              "Будут удалены текст и сохранённое аудио. Это действие нельзя отменить.");
    EXPECT_EQ(alerts_.shown.back().buttons, (std::vector<std::string>{"Удалить", "Отмена"}));

    // The delete is confirmed, but a remount happens while the alert is up. The lease recheck
    // fails, a failure alert follows, and entry 2 is still on disk after the clock runs.
    alerts_.answerNext(0, [this] { remount(); });
    EXPECT_FALSE(actions_.confirmDelete(entry));
    EXPECT_EQ(alerts_.shown.back().messageText, "Не удалось удалить локальные данные");
    time_.runUntilIdle();
    EXPECT_TRUE(accountEntryPresent(2));

    int deleted = 0;
    actions_.setDeletedHandler([&] { ++deleted; });
    // A true result only means the deletion was scheduled. The file goes and the handler fires
    // once only after runUntilIdle, and entry 2 is the only one removed.
    EXPECT_TRUE(actions_.confirmDelete(entry));
    EXPECT_TRUE(accountEntryPresent(2)); // confirmed returns before the deletion ran
    time_.runUntilIdle();
    EXPECT_FALSE(accountEntryPresent(2));
    EXPECT_TRUE(accountEntryPresent(1));
    EXPECT_EQ(deleted, 1);
}

TEST_F(HistoryListActionsTest, ClearAllConfirmsWithTheArchiveSizeAndClears) {
    mountAccount(21);
    actions_.confirmClearAll();
    time_.runUntilIdle();
    ASSERT_EQ(alerts_.shown.size(), 1u);
    // Clear-all captured the account at the gate's current generation.
    EXPECT_EQ(gate_.capturedAt, 4u);
    const auto& alert = alerts_.shown[0];
    EXPECT_EQ(alert.messageText, "Очистить всю историю диктовок?");
    const auto summary = store_.published().storageSummary.get();
    // This is read after runUntilIdle, so it already shows the cleared state, while the alert text
    // kept the count of 21 from before the clear.
    EXPECT_EQ(summary.entryCount, 0); // cleared after the answer
    EXPECT_TRUE(alert.informativeText.starts_with("Будут удалены все сохранённые тексты и аудиозаписи (21 запись, "))
        << alert.informativeText;
    EXPECT_TRUE(alert.informativeText.ends_with("). Это действие нельзя отменить."));
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Очистить", "Отмена"}));
    EXPECT_FALSE(accountEntryPresent(1));
}

TEST_F(HistoryListActionsTest, ClearAllStopsForAMissingOrForeignSessionAndASignOutDuringTheAlert) {
    mountAccount(2);
    // First nobody is signed in, then another account's subject. Each gives the generic failure
    // alert with a single OK button.
    gate_.subject.reset();
    actions_.confirmClearAll();
    time_.runUntilIdle();
    gate_.subject = kActionsOtherSubject;
    actions_.confirmClearAll();
    time_.runUntilIdle();
    ASSERT_EQ(alerts_.shown.size(), 2u); // neither reached the confirmation
    for (const auto& alert : alerts_.shown) {
        EXPECT_EQ(alert.messageText, "Не удалось удалить локальные данные");
        EXPECT_EQ(alert.informativeText, kActionsGenericDeletionText);
        EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
    }

    gate_.subject = kActionsSubject;
    alerts_.answerNext(0, [this] { gate_.subject.reset(); }); // signed out while the alert is up
    actions_.confirmClearAll();
    time_.runUntilIdle();
    // The confirmation was answered, but the recheck after it failed. The fourth alert is that
    // failure, and entry 1 stays.
    ASSERT_EQ(alerts_.shown.size(), 4u);
    EXPECT_EQ(alerts_.shown[2].messageText, "Очистить всю историю диктовок?");
    EXPECT_EQ(alerts_.shown[3].informativeText, kActionsGenericDeletionText);
    EXPECT_TRUE(accountEntryPresent(1));

    alerts_.answerNext(1); // "Отмена"
    // Cancelling adds only the confirmation, making five alerts in all.
    actions_.confirmClearAll();
    time_.runUntilIdle();
    EXPECT_EQ(alerts_.shown.size(), 5u);
    EXPECT_TRUE(accountEntryPresent(1));
}

TEST_F(HistoryListActionsTest, ClearAllRunsTheHostsClearAndShowsItsFailure) {
    mountAccount(1);
    std::optional<HistoryWriteLease> cleared;
    // The host's clear receives the store's current write lease and throws. The co_return makes
    // the lambda a coroutine, so the throw reaches the actions through the task instead of at the
    // call.
    actions_.confirmClearAll([&](HistoryWriteLease lease) -> concurrency::Task<void> {
        cleared = lease;
        throw HistoryDeletionError(HistoryDeletionError::Code::activeDictationOwner);
        co_return;
    });
    time_.runUntilIdle();
    EXPECT_EQ(cleared, store_.currentWriteLease());
    // Two alerts: the confirmation, then a failure whose text comes from the error's code. Entry 1
    // remains because the clear removed nothing.
    ASSERT_EQ(alerts_.shown.size(), 2u);
    EXPECT_EQ(alerts_.shown[1].informativeText,
              "Дождитесь завершения текущей операции и повторите очистку. Данные не удалены.");
    EXPECT_TRUE(accountEntryPresent(1));
}

TEST_F(HistoryListActionsTest, DeletionFailureTextsByError) {
    struct Case {
        std::exception_ptr error;
        std::string message;
        std::string text;
    };
    const std::string failed = "Не удалось удалить локальные данные";
    // Only recoveryCleanupIncomplete gets its own title, and only activeDictationOwner its own
    // text. Every other case, a non-history exception and a null pointer included, falls back to
    // the generic failure.
    const std::vector<Case> cases{
        {std::make_exception_ptr(HistoryDeletionError(HistoryDeletionError::Code::recoveryCleanupIncomplete)),
         "История очищена не полностью",
         "История очищена, но отдельные сохранённые записи остались на компьютере. Проверьте их в Аккаунте."},
        {std::make_exception_ptr(HistoryDeletionError(HistoryDeletionError::Code::activeDictationOwner)), failed,
         "Дождитесь завершения текущей операции и повторите очистку. Данные не удалены."},
        {std::make_exception_ptr(HistoryDeletionError::partialRemoval(1, 2)), failed, kActionsGenericDeletionText},
        {std::make_exception_ptr(HistoryDeletionError(HistoryDeletionError::Code::staleAccountLease)), failed,
         kActionsGenericDeletionText},
        {std::make_exception_ptr(std::runtime_error("io")), failed, kActionsGenericDeletionText},
        {nullptr, failed, kActionsGenericDeletionText},
    };
    for (const auto& c : cases) {
        const auto alert = HistoryListActions::deletionFailureAlert(c.error);
        EXPECT_EQ(alert.messageText, c.message);
        EXPECT_EQ(alert.informativeText, c.text);
    }
}

TEST_F(HistoryListActionsTest, CopyingAnUnsavedResultUsesTheMarkedPasteboardWrite) {
    mountAccount(0);
    // No volatile result with this id is held, so copying shows an action failure alert.
    actions_.copyVolatileResult(outboxRequestID(9)); // not held
    ASSERT_EQ(alerts_.shown.size(), 1u);
    EXPECT_EQ(alerts_.shown[0].messageText, "Не удалось выполнить действие");
    EXPECT_EQ(alerts_.shown[0].informativeText,
              "Попробуйте ещё раз. Диктовка остаётся в Tavrin, пока приложение открыто.");
    ASSERT_TRUE(store_.retainVolatileReadyResult(outboxPayload(9, 0, "Несохранённый текст"), accountNamespace()));
    actions_.copyVolatileResult(outboxRequestID(9));
    // The held text reaches the copy port unchanged, and no alert is added.
    EXPECT_EQ(copied_, std::vector<std::string>{"Несохранённый текст"});
    EXPECT_EQ(alerts_.shown.size(), 1u);
    copySucceeds_ = false;
    actions_.copyVolatileResult(outboxRequestID(9));
    // A copy port that reports failure adds a second alert.
    EXPECT_EQ(alerts_.shown.size(), 2u);
}

TEST_F(HistoryListActionsTest, ExportWritesExactlyTheTranscriptUnlessTheResultWentMeanwhile) {
    mountAccount(0);
    const auto id = *platform::Uuid::parse("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    auto payload = outboxPayload(9, 0, "Ёлка\nи «кавычки» 🎄");
    // A fixed id, so the proposed file name can be checked exactly.
    payload.entry.id = id;
    ASSERT_TRUE(store_.retainVolatileReadyResult(payload, accountNamespace()));
    const auto file = temporary_.path() / "export.txt";

    // With no path chosen, the export ends silently: no alert and no file.
    actions_.exportVolatileResult(id); // cancelled panel
    EXPECT_EQ(proposed_, std::vector<std::string>{"Tavrin-диктовка-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.txt"});
    EXPECT_TRUE(alerts_.shown.empty());
    EXPECT_FALSE(fs::exists(file));

    saveTo_ = file;
    actions_.exportVolatileResult(id);
    EXPECT_TRUE(alerts_.shown.empty());
    std::ifstream in(file, std::ios::binary);
    // Read back in binary so the check covers every byte, including the newline and the multibyte
    // characters.
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, "Ёлка\nи «кавычки» 🎄");

    fs::remove(file);
    whileSavePanel_ = [this] { store_.unmount(); }; // the result is no longer held for the mounted account
    // The result is looked up again after the panel closes, so the export stops with an alert and
    // writes no file.
    actions_.exportVolatileResult(id);
    ASSERT_EQ(alerts_.shown.size(), 1u);
    EXPECT_EQ(alerts_.shown[0].messageText, "Не удалось выполнить действие");
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(HistoryListActionsTest, MenuAndShowInFinder) {
    // The empty title is a separator. The clear-all item follows it only when the argument is
    // true.
    EXPECT_EQ(HistoryListActions::menuTitles(true),
              (std::vector<std::string>{"Показать в файловом менеджере", "", "Очистить всю историю…"}));
    EXPECT_EQ(HistoryListActions::menuTitles(false), (std::vector<std::string>{"Показать в файловом менеджере", ""}));
    actions_.showInFinder();
    EXPECT_TRUE(revealed_.empty());
    mountAccount(0);
    actions_.showInFinder();
    EXPECT_EQ(revealed_, std::vector<fs::path>{*store_.directory()});
}

// A quit while the host's clear of a confirmed clear-all waits: the store's owner stops the scope the actions' tasks
// run in, which cancels the clear and waits for it; the page then goes, and when time runs on nothing of the clear
// happens and no failure is shown.
TEST_F(HistoryListActionsTest, AQuitWhileTheHostClearsEndsTheClearAndShowsNothingAfterwards) {
    mountAccount(2);
    // Held in an optional so the page can be destroyed after the scope stops, while the clear is
    // still waiting.
    std::optional<HistoryListActions> page(std::in_place, time_.main(), store_, actionPorts());
    bool clearedToTheEnd = false;
    page->confirmClearAll([&](HistoryWriteLease) -> concurrency::Task<void> {
        // The hour-long wait keeps the clear pending when the scope is stopped.
        co_await concurrency::sleepFor(std::chrono::hours(1));
        clearedToTheEnd = true;
    });
    time_.runUntilIdle();
    ASSERT_EQ(alerts_.shown.size(), 1u); // the confirmation, answered "Очистить"
    ASSERT_GT(time_.scope().trackedTaskCount(), 0u);

    bool stopped = false;
    // The stop is awaited in a task of its own. stopped turns true only after the scope has
    // cancelled and waited for each tracked task.
    auto stopping = concurrency::spawn(time_.main(),
                                       [](concurrency::ServiceScope& scope, bool& stopped) -> concurrency::Task<void> {
                                           co_await scope.stop();
                                           stopped = true;
                                       }(time_.scope(), stopped));
    time_.runUntilIdle();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(time_.scope().trackedTaskCount(), 0u);
    page.reset();
    // Moving two hours on passes the point where the clear's wait would have ended.
    // clearedToTheEnd stays false, no alert is added, and entry 1 remains.
    time_.advance(std::chrono::hours(2));
    EXPECT_FALSE(clearedToTheEnd);
    EXPECT_EQ(alerts_.shown.size(), 1u);
    EXPECT_TRUE(accountEntryPresent(1));
}

} // namespace
} // namespace orvane::testsupport
