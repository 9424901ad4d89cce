/*
 * Builds the snapshot states of the onboarding window. Each state picks a step and an Arrangement
 * of permission statuses, hotkey preset, sign-in requirement and picker state. onboardingView
 * builds an OnboardingSnapshotFixture in the scene and makes the onboarding view over its
 * TavrinOnboardingView. The fixture acts as the view's permission-request and hotkey-selection
 * roles itself, with empty handlers, and holds the published session state, a signed-in auth
 * state, defaults and a headless keyboard for the view. The checks cover page texts, which
 * controls are shown or dimmed, and the step dot drawn in the accent colour.
 */
#include "ui/qt/snapshots/SnapshotStates.h"

#include "orvane/account/SupabaseAuthService.h"
#include "orvane/session/roles/SessionHotkeySelectionRole.h"
#include "orvane/session/roles/SessionPermissionRequestRole.h"
#include "orvane/session/rules/DictationSessionPublishedState.h"
#include "orvane/settings/TavrinOnboardingView.h"
#include "platform/linux/HeadlessDesktopPorts.h"
#include "ui/qt/host/QtDesktop.h"
#include "ui/qt/host/ViewEngine.h"
#include "ui/qt/snapshots/SnapshotDefaults.h"

namespace orvane::ui {

using namespace snapshot_kit;

namespace {

// The onboarding over a session whose permissions and shortcut the state sets; requests and the final choice go
// nowhere (a snapshot clicks nothing that reaches the session).
struct OnboardingSnapshotFixture final : SessionPermissionRequestRole, SessionHotkeySelectionRole {
    // The defaults give the welcome step with no permission granted and rightOption as the preset;
    // the permissions states vary both statuses.
    struct Arrangement {
        OnboardingStep step = OnboardingStep::welcome;
        bool signInRequired = false;
        MicrophonePermissionStatus microphone = MicrophonePermissionStatus::notDetermined;
        AccessibilityPermissionStatus accessibility = AccessibilityPermissionStatus::denied;
        GlobalHotkeyShortcutPreset preset = GlobalHotkeyShortcutPreset::rightOption;
        bool pickerOpen = false;
    };

    // published is built from the arrangement's statuses and preset with tapToggle activation, and
    // the view reads it as its session.
    OnboardingSnapshotFixture(concurrency::VirtualTime& time, platform::Log& log, Arrangement arrangement)
        : published(arrangement.microphone, arrangement.accessibility, arrangement.preset,
                    RecordingActivationMode::tapToggle) {
        // The view is handed members of this fixture and the fixture itself as both roles.
        // signInRequired is captured by value in its lambda, and the last callback does nothing.
        view = std::make_shared<TavrinOnboardingView>(
            TavrinOnboardingView::Dependencies{
                .session = published,
                .permissionRequests = *this,
                .hotkeySelection = *this,
                .authState = authState,
                .onboardingSignInRequired = [required = arrangement.signInRequired] { return required; },
                .appendLaunchTrace = nullptr,
                .defaults = *defaults,
                .main = time.main(),
                .keyboard = keyboard,
                .logger = platform::Logger(log, "com.varnel.dictation", "onboarding")},
            arrangement.step, arrangement.preset, [] {});
        // The picker is toggled only when the view has a hotkey step, so pickerOpen has no effect
        // on any other step.
        if (arrangement.pickerOpen && view->hotkeyStep())
            view->hotkeyStep()->togglePicker();
    }
    // Requests and selections are dropped, so nothing the view asks for changes the published
    // statuses.
    void requestAccessibilityPermission() override {}
    void requestMicrophonePermission() override {}
    void selectHotkeyPreset(GlobalHotkeyShortcutPreset) override {}

