// The Appearance, Account and History pages in the settings window of the host on Qt's offscreen platform: the pages
// over stand-ins of the services they use, clicked through Qt; what the clicks change is read back from the views,
// the stores and the stand-ins.
#include "tests/ui/qt/settings/SettingsWindowQtWorld.h"

#include "orvane/settings/PresentedAccountEmailSheet.h"
#include "orvane/settings/SettingsAccountAreaViews.h"
#include "orvane/settings/TavrinSettingsAccountHost.h"
#include "orvane/settings/TavrinSettingsAppearancePage.h"
#include "orvane/settings/TavrinSettingsHistoryHost.h"
#include "tests/orvane/settings/AccountEmailCodeServiceDouble.h"
#include "tests/orvane/settings/AccountPageFixture.h"

#include <gtest/gtest.h>

namespace orvane::ui::testing {
namespace {

// The stand-ins the pages borrow: they outlive the window's world, which closes the pages.
struct QtSettingsAccountAreaSources {
    SettingsMenuBarStandIn menuBar;
    SettingsReadyBarStandIn readyBar;
    SettingsAccountStandIn account;
    SettingsBrowserEntryStandIn browserEntry;
    SettingsUpdatesStandIn updates;
    SettingsHistorySourceStandIn history;
    std::shared_ptr<testsupport::AccountEmailCodeServiceDouble> emailCode =
        std::make_shared<testsupport::AccountEmailCodeServiceDouble>();
    int signOuts = 0;
};

// Because the sources are the first base, they are constructed before the window's world and
// destroyed after it, following the order of base classes.
class QtSettingsAccountAreaTest : public QtSettingsAccountAreaSources, public SettingsWindowQtWorld {
protected:
    // Each factory runs when the window makes its page, receives the view's state, and stores its
    // host in a member so that the tests can reach the live model.
    void open() {
        TavrinSettingsView::PageFactories pages{
            .appearance =
                [this](TavrinSettingsViewState& state) {
                    auto page = std::make_shared<TavrinSettingsAppearancePage>(
                        TavrinSettingsAppearancePage::Dependencies{state, menuBar, readyBar});
                    return platform::WindowContent{.viewName = std::string(kSettingsAppearancePageViewName),
                                                   .viewModel = page};
                },
            .history =
                [this](TavrinSettingsViewState& state) {
                    // The history host asks makeContent for one content per identity, which lets
                    // the test record each identity it is given.
                    historyHost = std::make_shared<TavrinSettingsHistoryHost>(TavrinSettingsHistoryHost::Dependencies{
                        .account = account,
                        .history = history,
                        .main = world.loop,
                        .scope = time.scope(),
                        .makeContent = [this](const std::string& identity) { return makeHistoryContent(identity); },
                        .synchronize = {}});
                    // The subscription is kept in a member so that it lives as long as the
                    // fixture, instead of ending when this lambda returns.
                    historyFollowing = historyHost->showWhileSelected(state.navigation());
                    return platform::WindowContent{.viewName = std::string(kSettingsHistoryPageViewName),
                                                   .viewModel = historyHost};
                },
            .account =
                [this](TavrinSettingsViewState& state) {
                    // The presenter must exist before the email sheet, which is built over it. A
                    // later call to the factory replaces both.
                    presenter.emplace(state, emailCode, world.loop, time.scope());
                    emailSheet.emplace(*presenter);
                    accountHost = std::make_shared<TavrinSettingsAccountHost>(
                        TavrinSettingsAccountPage::Dependencies{
                            .card = {.state = state,
                                     .account = account,
                                     .browserEntry = browserEntry,
                                     .main = world.loop,
                                     .signOut = [this] { ++signOuts; }},
                            .updates = updates,
                            .workspace = desktop.workspace(),
                            .prepareTechnicalReport =
                                []() -> concurrency::Task<std::optional<PreparedDictationTechnicalReport>> {
                                co_return std::nullopt;
                            },
                            .scope = time.scope(),
                            .supportPageURL = "https://tavrin.example/support/",
                        },
                        *emailSheet);
                    return platform::WindowContent{.viewName = std::string(kSettingsAccountPageViewName),
                                                   .viewModel = accountHost};
                },
        };
        // The session is set to idle before the window opens, so the pages start from an idle
        // dictation state.
        session.published_.state = DictationSessionState::idle();
        showSettingsWindow(TavrinSettingsView::Inputs{.navigation = navigation,
                                                      .loginItems = loginItemsStandIn(),
                                                      .microphonePicker = microphone,
                                                      .onMissingCorePermissions = {},
                                                      .pages = std::move(pages)});
    }
    // Each history content is the host's form fixture, one model per identity.
    platform::WindowContent makeHistoryContent(const std::string& identity) {
        // Each call appends a new model and its identity, so historyIdentities keeps the order of
        // the mounts and each content gets a distinct view.
        historyContents.push_back(std::make_shared<FormFixtureModel>());
        historyIdentities.push_back(identity);
        return platform::WindowContent{.viewName = "formFixture", .viewModel = historyContents.back()};
    }

