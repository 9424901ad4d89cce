/*
 * Checks the account settings page and its host through the shared account-page fixture. It covers
 * the technical-report entry, the version row, the update check, the help actions, the
 * browser-entry message and the host's change notifications. Each test calls page() actions and
 * then reads rows or fixture state. A report request finishes only when finishReport hands over a
 * result and moves the fixture's virtual clock, so completion never happens inside the start call
 * itself.
 */
#include "tests/orvane/settings/AccountPageFixture.h"

namespace orvane {
namespace {

class TavrinSettingsAccountPageTest : public AccountPageFixture {
protected:
    // Gives the pending report request its result, where nullopt stands for a failed preparation.
    // It then advances one second of virtual time so the page's waiting request can complete; the
    // assertions after each call depend on that advance.
    void finishReport(std::optional<PreparedDictationTechnicalReport> report) {
        nextReport = std::move(report);
        reportReady = true;
        time.advance(std::chrono::seconds(1));
    }
};

TEST_F(TavrinSettingsAccountPageTest, TheReportEntryGoesThroughItsThreeStates) {
    const auto expectIdle = [&](std::optional<std::string> description) {
        EXPECT_FALSE(page().isPreparingReport());
        EXPECT_EQ(page().reportRow().row.label, "Отчёт об ошибке");
        EXPECT_EQ(page().reportRow().row.description, description);
    };
    expectIdle(std::nullopt);
    EXPECT_EQ(TavrinSettingsAccountPage::kReportButtonTitle, "Отправить отчёт");

    // Two failing rounds in a row show that the previous failure text is cleared by the next start
    // and then set again. They also show that the stored prepared report stays empty after each
    // failure.
    for (int attempt = 0; attempt < 2; ++attempt) {
        page().startTechnicalReport();
        EXPECT_TRUE(page().isPreparingReport());
        EXPECT_EQ(page().reportRow().row.description, std::nullopt) << "cleared at each start";
        // A second start while the first is still preparing must not issue another request. So
        // reportRequests reads 1 after round 0 and 2 after round 1, that is attempt + 1.
        page().startTechnicalReport();
        time.advance(std::chrono::seconds(1));
        EXPECT_EQ(reportRequests, attempt + 1) << "a second tap while preparing is refused";
        finishReport(std::nullopt);
        expectIdle("Не удалось подготовить отчёт. Журнал сохранён; попробуйте ещё раз.");
        EXPECT_FALSE(state().preparedTechnicalReport->has_value());
    }

    // A successful report clears the failure description left by the rounds above and is published
    // into the prepared-report state with its data unchanged.
    page().startTechnicalReport();
    PreparedDictationTechnicalReport report;
    report.data = R"({"events":[]})";
    finishReport(report);
    expectIdle(std::nullopt);
    ASSERT_TRUE(state().preparedTechnicalReport->has_value());
    EXPECT_EQ((*state().preparedTechnicalReport)->data, report.data);
}

TEST_F(TavrinSettingsAccountPageTest, APageLeftWhilePreparingGivesTheButtonBackAndIgnoresTheLateReport) {
    page().startTechnicalReport();
    EXPECT_TRUE(*state().isPreparingTechnicalReport);
    // Dropping the host while a report is preparing must release the preparing flag at once. The
    // result delivered afterwards must not be stored.
    dropHost();
    EXPECT_FALSE(*state().isPreparingTechnicalReport);
    finishReport(PreparedDictationTechnicalReport{});
    EXPECT_FALSE(state().preparedTechnicalReport->has_value());
}

TEST_F(TavrinSettingsAccountPageTest, TheVersionRowReadsTavrinAndTheShortVersion) {
    struct Case {
        std::optional<platform::PropertyValue> version;
        const char* label;
    };
    // A present version is appended after a space, an empty one leaves only the trailing space,
    // and a missing key falls back to Unknown.
    const Case cases[] = {
        {platform::PropertyValue(std::string("1.8.2")), "Tavrin 1.8.2"},
        {platform::PropertyValue(std::string("")), "Tavrin "},
        {std::nullopt, "Tavrin Unknown"},
    };
    for (const Case& c : cases) {
        desktop.process().setInfoValue("CFBundleShortVersionString", c.version);
        // Dropping the host makes the next page() call build its row from the info value just set.
        dropHost();
        EXPECT_EQ(page().versionRow().row.label, c.label);
        EXPECT_EQ(page().versionRow().row.description, "Текущая версия");
    }
    EXPECT_EQ(TavrinSettingsAccountPage::kVersionIdentifier, "settings-account-version");
}

TEST_F(TavrinSettingsAccountPageTest, TheUpdateCheckRunsOnlyWhileItCan) {
    // With updates unavailable the button is disabled, and a request is ignored rather than
    // counted. Once updates become available, one request gives exactly one check.
    EXPECT_FALSE(page().checkForUpdatesEnabled()) << "disabled but still shown";
    page().requestUpdateCheck();
    EXPECT_EQ(updates.checks, 0);
    updates.available = true;
    EXPECT_TRUE(page().checkForUpdatesEnabled());
    page().requestUpdateCheck();
    EXPECT_EQ(updates.checks, 1);
}

TEST_F(TavrinSettingsAccountPageTest, HelpOpensTheSupportPageAndTheContactSheetWithTheDigestOrNone) {
    EXPECT_EQ(page().questionsRow().row.label, "Частые вопросы");
    EXPECT_EQ(page().supportRow().row.label, "Поддержка");
    page().openSupportPage();
    EXPECT_EQ(desktop.workspace().openedURLs(), std::vector<std::string>{"https://tavrin.example/support/"});
    // supportPageURL appends the support path with a trailing slash to the base it is given, and
    // openSupportPage opens exactly that one address.
    EXPECT_EQ(TavrinSettingsAccountPage::supportPageURL("https://tavrin.example"), "https://tavrin.example/support/");

    // Without an account identifier the contact sheet still opens and the identifier is nullopt. A
    // 64-character identifier is passed through whole.
    EXPECT_EQ(page().supportContactIdentifier(), std::nullopt);
    page().writeToSupport();
    EXPECT_TRUE(*state().showSupportContactSheet);
    account.identifier = std::string(64, 'a');
    EXPECT_EQ(page().supportContactIdentifier(), std::string(64, 'a'));
}

TEST_F(TavrinSettingsAccountPageTest, TheBrowserEntryMessageShowsVerbatimWhileSet) {
    EXPECT_EQ(page().browserEntryMessage(), std::nullopt) << "the card is followed directly by the diagnostics";
    browserEntry.failure =
        std::string("Не удалось подтвердить открытие кабинета. Проверьте подключение и состояние аккаунта.");
    EXPECT_EQ(page().browserEntryMessage(),
              "Не удалось подтвердить открытие кабинета. Проверьте подключение и состояние аккаунта.");
    EXPECT_EQ(TavrinSettingsAccountHost::frame().title, "Аккаунт");
    EXPECT_FALSE(TavrinSettingsAccountHost::frame().compact);
    EXPECT_EQ(TavrinSettingsAccountPage::kSectionTitles,
              (std::array<std::string_view, 3>{"Диагностика", "Помощь", "Обновления"}));
    EXPECT_EQ(TavrinSettingsAccountPage::kFooter, "История диктовок хранится на вашем компьютере.");
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

class TavrinSettingsAccountHostTest : public AccountPageFixture {};

// Every observed property change fires the callback: the report start, the sign-out alert, the
// account-switch sheet, and one call each for the browser-entry failure and update availability,
// hence afterSheet + 2.
TEST_F(TavrinSettingsAccountHostTest, ObserversHearOfTheReportTheAlertTheSheetTheMessageAndTheUpdateButton) {
    int changes = 0;
    auto observation = host().observe([&] { ++changes; });
    page().startTechnicalReport();
    EXPECT_GE(changes, 1);
    const int afterStart = changes;
    // The sign-in gives requestSignOut an account to act on, so the alert actually changes.
    account.signInWithEmail("anna@example.com");
    card().requestSignOut();
    EXPECT_GT(changes, afterStart);
    const int afterAlert = changes;
    card().switchAccount();
    EXPECT_GT(changes, afterAlert);
    const int afterSheet = changes;
    browserEntry.failure = std::string("x");
    updates.available = true;
    EXPECT_EQ(changes, afterSheet + 2);
    // After the observation is reset the callback is gone, so cancelSignOut leaves the count where
    // it was.
    observation.reset();
    host().cancelSignOut();
    EXPECT_EQ(changes, afterSheet + 2);
}

} // namespace
} // namespace orvane
