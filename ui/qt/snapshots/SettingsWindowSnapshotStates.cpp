/*
 * Builds snapshot states for the whole settings window at 1000 × 760. Each view maker constructs a
 * SettingsWindowSnapshotFixture in the scene from an Arrangement, lets an optional callback act on
 * the settings view, then asks the ViewEngine for the settings view with that view as its model.
 * The fixture is itself the session role the view reads. It also supplies in-memory defaults, a
 * login item whose status changes never take, and a microphone that always reports a device. The
 * arrangement fixes the page, text mode, lowercase flag, login-item status and memory pause before
 * the view is built, and the returned states check text, visibility and token colors on the
 * result.
 */
#include "ui/qt/snapshots/SnapshotStates.h"

#include "orvane/history/DictationHistoryStore.h"
#include "orvane/session/roles/SessionSettingsRole.h"
#include "orvane/settings/MemoryPauseMainFooter.h"
#include "orvane/settings/RecordingModePicker.h"
#include "orvane/settings/SettingsMicrophonePicker.h"
#include "orvane/settings/TavrinSettingsView.h"
#include "platform/NotificationCenter.h"
#include "platform/linux/HeadlessApplication.h"
#include "platform/linux/HeadlessDesktopPorts.h"
#include "platform/linux/LinuxProcess.h"
#include "ui/qt/host/ViewEngine.h"
#include "ui/qt/snapshots/SnapshotDefaults.h"

namespace orvane::ui {

using namespace snapshot_kit;

namespace {

// The settings window over a session whose permissions, choices and memory admission the state sets, stored
// settings in memory, a login item of a fixed status and a microphone that is always there. Nothing a snapshot does
// reaches a real service.
struct SettingsWindowSnapshotFixture final : SessionSettingsRole {
    // Defaults give the general page, minimal text mode, lowercase off, an unregistered login item
    // and no memory pause; the plain general state passes {} to get exactly these.
    struct Arrangement {
        TavrinSettingsDestination destination = TavrinSettingsDestination::general;
        TextProcessingMode textMode = TextProcessingMode::minimal;
        bool lowercase = false;
        LaunchAtLoginStatus loginItem = LaunchAtLoginStatus::notRegistered;
        bool memoryPaused = false;
    };

    // The login item as the arrangement says; a change leaves it as it was, which the controller reports as a
    // failure (the alert's state).
    struct LoginItem final : LaunchAtLoginServicing {
        // Registering or unregistering leaves current untouched, so after setEnabled(true) the
        // status is still notRegistered.
        explicit LoginItem(LaunchAtLoginStatus status) : current(status) {}
        LaunchAtLoginStatus status() const override { return current; }
        void registerItem() override {}
        void unregisterItem() override {}
        void openSystemSettingsLoginItems() override {}
        LaunchAtLoginStatus current;
    };
    // Never publishes a notice and always claims an effective device, so the general page shows
    // the fixed pill title rather than a missing-device state.
    struct Microphone final : SettingsMicrophonePicker {
        void refresh() override {}
        const concurrency::Published<std::optional<std::string>>& notice() const override { return noNotice; }
        bool hasEffectiveDevice() const override { return true; }
        std::string pillTitle() const override { return "Встроенный микрофон"; }
        concurrency::Published<std::optional<std::string>> noNotice;
    };

    // The member declaration order matters: defaults (default member initializer) and process come
    // before application, so application receives a constructed process and the body can write
    // defaults.
    SettingsWindowSnapshotFixture(concurrency::VirtualTime& time, platform::Log& log, Arrangement arrangement)
        : publishedState(MicrophonePermissionStatus::authorized, AccessibilityPermissionStatus::granted,
                         GlobalHotkeyShortcutPreset::rightOption, RecordingActivationMode::tapToggle),
          application(time.main(), process) {
        // A paused arrangement closes memory admission, which is what makes the settings footer
        // appear in the memoryPause state.
        publishedState.memoryAdmissionOpen = !arrangement.memoryPaused;
        // The text mode is stored as its raw value, and the lowercase flag is stored too, before
        // the view is built; both set results are discarded.
        static_cast<void>(defaults->set("Orvane.textProcessingMode", std::string(rawValue(arrangement.textMode))));
        static_cast<void>(defaults->set("Orvane.textStyle.alwaysLowercase.v1", arrangement.lowercase));
        // One logger serves both the asr and log dependencies.
        const platform::Logger logger(log, "com.varnel.dictation", "settings");
        // Built last, after the published state and defaults hold the arrangement's values, so
        // whatever the view reads from them at creation reflects this state.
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
                                           std::make_shared<TavrinSettingsNavigation>(arrangement.destination),
                                       .loginItems = std::make_unique<LoginItem>(arrangement.loginItem),
                                       .microphonePicker = std::make_shared<Microphone>(),
                                       .onMissingCorePermissions = [] {},
                                       .pages = {}});
    }

