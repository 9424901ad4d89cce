/*
 * Builds the settings window's snapshot states for the Appearance, Account and History pages.
 * accountSettingsSnapshotStates lists each state with its window size, expected texts, shown flags
 * and pixel probes. Each state's makeView goes through accountSettingsWindow, which makes an
 * AccountSettingsSnapshotFixture against the scene and hands the fixture's TavrinSettingsView to
 * the view engine. The fixture plays every role the view and its page factories ask for and
 * answers with fixed values. An Arrangement supplies what varies: the page, the theme, the
 * menu-bar error, the e-mail, the browser entry's failure and one change applied to the view
 * state.
 */
#include "ui/qt/snapshots/SnapshotStates.h"

#include "concurrency/ServiceScope.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/TavrinHistorySettingsContent.h"
#include "orvane/session/roles/SessionSettingsRole.h"
#include "orvane/settings/AccountBrowserEntryStatus.h"
#include "orvane/settings/AccountEmailSheetSlot.h"
#include "orvane/settings/SettingsAccountAreaViews.h"
#include "orvane/settings/SettingsAccountRole.h"
#include "orvane/settings/SettingsHistorySource.h"
#include "orvane/settings/SettingsMenuBarVisibilityRole.h"
#include "orvane/settings/SettingsMicrophonePicker.h"
#include "orvane/settings/SettingsReadyBarRole.h"
#include "orvane/settings/SettingsUpdateCheckRole.h"
#include "orvane/settings/TavrinSettingsAccountHost.h"
#include "orvane/settings/TavrinSettingsAppearancePage.h"
#include "orvane/settings/TavrinSettingsHistoryHost.h"
#include "orvane/settings/TavrinSettingsView.h"
#include "platform/NotificationCenter.h"
#include "platform/linux/HeadlessApplication.h"
#include "platform/linux/HeadlessDesktopPorts.h"
#include "platform/linux/LinuxProcess.h"
#include "platform/linux/LinuxWorkspace.h"
#include "ui/qt/host/ViewEngine.h"
#include "ui/qt/snapshots/HistoryPageFixture.h"
#include "ui/qt/snapshots/SnapshotDefaults.h"

