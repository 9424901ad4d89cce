#include "orvane/settings/MemoryPauseMainFooter.h"

#include "orvane/history/DictationHistoryStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

// The session as the settings window sees it, with the four facts set by the test.
class FooterSessionStandIn final : public SessionSettingsRole {
public:
    const DictationSessionPublishedState& published() const override { return published_; }
    MemoryPauseSummary memoryPauseSummary() const override {
        // mutable so the const override can count how often the footer asks for the summary.
        ++summaryReads;
        return summary;
    }
    const HistoryStorePublishedState& historyPublished() const override { return history_; }

    // Starting values; the tests then drive state, progress phase and admission through these
    // published fields.
    DictationSessionPublishedState published_{
        MicrophonePermissionStatus::authorized, AccessibilityPermissionStatus::granted,
        GlobalHotkeyShortcutPreset::rightCommand, RecordingActivationMode::tapToggle};
    HistoryStorePublishedState history_{HistoryRetentionPolicy::latest50, HistoryStorageLimit{}};
    MemoryPauseSummary summary;
    mutable int summaryReads = 0;
};

class MemoryPauseMainFooterTest : public ::testing::Test {
protected:
    FooterSessionStandIn session;
    std::vector<std::string> opened;
    // Each link callback records its destination, so a test can check that exactly one of the two
    // was called.
    MemoryPauseMainFooter footer{session, [this] { opened.push_back("history"); },
                                 [this] { opened.push_back("account"); }};
};

TEST_F(MemoryPauseMainFooterTest, DrawsNothingWhileAdmissionIsOpen) {
    // The summary would warrant a presentation, but admission is left at its starting value, so
    // the footer stays empty.
    session.summary = {.unfinishedWork = true, .accountMounted = true};
    session.published_.state.set(DictationSessionState::recording());
    EXPECT_EQ(footer.presentation().get(), std::nullopt);
    // With no presentation the link calls neither callback.
    footer.activateLink();
    EXPECT_TRUE(opened.empty());
}

TEST_F(MemoryPauseMainFooterTest, ChoosesOneOfFivePresentationsWithItsTextAndLink) {
    struct Case {
        const char* name;
        MemoryPauseSummary summary;
        MemoryPauseMainPresentation presentation;
        std::string message;
        std::string link;
        std::string opens;
    };
    // Priority seen in these cases: unfinished work gives protectedContent, mounted or not, even
    // with visible results. Results of another account beat visible ones. Visible results alone
    // give the history link. With no account mounted the kind is accountUnavailable, and a mounted
    // account with nothing gives waiting.
    const std::vector<Case> cases = {
        {"mounted, nothing held, no results",
         {.accountMounted = true},
         MemoryPauseMainPresentation::waiting,
         "Tavrin продолжит после восстановления памяти.",
         "Аккаунт",
         "account"},
        {"mounted, visible results",
         {.visibleResults = true, .accountMounted = true},
         MemoryPauseMainPresentation::visibleReadyResult,
         "Несохранённый текст доступен в Истории.",
         "История",
         "history"},
        {"foreign results beat visible ones",
         {.resultsOfAnotherAccount = true, .visibleResults = true, .accountMounted = true},
         MemoryPauseMainPresentation::foreignAccount,
         "Данные другого аккаунта. Не закрывайте Tavrin.",
         "Аккаунт",
         "account"},
        {"no namespace, nothing held",
         {},
         MemoryPauseMainPresentation::accountUnavailable,
         "Аккаунт ещё проверяется. Откройте Аккаунт.",
         "Аккаунт",
         "account"},
        {"content held, mounted",
         {.unfinishedWork = true, .visibleResults = true, .accountMounted = true},
         MemoryPauseMainPresentation::protectedContent,
         "Диктовка не завершена. Не закрывайте Tavrin.",
         "Аккаунт",
         "account"},
        {"content held, no namespace",
         {.unfinishedWork = true},
         MemoryPauseMainPresentation::protectedContent,
         "Диктовка не завершена. Не закрывайте Tavrin.",
         "Аккаунт",
         "account"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.summary = c.summary;
        // Closing admission is a change here because the previous iteration reopened it, so the
        // footer recomputes with this case's summary.
        session.published_.memoryAdmissionOpen.set(false);
        ASSERT_EQ(footer.presentation().get(), c.presentation);
        // message and linkTitle are static and depend on the presentation alone.
        EXPECT_EQ(MemoryPauseMainFooter::message(c.presentation), c.message);
        EXPECT_EQ(MemoryPauseMainFooter::linkTitle(c.presentation), c.link);
        opened.clear();
        footer.activateLink();
        EXPECT_EQ(opened, std::vector<std::string>{c.opens});
        // Reopening admission clears the presentation for the next case.
        session.published_.memoryAdmissionOpen.set(true);
        EXPECT_EQ(footer.presentation().get(), std::nullopt);
    }
}

TEST_F(MemoryPauseMainFooterTest, FollowsChangesOfTheSessionAndTheHistory) {
    session.summary = {.accountMounted = true};
    session.published_.memoryAdmissionOpen.set(false);
    ASSERT_EQ(footer.presentation().get(), MemoryPauseMainPresentation::waiting);

    std::vector<std::optional<MemoryPauseMainPresentation>> seen;
    auto subscription = footer.presentation().onDidChange([&](const auto& value) { seen.push_back(value); });

    // A ready result of the mounted account reaches the history.
    session.summary.visibleResults = true;
    // Setting the history's ready results is what prompts the footer to re-read the summary and
    // see visibleResults.
    session.history_.volatileReadyResults.set({});
    // A dictation starts holding content.
    session.summary.unfinishedWork = true;
    session.published_.state.set(DictationSessionState::recording());
    // Nothing moved: no new presentation is published.
    session.published_.progressPhase.set(DictationProgressPhase::idle);
    // The account is unmounted and the work finished.
    session.summary = {};
    // A history revision change prompts the re-read that sees the cleared summary, giving
    // accountUnavailable.
    session.history_.historyRevision.set(7);
    // Admission reopens.
    session.published_.memoryAdmissionOpen.set(true);

    // Four publications, one per distinct value; the idle-phase step re-published nothing.
    EXPECT_EQ(seen, (std::vector<std::optional<MemoryPauseMainPresentation>>{
                        MemoryPauseMainPresentation::visibleReadyResult, MemoryPauseMainPresentation::protectedContent,
                        MemoryPauseMainPresentation::accountUnavailable, std::nullopt}));
}

TEST(MemoryPauseMainFooterLook, TitleIdentifierAndSymbol) {
    EXPECT_EQ(MemoryPauseMainFooter::kTitle, "Пауза из-за памяти");
    EXPECT_EQ(MemoryPauseMainFooter::kAccessibilityIdentifier, "memory-pause-main-footer");
    EXPECT_EQ(MemoryPauseMainFooter::kSymbol, "memorychip");
}

} // namespace
} // namespace orvane