    const DictationSessionPublishedState& published() const override { return publishedState; }
    // Always reports a mounted account, so the memoryPause state's message check uses the waiting
    // presentation's message.
    MemoryPauseSummary memoryPauseSummary() const override { return {.accountMounted = true}; }
    const HistoryStorePublishedState& historyPublished() const override { return history; }
    void refreshPermissions() override {}
    void selectHotkeyPreset(GlobalHotkeyShortcutPreset) override {}
    void setRecordingActivationMode(RecordingActivationMode) override {}
    bool isDictationInProgress() const override { return false; }
    void showErrorMessage(std::string) override {}

    // Shared ownership of the defaults stays with the fixture; the view is handed only a
    // reference.
    std::shared_ptr<SnapshotDefaults> defaults = std::make_shared<SnapshotDefaults>();
    DictationSessionPublishedState publishedState;
    HistoryStorePublishedState history{HistoryRetentionPolicy::latest50, HistoryStorageLimit{}};
    platform::NotificationCenter notifications;
    platform::linux_host::LinuxProcess process;
    platform::linux_host::HeadlessApplication application;
    platform::linux_host::HeadlessKeyboard keyboard;
    std::shared_ptr<TavrinSettingsView> view;
};

// arrange runs after the fixture exists and before the view is created, so what it triggers (an
// open popover, an alert) is already there when the view is made.
ViewMaker settingsWindowSnapshotView(SettingsWindowSnapshotFixture::Arrangement arrangement,
                                     std::function<void(TavrinSettingsView&)> arrange = nullptr) {
    return [arrangement, arrange = std::move(arrange)](SnapshotScene& scene, ViewEngine& views) {
        // The fixture lives in the scene, because the view holds references to the fixture's
        // session, defaults, process and keyboard.
        auto& settings = makeFixture<SettingsWindowSnapshotFixture>(scene, scene.time, scene.log, arrangement);
        if (arrange)
            arrange(*settings.view);
        return views.createView({.viewName = std::string(kSettingsViewName), .viewModel = settings.view});
    };
}

// A translucent token drawn over an opaque one.
ExpectedColor settingsWindowTokenOver(const char* top, const char* bottom) {
    // The caller's pointers are captured, so string literals are what the callers pass.
    return [top, bottom](platform::Appearance appearance) {
        return over(tokenColor(top, appearance), tokenColor(bottom, appearance));
    };
}

// The expected example text comes from textStyleExample with a default style where only
// alwaysLowercase is set, so the check follows that function rather than a fixed string.
std::string settingsWindowExample(TextProcessingMode mode, bool lowercase) {
    DictationTextStylePreferences style;
    style.alwaysLowercase = lowercase;
    return textStyleExample(mode, style);
}

} // namespace