namespace orvane::ui {

using namespace snapshot_kit;

namespace {

// Each of these texts appears both in an arrangement and in the item check of the same state, so
// the text expected on screen is exactly the one the fixture published.
constexpr const char* kAccountSnapshotEmail = "anna.karenina@example.com";
// The emailNarrow state uses this address to lay out the e-mail row with a value far wider than
// the one in emailWide.
constexpr const char* kAccountSnapshotLongEmail =
    "anna.arkadyevna.karenina.oblonskaya.scherbatskaya.levina@very-long-mail-domain.example.com";
// The entryFailure state publishes this text through message() and expects it in
// settingsAccountEntryMessage.
constexpr const char* kAccountSnapshotEntryFailure =
    "Не удалось подтвердить открытие кабинета. Проверьте подключение и состояние аккаунта.";

// The settings window on the Appearance, Account or History page over services the state arranges: the menu-bar
// setting (visible, or refusing with its error), the account (anonymous, in a build with or without e-mail sign-in, or
// signed in with an address), the browser entry's message, the update check, no mounted history (the History page
// shows the history area's page over a store of its own that mounts no account). Nothing a snapshot does reaches a
// real service.
struct AccountSettingsSnapshotFixture final : SessionSettingsRole,
                                              SettingsMenuBarVisibilityRole,
                                              SettingsReadyBarRole,
                                              SettingsAccountRole,
                                              AccountBrowserEntryStatus,
                                              SettingsUpdateCheckRole,
                                              SettingsHistorySource,
                                              AccountEmailSheetSlot {
    // With every default kept, this gives the Appearance page in the system theme, an anonymous
    // session, e-mail sign-in allowed and no errors. Each state overrides only the fields it
    // names. accountState forces the destination to account whatever is set here.
    struct Arrangement {
        // The page the navigation opens on.
        TavrinSettingsDestination destination = TavrinSettingsDestination::appearance;
        // Reaches the view only through the defaults written in the constructor.
        TavrinAppearanceMode theme = TavrinAppearanceMode::system;
        // Copied into menuBarError at construction, and errorMessage publishes it from there.
        std::optional<std::string> menuBarError = {};
        // None: an anonymous session.
        std::optional<std::string> email = {};
        // Returned by allowsEmailCodeSignIn. The anonymousWithoutButton state sets it to false and
        // expects settingsAccountSignIn to be hidden.
        bool emailCodeSignIn = true;
        // Copied into entryFailure, which message() publishes as the browser entry's text.
        std::optional<std::string> entryFailure = {};
        // Called once on the view's state after the view is built. It sets flags that no role
        // publishes, such as isPreparingTechnicalReport, technicalReportError or
        // confirmAccountSignOut.
        std::function<void(TavrinSettingsViewState&)> arrangeState = {};
    };

    // A picker that reports an effective device, publishes no notice and does nothing on refresh.
    struct Microphone final : SettingsMicrophonePicker {
        void refresh() override {}
        const concurrency::Published<std::optional<std::string>>& notice() const override { return noNotice; }
        bool hasEffectiveDevice() const override { return true; }
        std::string pillTitle() const override { return "Встроенный микрофон"; }
        // Nothing writes to it after construction, so notice keeps its initial value.
        concurrency::Published<std::optional<std::string>> noNotice;
    };
    // A login item that always reports notRegistered and ignores every request.
    struct LoginItem final : LaunchAtLoginServicing {
        LaunchAtLoginStatus status() const override { return LaunchAtLoginStatus::notRegistered; }
        void registerItem() override {}
        void unregisterItem() override {}
        void openSystemSettingsLoginItems() override {}
    };

    // Alerts nobody answers: a snapshot opens none.
    struct AccountHistorySnapshotAlerts final : platform::Alerts {
        // Returns kAlertAborted for every request without showing anything.
        int runModal(const platform::AlertRequest&) override { return platform::kAlertAborted; }
    };

    // Members are initialised in declaration order, not in the order of this list. time_ and log_
    // come first, and process is built before application, which takes it. main and scope are the
    // virtual time's main executor and scope. The body publishes the arranged values before the
    // view exists and builds the view last.
    AccountSettingsSnapshotFixture(concurrency::VirtualTime& time, platform::Log& log, Arrangement arrangement)
        : time_(time), log_(log),
          publishedState(MicrophonePermissionStatus::authorized, AccessibilityPermissionStatus::granted,
                         GlobalHotkeyShortcutPreset::rightOption, RecordingActivationMode::tapToggle),
          application(time.main(), process), main(time.main()), scope(time.scope()),
          arrangement_(std::move(arrangement)) {
        // The published state starts with an authorised microphone, granted accessibility, the
        // right-option preset and tap-to-toggle. The session state is then set to idle on top of
        // that.
        publishedState.state = DictationSessionState::idle();
        menuBarError = arrangement_.menuBarError;
        entryFailure = arrangement_.entryFailure;
        // Both branches use signedIn. With no e-mail this is the anonymous case, which matches
        // hasAuthenticatedSession always returning true and hasAnonymousSession returning true
        // only when no e-mail is arranged.
        authState = arrangement_.email ? SupabaseAuthState::signedIn(*arrangement_.email)
                                       : SupabaseAuthState::signedIn(std::nullopt);
        // The theme is stored as the mode's raw value under the appearance key, and the result of
        // set is discarded.
        static_cast<void>(defaults->set(kTavrinAppearanceModeKey, std::string(rawValue(arrangement_.theme))));
        // One logger serves as both the asr and the log dependency.
        const platform::Logger logger(log, "com.varnel.dictation", "settings");
        // The fixture passes itself as the session, so the view holds a reference into the
        // fixture, and the page factories below capture this for the same reason.
        view = std::make_shared<TavrinSettingsView>(
            TavrinSettingsView::Dependencies{.session = *this,
                                             .defaults = *defaults,
                                             .notifications = notifications,
                                             .main = time.main(),
                                             .application = application,
                                             .process = process,
                                             .keyboard = keyboard,
                                             .asr = logger,
                                             .log = logger},
            TavrinSettingsView::Inputs{.navigation =
                                           std::make_shared<TavrinSettingsNavigation>(arrangement_.destination),
                                       .loginItems = std::make_unique<LoginItem>(),
                                       .microphonePicker = std::make_shared<Microphone>(),
                                       .onMissingCorePermissions = [] {},
                                       .pages = pages()});
        // Runs only after the view exists, so the change lands on the state the view uses. An
        // empty function is skipped.
        if (arrangement_.arrangeState)
            arrangement_.arrangeState(view->state());
    }

    // Each factory builds its page from the view's state when the view asks for that destination.
    // Every factory captures this, so the pages it builds depend on the fixture staying alive.
    TavrinSettingsView::PageFactories pages() {
        return {
            .appearance =
                [this](TavrinSettingsViewState& state) {
                    // The fixture fills both role arguments that follow the state.
                    auto page = std::make_shared<TavrinSettingsAppearancePage>(
                        TavrinSettingsAppearancePage::Dependencies{state, *this, *this});
                    return platform::WindowContent{.viewName = std::string(kSettingsAppearancePageViewName),
                                                   .viewModel = page};
                },
            .history =
                [this](TavrinSettingsViewState& state) {
                    // The host and its subscription are kept in members so they outlive the
                    // factory call. makeContent ignores its string argument and always returns the
                    // fixture's own history page. synchronize is left empty.
                    historyHost = std::make_shared<TavrinSettingsHistoryHost>(TavrinSettingsHistoryHost::Dependencies{
                        .account = *this,
                        .history = *this,
                        .main = main,
                        .scope = scope,
                        .makeContent = [this](const std::string&) { return historyContent(); },
                        .synchronize = {}});
                    // The subscription returned here is held in historyFollowing for the fixture's
                    // lifetime.
                    historyFollowing = historyHost->showWhileSelected(state.navigation());
                    return platform::WindowContent{.viewName = std::string(kSettingsHistoryPageViewName),
                                                   .viewModel = historyHost};
                },
            .account =
                [this](TavrinSettingsViewState& state) {
                    // The card gets the view state, the fixture as both the account and the
                    // browser entry, and a sign-out that does nothing. The fixture is also the
                    // update role and the final argument.
                    auto host = std::make_shared<TavrinSettingsAccountHost>(
                        TavrinSettingsAccountPage::Dependencies{
                            .card = {.state = state,
                                     .account = *this,
                                     .browserEntry = *this,
                                     .main = main,
                                     .signOut = [] {}},
                            .updates = *this,
                            .workspace = workspace,
                            .prepareTechnicalReport =
                                []() -> concurrency::Task<std::optional<PreparedDictationTechnicalReport>> {
                                // The report task finishes at once with no report. The
                                // reportPreparing and reportFailed states therefore set the view
                                // state directly through arrangeState.
                                co_return std::nullopt;
                            },
                            .scope = scope,
                            .supportPageURL = "https://tavrin.example/support/",
                        },
                        *this);
                    return platform::WindowContent{.viewName = std::string(kSettingsAccountPageViewName),
                                                   .viewModel = host};
                },
        };
    }

    // The history area's page over its own store, which mounts no account.
    platform::WindowContent historyContent() {
        // The page is made on the first request and reused afterwards, so later calls return the
        // same page model.
        if (!historyPage)
            historyPage = std::make_unique<HistoryPageFixture>(time_, log_, historyAlerts);
        return platform::WindowContent{.viewName = std::string(kHistorySettingsViewName),
                                       .viewModel = historyPage->page()};
    }

    // The session.
    const DictationSessionPublishedState& published() const override { return publishedState; }
    // The pause summary always reports an account as mounted.
    MemoryPauseSummary memoryPauseSummary() const override { return {.accountMounted = true}; }
    const HistoryStorePublishedState& historyPublished() const override { return history; }
    void refreshPermissions() override {}
    void selectHotkeyPreset(GlobalHotkeyShortcutPreset) override {}
    void setRecordingActivationMode(RecordingActivationMode) override {}
    bool isDictationInProgress() const override { return false; }
    void showErrorMessage(std::string) override {}
    // The menu-bar setting and the ready bar.
    const concurrency::Published<bool>& isVisible() const override { return menuBarVisible; }
    const concurrency::Published<std::optional<std::string>>& errorMessage() const override { return menuBarError; }
    void setVisible(bool) override {}
    const concurrency::Published<bool>& showReadyBar() const override { return readyBar; }
    void setShowReadyBar(bool) override {}
    // The account.
    const concurrency::Published<SupabaseAuthState>& state() const override { return authState; }
    const concurrency::Published<AccountEmailOTPState>& accountEmailOTPState() const override { return otp; }
    // The callback is discarded and an empty subscription is returned, so nothing is ever reported
    // through it.
    concurrency::Subscription onObjectWillChange(std::function<void()>) const override { return {}; }
    bool hasAuthenticatedSession() const override { return true; }
    // Anonymous exactly when no e-mail is arranged, which is the reverse of
    // hasVerifiedEmailIdentity.
    bool hasAnonymousSession() const override { return !arrangement_.email; }
    bool sessionIsRetired() const override { return false; }
    bool hasVerifiedEmailIdentity() const override { return arrangement_.email.has_value(); }
    bool allowsEmailCodeSignIn() const override { return arrangement_.emailCodeSignIn; }
    bool isNotAcceptanceBuild() const override { return true; }
    // A fixed credential generation of 1.
    std::uint64_t credentialGeneration() const override { return 1; }
    std::optional<std::string> supportIdentifier() const override { return std::nullopt; }
    void resetAccountEmailOTP() override {}
    // The browser entry and the update check.
    const concurrency::Published<bool>& isActive() const override { return entryActive; }
    const concurrency::Published<std::optional<std::string>>& message() const override { return entryFailure; }
    const concurrency::Published<bool>& canCheckForUpdates() const override { return updatesAvailable; }
    void checkForUpdates() override {}
    // No history mounted, no e-mail sheet.
    std::optional<std::string> mountedNamespaceDirectoryName() const override { return std::nullopt; }
    // The e-mail sheet slot returns empty content, ignores dismiss and drops its change callback.
    platform::WindowContent sheet() const override { return {}; }
    void dismiss() override {}
    concurrency::Subscription onChange(std::function<void()>) const override { return {}; }

private:
    // First: the history page made later reads them.
    concurrency::VirtualTime& time_;
    platform::Log& log_;

public:
    // Created during member initialisation, before the constructor body writes the theme into it.
    std::shared_ptr<SnapshotDefaults> defaults = std::make_shared<SnapshotDefaults>();
    DictationSessionPublishedState publishedState;
    // Keeps the latest fifty entries, with a default storage limit.
    HistoryStorePublishedState history{HistoryRetentionPolicy::latest50, HistoryStorageLimit{}};
    platform::NotificationCenter notifications;
    // Declared before application so that it is already built when application takes it.
    platform::linux_host::LinuxProcess process;
    platform::linux_host::HeadlessApplication application;
    platform::linux_host::HeadlessKeyboard keyboard;
    // Never asked to open anything: a snapshot clicks nothing.
    platform::linux_host::LinuxWorkspace workspace{{.opener = "true"}};
    // Bound once in the constructor to the virtual time's main executor and scope, and shared by
    // the history and account factories.
    concurrency::Executor& main;
    concurrency::ServiceScope& scope;
    // The starting values publish the menu bar as shown, the ready bar as shown, the browser entry
    // as inactive and update checks as available.
    concurrency::Published<bool> menuBarVisible{true};
    concurrency::Published<std::optional<std::string>> menuBarError;
    concurrency::Published<bool> readyBar{true};
    concurrency::Published<SupabaseAuthState> authState;
    concurrency::Published<AccountEmailOTPState> otp;
    concurrency::Published<bool> entryActive{false};
    concurrency::Published<std::optional<std::string>> entryFailure;
    concurrency::Published<bool> updatesAvailable{true};
    // Declared before historyPage, which is built with a reference to it, so the alerts are
    // destroyed after the page.
    AccountHistorySnapshotAlerts historyAlerts;
    std::unique_ptr<HistoryPageFixture> historyPage;
    std::shared_ptr<TavrinSettingsHistoryHost> historyHost;
    concurrency::Subscription historyFollowing;
    // Assigned last in the constructor body, and this pointer is what accountSettingsWindow hands
    // to the engine as the window's view model.
    std::shared_ptr<TavrinSettingsView> view;

private:
    // Kept after construction because hasAnonymousSession, hasVerifiedEmailIdentity and
    // allowsEmailCodeSignIn read it. It is declared last, but only the constructor body reads it,
    // and by then every member is set.
    Arrangement arrangement_;
};

// The returned maker copies the arrangement, so each call builds a fresh fixture from the same
// values.
ViewMaker accountSettingsWindow(AccountSettingsSnapshotFixture::Arrangement arrangement) {
    return [arrangement](SnapshotScene& scene, ViewEngine& views) {
        // The scene's time and log come before the arrangement, matching the fixture's
        // constructor. The fixture is built through makeFixture against the scene.
        auto& settings = makeFixture<AccountSettingsSnapshotFixture>(scene, scene.time, scene.log, arrangement);
        return views.createView({.viewName = std::string(kSettingsViewName), .viewModel = settings.view});
    };
}

} // namespace

// The settings window at 1000 × 760 on Appearance (per theme, and with the menu-bar error), Account (the anonymous
// row with and without its button, the e-mail row wide and narrow, the browser entry's failure, the report preparing
// and failed, the sign-out confirmation) and the History page's host signed out.
std::vector<ViewState> accountSettingsSnapshotStates() {
    using enum TavrinSettingsDestination;
    // The window size shared by every state in the list.
    const QSize size{1000, 760};
    // Builds one Appearance state. cell is the object name of the tile for that theme, and
    // description is the row text expected for it. The first probe samples that tile at share
    // {0.1, 0.5} and expects the controlAccent token. The second samples the glyph at {0.12, 0.5}
    // and expects controlBackground.
    auto appearanceState = [&](std::string name, TavrinAppearanceMode theme, const char* cell,
                               const char* description) {
        return ViewState{
            .name = std::move(name),
            .size = size,
            .makeView = accountSettingsWindow({.destination = appearance, .theme = theme}),
            .items = {{.objectName = "settingsAppearancePageFrameTitle", .text = "Оформление"},
                      {.objectName = "settingsAppearanceThemeRowLabel", .text = "Тема интерфейса"},
                      {.objectName = "settingsAppearanceThemeRowDescription", .text = description},
                      {.objectName = "settings-appearance-systemTitle", .text = "Системная"},
                      {.objectName = "settings-appearance-lightTitle", .text = "Светлая"},
                      {.objectName = "settings-appearance-darkTitle", .text = "Тёмная"},
                      {.objectName = "settingsAppearanceMenuBarRowDescription",
                       .text = "Быстрый доступ к диктовке и настройкам"},
                      {.objectName = "settingsAppearanceReadyBarRowLabel", .text = "Всегда показывать панель Tavrin"},
                      {.objectName = "settingsAppearanceGlyph"}},
            .probes = {{.objectName = cell, .share = {0.1, 0.5}, .expected = token("controlAccent")},
                       {.objectName = "settingsAppearanceGlyph",
                        .share = {0.12, 0.5},
                        .expected = token("controlBackground")}}};
    };
    // A probe of the account card at share {0.97, 0.5}, reused by the anonymous, e-mail and narrow
    // states.
    const PixelProbe card{
        .objectName = "settingsAccountCard", .share = {0.97, 0.5}, .expected = token("cardBackground")};
    // Forces the Account page and appends the three checks every Account state shares: the page
    // title, the version description and the footer. Probes default to none, which is what the
    // entryFailure, reportPreparing and reportFailed states use.
    auto accountState = [&](std::string name, AccountSettingsSnapshotFixture::Arrangement arrangement,
                            std::vector<ItemCheck> items, std::vector<PixelProbe> probes = {}) {
        arrangement.destination = account;
        items.push_back({.objectName = "settingsAccountPageFrameTitle", .text = "Аккаунт"});
        items.push_back({.objectName = "settings-account-versionDescription", .text = "Текущая версия"});
        items.push_back(
            {.objectName = "settingsAccountFooter", .text = "История диктовок хранится на вашем компьютере."});
        return ViewState{.name = std::move(name),
                         .size = size,
                         .makeView = accountSettingsWindow(std::move(arrangement)),
                         .items = std::move(items),
                         .probes = std::move(probes)};
    };
    // The menu-bar error state uses the same text in its arrangement and in its item check. It
    // keeps the default theme, so its probe expects the system tile in the accent token.
    return {
        appearanceState("settingsAccountArea.appearance.system", TavrinAppearanceMode::system,
                        "settings-appearance-system", "Автоматически использовать оформление Linux"),
        appearanceState("settingsAccountArea.appearance.light", TavrinAppearanceMode::light,
                        "settings-appearance-light", "Всегда использовать светлое оформление"),
        appearanceState("settingsAccountArea.appearance.dark", TavrinAppearanceMode::dark, "settings-appearance-dark",
                        "Всегда использовать тёмное оформление"),
        {.name = "settingsAccountArea.appearance.menuBarError",
         .size = size,
         .makeView = accountSettingsWindow(
             {.destination = appearance,
              .menuBarError =
                  std::string("Значок Tavrin нельзя скрыть, пока приложение нельзя открыть повторным запуском.")}),
         .items = {{.objectName = "settingsAppearanceMenuBarRowDescription",
                    .text = "Значок Tavrin нельзя скрыть, пока приложение нельзя открыть повторным запуском."}},
         .probes = {{.objectName = "settings-appearance-system",
                     .share = {0.1, 0.5},
                     .expected = token("controlAccent")}}},
        accountState("settingsAccountArea.account.anonymous", {},
                     {{.objectName = "settingsAccountAnonymousTitle", .text = "Почта не добавлена"},
                      {.objectName = "settingsAccountSignIn", .text = "Войти в аккаунт"},
                      {.objectName = "settingsAccountEmailRow", .shown = false},
                      {.objectName = "settingsAccountEntryMessage", .shown = false},
                      {.objectName = "settingsAccountReportButton"},
                      {.objectName = "settingsAccountAlertScrim", .shown = false}},
                     {card}),
        accountState("settingsAccountArea.account.anonymousWithoutButton", {.emailCodeSignIn = false},
                     {{.objectName = "settingsAccountAnonymousTitle", .text = "Почта не добавлена"},
                      {.objectName = "settingsAccountSignIn", .shown = false}},
                     {card}),
        accountState("settingsAccountArea.account.emailWide", {.email = std::string(kAccountSnapshotEmail)},
                     {{.objectName = "settingsAccountEmailCaption", .text = "Почта аккаунта"},
                      {.objectName = "settingsAccountEmail", .text = kAccountSnapshotEmail},
                      {.objectName = "settingsAccountSwitch", .text = "Сменить аккаунт"},
                      {.objectName = "settingsAccountSignOut", .text = "Выйти"},
                      {.objectName = "settingsAccountAnonymousTitle", .shown = false}},
                     {card}),
        accountState("settingsAccountArea.account.emailNarrow", {.email = std::string(kAccountSnapshotLongEmail)},
                     {{.objectName = "settingsAccountEmail", .text = kAccountSnapshotLongEmail},
                      {.objectName = "settingsAccountSwitch", .text = "Сменить аккаунт"}},
                     {card}),
        accountState(
            "settingsAccountArea.account.entryFailure",
            {.email = std::string(kAccountSnapshotEmail), .entryFailure = std::string(kAccountSnapshotEntryFailure)},
            {{.objectName = "settingsAccountEntryMessage", .text = kAccountSnapshotEntryFailure}}),
        accountState("settingsAccountArea.account.reportPreparing",
                     {.arrangeState = [](TavrinSettingsViewState& state) { state.isPreparingTechnicalReport = true; }},
                     {{.objectName = "settingsAccountReportProgress"},
                      {.objectName = "settingsAccountReportButton", .shown = false}}),
        accountState("settingsAccountArea.account.reportFailed",
                     {.arrangeState =
                          [](TavrinSettingsViewState& state) {
                              // The arrangement sets this after the view is built, and the state
                              // then expects the text in the report row's description, the report
                              // button shown and the progress hidden.
                              state.technicalReportError =
                                  std::string("Не удалось подготовить отчёт. Журнал сохранён; попробуйте ещё раз.");
                          }},
                     {{.objectName = "settingsAccountReportRowDescription",
                       .text = "Не удалось подготовить отчёт. Журнал сохранён; попробуйте ещё раз."},
                      {.objectName = "settingsAccountReportButton"},
                      {.objectName = "settingsAccountReportProgress", .shown = false}}),
        accountState("settingsAccountArea.account.signOutAlert",
                     {.email = std::string(kAccountSnapshotEmail),
                      .arrangeState = [](TavrinSettingsViewState& state) { state.confirmAccountSignOut = true; }},
                     {{.objectName = "settingsAccountAlertTitle", .text = "Выйти на этом компьютере?"},
                      {.objectName = "settingsAccountAlertCancel"},
                      {.objectName = "settingsAccountAlertConfirm"}},
                     {{.objectName = "settingsAccountAlert", .share = {0.05, 0.5}, .expected = token("surface")}}),
        // The History page's host draws the history area's page, which has no account to show.
        {.name = "settingsAccountArea.history.signedOut",
         .size = size,
         .makeView = accountSettingsWindow({.destination = history}),
         .items = {{.objectName = "settingsHistoryHost"},
                   {.objectName = "settingsHistoryContent"},
                   {.objectName = "historyTitle", .text = "История"},
                   {.objectName = "historyStorageSectionTitle", .text = "Хранение"},
                   {.objectName = "historyEmptyTitle", .text = "Войдите, чтобы открыть историю"},
                   {.objectName = "historyEmptyHint", .shown = false}},
         .probes = {{.objectName = "historyEmptyState", .share = {0.05, 0.1}, .expected = token("canvas")}},
         .afterShown =
             [](SnapshotScene& scene, QQuickItem&) {
                 // The page loads once it is on screen, after the search's pause.
                 scene.time.advance(HistoryListModel::kSearchWait);
                 // Runs what the advance made due, so the history page has loaded before the
                 // state's checks read it.
                 scene.time.runUntilIdle();
             }},
    };
}

} // namespace orvane::ui