    std::shared_ptr<SnapshotDefaults> defaults = std::make_shared<SnapshotDefaults>();
    DictationSessionPublishedState published;
    // Auth begins signedIn; the signIn state reaches its page through the step and signInRequired
    // instead.
    concurrency::Published<SupabaseAuthState> authState{SupabaseAuthState::signedIn(std::nullopt)};
    platform::linux_host::HeadlessKeyboard keyboard;
    std::shared_ptr<TavrinOnboardingView> view;
};

// The onboarding window's content as the fixture arranges it.
ViewMaker onboardingView(OnboardingSnapshotFixture::Arrangement arrangement) {
    // The arrangement is copied into the maker, and each call builds a new fixture from it.
    return [arrangement](SnapshotScene& scene, ViewEngine& views) {
        auto& onboarding = makeFixture<OnboardingSnapshotFixture>(scene, scene.time, scene.log, arrangement);
        return views.createView({.viewName = std::string(kOnboardingViewName), .viewModel = onboarding.view});
    };
}

} // namespace

// The onboarding window at 440 × 520: each page, the permissions with none, one and both granted, the hotkey page with
// the recommended key, with none and with its chooser open, and the empty sign-in page.
std::vector<ViewState> onboardingSnapshotStates() {
    using enum OnboardingStep;
    using Mic = MicrophonePermissionStatus;
    using Ax = AccessibilityPermissionStatus;
    const QSize size{440, 520};
    // dots(n) probes the centre of dot n for the accent colour. The states use 0 for welcome, 1
    // for privacy, 2 for sign-in and permissions, and 3 for hotkey.
    auto dots = [](int current) {
        return PixelProbe{.objectName = "onboardingDotsDot" + std::to_string(current),
                          .share = {0.5, 0.5},
                          .expected = token("accent")};
    };
    auto permissionsState = [&](std::string name, Mic mic, Ax ax) {
        // both holds only for an authorized microphone with granted accessibility. Then the hint
        // is expected empty and hidden and Continue at full opacity; otherwise Continue is
        // expected at 0.45. For example, notDetermined with denied shows both request rows.
        const bool both = mic == Mic::authorized && ax == Ax::granted;
        return ViewState{.name = std::move(name),
                         .size = size,
                         .makeView = onboardingView({.step = permissions, .microphone = mic, .accessibility = ax}),
                         .items = {{.objectName = "onboardingPermissionsTitle", .text = "Разрешения"},
                                   {.objectName = "onboardingMicrophoneRowGranted", .shown = mic == Mic::authorized},
                                   {.objectName = "onboardingMicrophoneRowRequest", .shown = mic != Mic::authorized},
                                   {.objectName = "onboardingAccessibilityRowGrantedText",
                                    .text = "Разрешено",
                                    .shown = ax == Ax::granted},
                                   {.objectName = "onboardingAccessibilityRowRequest", .shown = ax != Ax::granted},
                                   {.objectName = "onboardingPermissionsHint",
                                    .text = both ? "" : "Для работы Tavrin нужны оба разрешения.",
                                    .shown = !both},
                                   {.objectName = "onboardingPermissionsContinue", .opacity = both ? 1.0 : 0.45},
                                   {.objectName = "onboardingBack"}},
                         .probes = {dots(2)}};
    };
    // signIn expects dot 4 to exist while it probes dot 2, and expects the privacy and permissions
    // steps hidden. noHotkey dims Continue to 0.45, and the popover state opens the picker and
    // checks the titles of items 0, 4 and 8.
    return {
        {.name = "onboarding.welcome",
         .size = size,
         .makeView = onboardingView({.step = welcome}),
         .items = {{.objectName = "onboardingWelcomeTitle", .text = "Добро пожаловать в Tavrin"},
                   {.objectName = "onboardingWelcomeSentence",
                    .text = "Нажмите клавишу, говорите — текст появится в текущем приложении."},
                   {.objectName = "onboardingWelcomeContinueLabel", .text = "Начать"},
                   {.objectName = "onboardingBack", .shown = false},
                   {.objectName = "onboardingPrivacyStep", .shown = false}},
         .probes = {dots(0),
                    {.objectName = "onboardingWelcomeContinue", .share = {0.1, 0.5}, .expected = token("accent")}}},
        {.name = "onboarding.privacy",
         .size = size,
         .makeView = onboardingView({.step = privacy}),
         .items = {{.objectName = "onboardingPrivacyTitle", .text = "Ваши слова остаются вашими"},
                   {.objectName = "onboardingPrivacySentence",
                    .text = "После обработки Tavrin не сохраняет аудио и текст на своих серверах."},
                   {.objectName = "onboardingPrivacyContinueLabel", .text = "Отлично"},
                   {.objectName = "onboardingBackLabel", .text = "Назад"}},
         .probes = {dots(1)}},
        {.name = "onboarding.signIn",
         .size = size,
         .makeView = onboardingView({.step = signIn, .signInRequired = true}),
         .items = {{.objectName = "onboardingSignInStep"},
                   {.objectName = "onboardingBackLabel", .text = "Назад"},
                   {.objectName = "onboardingDotsDot4"},
                   {.objectName = "onboardingPrivacyStep", .shown = false},
                   {.objectName = "onboardingPermissionsStep", .shown = false}},
         .probes = {dots(2)}},
        permissionsState("onboarding.permissions.none", Mic::notDetermined, Ax::denied),
        permissionsState("onboarding.permissions.one", Mic::denied, Ax::granted),
        permissionsState("onboarding.permissions.both", Mic::authorized, Ax::granted),
        {.name = "onboarding.hotkey.rightOption",
         .size = size,
         .makeView = onboardingView({.step = hotkey}),
         .items = {{.objectName = "onboardingHotkeyTitle", .text = "Выберите горячую клавишу"},
                   {.objectName = "onboardingHotkeyPillCap0"},
                   {.objectName = "onboardingHotkeyPillNoHotkey", .shown = false},
                   {.objectName = "onboardingHotkeyContinue", .opacity = 1.0},
                   {.objectName = "onboardingHotkeyPopover", .shown = false}},
         .probes = {dots(3)}},
        {.name = "onboarding.hotkey.noHotkey",
         .size = size,
         .makeView = onboardingView({.step = hotkey, .preset = GlobalHotkeyShortcutPreset::noHotkey}),
         .items = {{.objectName = "onboardingHotkeyPillNoHotkey", .text = "Не выбрано"},
                   {.objectName = "onboardingHotkeyRecommendation", .text = "Выберите клавишу, чтобы продолжить."},
                   {.objectName = "onboardingHotkeyContinue", .opacity = 0.45}},
         .probes = {dots(3)}},
        {.name = "onboarding.hotkey.popover",
         .size = size,
         .makeView = onboardingView({.step = hotkey, .pickerOpen = true}),
         .items = {{.objectName = "onboardingHotkeyPopover"},
                   {.objectName = "onboardingHotkeyPopoverItem0Title", .text = "Fn"},
                   {.objectName = "onboardingHotkeyPopoverItem4Title", .text = "⌥ справа"},
                   {.objectName = "onboardingHotkeyPopoverItem8Title", .text = "Своя…"}},
         .probes = {{.objectName = "onboardingHotkeyPopover", .share = {0.5, 0.02}, .expected = token("surface")}}},
    };
}

} // namespace orvane::ui