// The settings window at 1000 × 760: General (also with the hotkey chooser open, with the login item awaiting
// approval and with the launch-at-login alert), Text for each offered mode and with lower case on, and the window
// with the memory-pause notice.
std::vector<ViewState> settingsWindowSnapshotStates() {
    using enum TextProcessingMode;
    const QSize size{1000, 760};
    // Samples the sidebar near its bottom edge, below the rows, where only the sidebar background
    // shows.
    const PixelProbe sidebar{
        .objectName = "settingsFrameSidebar", .share = {0.5, 0.97}, .expected = token("sidebarBackground")};
    // For "text", this gives "settings-sidebar-textFill", sampled at 90% of its width for the
    // selected color over the sidebar.
    auto selectedRow = [](const char* page) {
        return PixelProbe{.objectName = std::string("settings-sidebar-") + page + "Fill",
                          .share = {0.9, 0.5},
                          .expected = settingsWindowTokenOver("sidebarSelectedBackground", "sidebarBackground")};
    };
    // In the plain general state, the approval button, footer, text page and alert are all
    // expected hidden.
    const std::vector<ItemCheck> generalItems{
        {.objectName = "settingsFrameTitle", .text = "Настройки"},
        {.objectName = "settingsGeneralPageFrameTitle", .text = "Основное"},
        {.objectName = "settingsGeneralHotkeyRowDescription",
         .text = "Нажмите, говорите и нажмите ещё раз, чтобы закончить."},
        {.objectName = "settingsGeneralRecordingModePillTitle",
         .text = std::string(recordingModePillTitle(RecordingActivationMode::tapToggle))},
        {.objectName = "settingsGeneralMicrophonePillTitle", .text = "Встроенный микрофон"},
        {.objectName = "settingsGeneralKeepLastDictationRowLabel",
         .text = "Сохранять последнюю диктовку в буфере обмена"},
        {.objectName = "settingsGeneralLaunchAtLoginRowLabel", .text = "Запускать при входе"},
        {.objectName = "settingsGeneralApproveLaunchAtLogin", .shown = false},
        {.objectName = "settingsFooter", .shown = false},
        {.objectName = "settingsTextPage", .shown = false},
        {.objectName = "settingsAlert", .shown = false}};
    const PixelProbe card{
        .objectName = "settingsGeneralAfterSectionCard", .share = {0.6, 0.05}, .expected = token("cardBackground")};

    // Builds one Text-page state. The legend is expected only for the minimal and light modes, so
    // repairOnly hides it. The header text is given by the caller for each mode.
    auto textState = [&](std::string name, TextProcessingMode mode, bool lowercase, const char* header) {
        const bool legend = mode == minimal || mode == light;
        return ViewState{
            .name = std::move(name),
            .size = size,
            .makeView = settingsWindowSnapshotView(
                {.destination = TavrinSettingsDestination::text, .textMode = mode, .lowercase = lowercase}),
            .items = {{.objectName = "settingsTextPageFrameTitle", .text = "Текст"},
                      {.objectName = "settingsTextPageIntroduction",
                       .text = "Настройте редактуру и оформление под себя. Результат показан в примере ниже."},
                      {.objectName = "settingsTextPageModeCard0Title", .text = "Без редактуры"},
                      {.objectName = "settingsTextPageModeCard1Title", .text = "Минимальная"},
                      {.objectName = "settingsTextPageModeCard2Title", .text = "Усиленная"},
                      {.objectName = "settingsTextPageGreetingMenuTitle", .text = "Восклицательный знак (!)"},
                      {.objectName = "settingsTextPageQuotesMenuTitle", .text = "«Ёлочки»"},
                      {.objectName = "settingsTextPageResultHeader", .text = header},
                      {.objectName = "settings-text-style-example", .text = settingsWindowExample(mode, lowercase)},
                      {.objectName = "settingsTextPageLegend", .shown = legend},
                      {.objectName = "settingsGeneralPage", .shown = false}},
            .probes = {sidebar,
                       selectedRow("text"),
                       {.objectName = "settingsTextPageModeCard0",
                        .share = {0.95, 0.9},
                        .expected = token("cardBackground")}}};
    };

    return {
        {.name = "settingsWindow.general",
         .size = size,
         .makeView = settingsWindowSnapshotView({}),
         .items = generalItems,
         .probes = {sidebar, selectedRow("general"), card}},
        {.name = "settingsWindow.general.hotkeyChooser",
         .size = size,
         .makeView =
             settingsWindowSnapshotView({}, [](TavrinSettingsView& view) { view.generalPage().clickHotkeyPill(); }),
         .items = {{.objectName = "settingsGeneralHotkeyPopover"},
                   {.objectName = "settingsGeneralHotkeyPopoverItem4Title", .text = "Fn"},
                   {.objectName = "settingsGeneralHotkeyPopoverItem6Title", .text = "Своя…"}},
         .probes = {sidebar,
                    {.objectName = "settingsGeneralHotkeyPopoverItem0",
                     .share = {0.6, 0.1},
                     .expected = token("surface")}}},
        {.name = "settingsWindow.general.approval",
         .size = size,
         .makeView = settingsWindowSnapshotView({.loginItem = LaunchAtLoginStatus::requiresApproval}),
         .items = {{.objectName = "settingsGeneralApproveLaunchAtLogin"},
                   {.objectName = "settingsGeneralApproveLaunchAtLoginLabel", .text = "Разрешить…"}},
         .probes = {sidebar, card}},
        {.name = "settingsWindow.general.launchAtLoginAlert",
         .size = size,
         .makeView =
             settingsWindowSnapshotView({}, [](TavrinSettingsView& view) { view.launchAtLogin().setEnabled(true); }),
         .items = {{.objectName = "settingsAlert"},
                   {.objectName = "settingsAlertTitle", .text = "Не удалось изменить автозапуск"},
                   {.objectName = "settingsAlertMessage",
                    .text = LaunchAtLoginController::failureMessage(true, LaunchAtLoginStatus::notRegistered)},
                   {.objectName = "settingsAlertButtonLabel", .text = "ОК"}},
         .probes = {{.objectName = "settingsAlert", .share = {0.03, 0.5}, .expected = token("surface")}}},
        textState("settingsWindow.text.repairOnly", repairOnly, false, "Результат · Без редактуры"),
        textState("settingsWindow.text.minimal", minimal, false, "Результат · Минимальная"),
        textState("settingsWindow.text.light", light, false, "Результат · Усиленная"),
        textState("settingsWindow.text.lowercase", minimal, true, "Результат · Минимальная"),
        {.name = "settingsWindow.memoryPause",
         .size = size,
         .makeView = settingsWindowSnapshotView({.memoryPaused = true}),
         .items = {{.objectName = "settingsFooter"},
                   {.objectName = "settingsFooterTitle", .text = "Пауза из-за памяти"},
                   {.objectName = "settingsFooterMessage",
                    .text = std::string(MemoryPauseMainFooter::message(MemoryPauseMainPresentation::waiting))},
                   {.objectName = "settingsGeneralPageFrameTitle", .text = "Основное"}},
         .probes = {sidebar,
                    {.objectName = "settingsFooter", .share = {0.995, 0.1}, .expected = token("popoverBackground")}}},
    };
}

} // namespace orvane::ui