    std::shared_ptr<TavrinSettingsNavigation> navigation = std::make_shared<TavrinSettingsNavigation>();
    std::shared_ptr<SettingsMicrophonePickerStandIn> microphone = std::make_shared<SettingsMicrophonePickerStandIn>();
    // These are kept so that every content made for an identity stays alive for the whole test.
    std::vector<std::shared_ptr<FormFixtureModel>> historyContents;
    std::vector<std::string> historyIdentities;
    std::optional<AccountEmailSheetPresenter> presenter;
    std::optional<PresentedAccountEmailSheet> emailSheet;
    std::shared_ptr<TavrinSettingsAccountHost> accountHost;
    std::shared_ptr<TavrinSettingsHistoryHost> historyHost;
    // This holds the history host's following of the navigation for the fixture's lifetime.
    concurrency::Subscription historyFollowing;
};

TEST_F(QtSettingsAccountAreaTest, TheAppearancePageStoresTheThemeAndShowsARefusedMenuBarChange) {
    open();
    click("settings-sidebar-appearance");
    ASSERT_TRUE(shown("settingsAppearancePage"));
    EXPECT_EQ(text("settingsAppearancePageFrameTitle"), "Оформление");
    EXPECT_EQ(text("settingsAppearanceThemeRowDescription"), "Автоматически использовать оформление Linux");
    EXPECT_EQ(text("settings-appearance-darkTitle"), "Тёмная");

    click("settings-appearance-dark");
    // Picking dark stores the mode under the defaults key and overrides the application's
    // appearance in the same click.
    EXPECT_EQ(defaults.string("Tavrin.appearanceMode"), "dark");
    EXPECT_EQ(desktop.application().appearanceOverride(), platform::Appearance::darkAqua);
    EXPECT_EQ(text("settingsAppearanceThemeRowDescription"), "Всегда использовать тёмное оформление");
    // The fill moves to the chosen cell with the picker's short animation.
    const QColor accent = world.desktop.views().theme().palette().value("controlAccent").value<QColor>();
    ASSERT_TRUE(
        world.runUntil([&] { return item("settings-appearance-dark")->property("color").value<QColor>() == accent; }));
    // The cell that lost the selection becomes fully transparent.
    EXPECT_EQ(item("settings-appearance-system")->property("color").value<QColor>().alpha(), 0);

    // With hiding refused, the click is undone and the description explains why.
    menuBar.canHide = false;
    click("settingsAppearanceMenuBar");
    EXPECT_TRUE(item("settingsAppearanceMenuBar")->property("checked").toBool()) << "the switch snaps back";
    EXPECT_EQ(text("settingsAppearanceMenuBarRowDescription"),
              "Значок Tavrin нельзя скрыть, пока приложение нельзя открыть повторным запуском.");
    menuBar.canHide = true;
    click("settingsAppearanceMenuBar");
    EXPECT_FALSE(item("settingsAppearanceMenuBar")->property("checked").toBool());
    EXPECT_EQ(text("settingsAppearanceMenuBarRowDescription"), "Значок скрыт. Tavrin открывается повторным запуском");

    click("settingsAppearanceReadyBar");
    EXPECT_EQ(readyBar.writes, std::vector<bool>{false});
}

TEST_F(QtSettingsAccountAreaTest, TheAccountCardSignsInSwitchesLayoutsAndConfirmsTheSignOut) {
    // The version is set before the window opens, and the version label checked near the end of
    // this test reads it.
    desktop.process().setInfoValue("CFBundleShortVersionString", platform::PropertyValue(std::string("1.8.2")));
    // The account starts anonymous, so the card shows the no-email state and the sign-in button.
    account.signInAnonymously();
    open();
    click("settings-sidebar-account");
    ASSERT_TRUE(shown("settingsAccountPage"));
    EXPECT_EQ(text("settingsAccountAnonymousTitle"), "Почта не добавлена");
    EXPECT_FALSE(shown("settingsAccountEntryMessage"));
    click("settingsAccountSignIn");
    // The card's sign-in sets the view state flag that the presenter watches.
    EXPECT_TRUE(*view->state().showAccountEmailSheet);
    // The presenter's sheet is drawn over the page, in the sign-in mode the card asked for.
    ASSERT_TRUE(shown("accountEmailSheet"));
    EXPECT_TRUE(shown("settingsAccountSheetScrim"));
    ASSERT_NE(presenter->sheet(), nullptr);
    EXPECT_FALSE(presenter->sheet()->switchingNamedAccount());
    // A slot taller than 100 shows that the sheet was laid out inside the page rather than
    // collapsed.
    EXPECT_GT(item("settingsAccountSheetSlot")->height(), 100);
    click("accountEmailSheetClose"); // the sheet goes from inside its own click
    // The scrim leaves on a later turn of the loop, not inside the close click, so the test waits
    // for it.
    ASSERT_TRUE(world.runUntil([&] { return !shown("settingsAccountSheetScrim"); }));
    EXPECT_FALSE(*view->state().showAccountEmailSheet);
    ASSERT_TRUE(world.runUntil([&] { return item("accountEmailSheet") == nullptr; })) << "its view is gone";

    account.signInWithEmail("anna@example.com");
    ASSERT_TRUE(world.runUntil([&] { return shown("settingsAccountEmailRow"); }));
    EXPECT_EQ(text("settingsAccountEmail"), "anna@example.com");
    EXPECT_TRUE(item("settingsAccountEmailRow")->property("wide").toBool());
    // A 70-character local part is too long for the wide layout, so the email row switches to the
    // narrow layout.
    account.signInWithEmail(std::string(70, 'a') + "@example.com");
    ASSERT_TRUE(world.runUntil([&] { return !item("settingsAccountEmailRow")->property("wide").toBool(); }));

    click("settingsAccountSignOut");
    ASSERT_TRUE(shown("settingsAccountAlert"));
    EXPECT_EQ(text("settingsAccountAlertTitle"), "Выйти на этом компьютере?");
    click("settingsAccountAlertConfirm");
    EXPECT_FALSE(shown("settingsAccountAlert"));
    EXPECT_EQ(signOuts, 1);

    EXPECT_EQ(text("settings-account-versionLabel"), "Tavrin 1.8.2");
    EXPECT_TRUE(item("settings-account-check-for-updates")->property("disabled").toBool()) << "shown, disabled";
    updates.available = true;
    EXPECT_FALSE(item("settings-account-check-for-updates")->property("disabled").toBool());
    click("settings-account-check-for-updates");
    EXPECT_EQ(updates.checks, 1);
    click("settingsAccountReportButton");
    ASSERT_TRUE(world.runUntil([&] { return !text("settingsAccountReportRowDescription").isEmpty(); }));
    EXPECT_EQ(text("settingsAccountReportRowDescription"),
              "Не удалось подготовить отчёт. Журнал сохранён; попробуйте ещё раз.");
    browserEntry.failure =
        std::string("Не удалось подтвердить открытие кабинета. Проверьте подключение и состояние аккаунта.");
    EXPECT_TRUE(shown("settingsAccountEntryMessage"));
}

TEST_F(QtSettingsAccountAreaTest, TheHistoryHostCarriesTheSignedOutIdentityUntilAnAccountIsMounted) {
    open();
    click("settings-sidebar-history");
    ASSERT_TRUE(shown("settingsHistoryHost"));
    // Before an account is mounted, the host carries the signed-out identity.
    EXPECT_EQ(item("settingsHistoryHost")->property("identity").toString(), "signed-out");
    QQuickItem* first = ViewEngine::findItem(item("settingsHistoryContent"), QStringLiteral("formField"));
    ASSERT_NE(first, nullptr) << "the content is drawn inside the host";
    // Mounting an account makes the host ask for a second content, under the new identity.
    history.mount(std::string("ns-anna"));
    ASSERT_TRUE(world.runUntil(
        [&] { return item("settingsHistoryHost")->property("identity").toString() == QStringLiteral("ns-anna"); }));
    // makeContent was called once per identity, in mount order.
    EXPECT_EQ(historyIdentities, (std::vector<std::string>{"signed-out", "ns-anna"}));
    // The new account's content replaces the old one's view.
    ASSERT_TRUE(world.runUntil([&] {
        QQuickItem* field = ViewEngine::findItem(item("settingsHistoryContent"), QStringLiteral("formField"));
        return field && field != first;
    }));
    // Leaving the page hides the host, and its content's items are later released.
    click("settings-sidebar-general");
    EXPECT_FALSE(shown("settingsHistoryHost"));
    ASSERT_TRUE(world.runUntil([&] {
        return !ViewEngine::findItem(item("settingsHistoryContent"), QStringLiteral("formField"));
    })) << "leaving the page lets its content go";
}

} // namespace
} // namespace orvane::ui::testing
