/*
 * Builds the settings window's content model. The constructor wires the shared navigation,
 * microphone picker, loggers and launch-at-login controller into one view state, builds the
 * General and Text pages over it, and asks each provided factory for its slot page. observe then
 * routes every published value the window shows into one change signal, and ties the popover and
 * sheet flags to sync methods that create or destroy those objects. Member order matters: state_
 * is built from members declared before it, and the pages take state_ once it exists.
 */
#include "orvane/settings/TavrinSettingsView.h"

#include "orvane/session/roles/SessionSettingsRole.h"
#include "orvane/settings/SettingsMicrophonePicker.h"
#include "orvane/settings/TavrinSettingsNavigation.h"

namespace orvane {

namespace {

// Paired by index with the factories array in the constructor: appearance, history, account.
constexpr TavrinSettingsDestination kSlotDestinations[] = {
    TavrinSettingsDestination::appearance, TavrinSettingsDestination::history, TavrinSettingsDestination::account};

} // namespace

TavrinSettingsView::TavrinSettingsView(Dependencies dependencies, Inputs inputs)
    : navigation_(std::move(inputs.navigation)), microphonePicker_(std::move(inputs.microphonePicker)),
      asr_(std::move(dependencies.asr)), log_(std::move(dependencies.log)), keyboard_(dependencies.keyboard),
      defaults_(dependencies.defaults), launchAtLogin_(std::move(inputs.loginItems)),
      state_(
          TavrinSettingsViewState::Dependencies{
              .session = dependencies.session,
              .navigation = *navigation_,
              .defaults = dependencies.defaults,
              .notifications = dependencies.notifications,
              .main = dependencies.main,
              .application = dependencies.application,
              .process = dependencies.process,
              .asr = asr_,
              .log = log_,
              .launchAtLogin = launchAtLogin_,
              .microphonePicker = *microphonePicker_,
          },
          std::move(inputs.onMissingCorePermissions)),
      general_(state_), text_(state_) {
    const PageFactory* factories[] = {&inputs.pages.appearance, &inputs.pages.history, &inputs.pages.account};
    for (std::size_t i = 0; i < std::size(kSlotDestinations); ++i) {
        const TavrinSettingsDestination destination = kSlotDestinations[i];
        // An empty factory leaves no entry, so slotPage returns null for that destination.
        if (*factories[i])
            slotPages_[destination] = (*factories[i])(state_);
    }
    observe();
}

TavrinSettingsView::~TavrinSettingsView() = default;

TavrinSettingsPage TavrinSettingsView::pageFrame(TavrinSettingsDestination destination) {
    switch (destination) {
    case TavrinSettingsDestination::general:
        return {.title = std::string(TavrinSettingsGeneralPage::kTitle), .compact = false};
    case TavrinSettingsDestination::text:
        return {.title = std::string(TavrinSettingsTextPage::kTitle), .compact = true};
    case TavrinSettingsDestination::appearance:
        return {.title = "Оформление", .compact = false};
    case TavrinSettingsDestination::history:
        return {.title = "История", .compact = false};
    case TavrinSettingsDestination::account:
        return {.title = "Аккаунт", .compact = false};
    }
    // Reached only for a value outside the listed cases, which gets a default frame.
    return {};
}

const platform::WindowContent* TavrinSettingsView::slotPage(TavrinSettingsDestination destination) const {
    const auto found = slotPages_.find(destination);
    // General and Text are never inserted, so they always get null.
    return found == slotPages_.end() ? nullptr : &found->second;
}

TavrinSettingsSelection TavrinSettingsView::sidebarSelection() {
    // Reads the navigation directly but writes through requestDestination. If that request is
    // refused, the destination stays and the sidebar keeps its selection.
    return {.current = navigation_->destination,
            .write = [this](TavrinSettingsDestination destination) { state_.requestDestination(destination); }};
}

void TavrinSettingsView::disappear() {
    if (*state_.showCustomHotkeySheet)
        state_.cancelCustomHotkey();
    // The Text page goes with the window: no card keeps the Return shortcut.
    if (state_.focusedTextMode->has_value())
        state_.focusedTextMode = std::nullopt;
}

void TavrinSettingsView::observe() {
    const DictationSessionPublishedState& published = state_.session().published();
    // Each watch forwards any change of the value to notify, so the host redraws from one signal.
    watch(navigation_->destination);
    watch(published.selectedHotkeyPreset);
    watch(published.recordingActivationMode);
    watch(published.microphonePermissionStatus);
    watch(published.accessibilityPermissionStatus);
    watch(state_.pauseMusicWhileDictating());
    watch(state_.keepLastDictationInClipboard());
    watch(state_.transcriptionModel());
    watch(state_.textProcessingMode());
    watch(state_.textStylePreferences());
    watch(state_.appearanceMode());
    watch(state_.focusedTextMode);
    watch(state_.showMicrophonePopover);
    watch(launchAtLogin_.status);
    watch(launchAtLogin_.isChanging);
    watch(launchAtLogin_.errorMessage);
    watch(microphonePicker_->notice());
    watch(text_.greetingMenu().isPresented());
    watch(text_.quotesMenu().isPresented());
    // The choosers and the sheet exist while their flags are set; the change is announced once they are in place.
    observations_.push_back(state_.showHotkeyPopover.onDidChange([this](bool) { syncHotkeyPopover(); }));
    observations_.push_back(state_.showRecordingModePopover.onDidChange([this](bool) { syncRecordingModePopover(); }));
    observations_.push_back(state_.showCustomHotkeySheet.onDidChange([this](bool) { syncCustomHotkeySheet(); }));
}

void TavrinSettingsView::syncHotkeyPopover() {
    // Creates only when the flag is set and no popover exists; a repeated true just notifies.
    if (*state_.showHotkeyPopover && !hotkeyPopover_) {
        // Built from the General page's current configuration each time it opens, so a reopened
        // popover starts fresh.
        hotkeyPopover_ = std::make_unique<HotkeyPresetPopover>(general_.hotkeyPopoverConfiguration(), defaults_);
        // While the popover lives, changes to its items reach the host through notify.
        hotkeyPopoverObservation_ = hotkeyPopover_->items().onDidChange([this](const auto&) { notify(); });
    } else if (!*state_.showHotkeyPopover && hotkeyPopover_) {
        // The popover may be the caller (a row's click ends here): it touches nothing after its callback.
        hotkeyPopoverObservation_.reset();
        // Moving it out makes hotkeyPopover_ null before the popover's destructor runs at the end
        // of this block, ahead of notify.
        auto closing = std::move(hotkeyPopover_);
    }
    // Notifies in every case, also when nothing was created or destroyed.
    notify();
}

void TavrinSettingsView::syncRecordingModePopover() {
    if (*state_.showRecordingModePopover && !recordingModePopover_) {
        // The pill mode is taken at open time; a pick is routed to the General page.
        recordingModePopover_ = std::make_unique<RecordingModePopover>(
            general_.recordingModePillMode(),
            [this](RecordingActivationMode mode) { general_.pickRecordingMode(mode); });
        recordingModePopoverObservation_ = recordingModePopover_->rows().onDidChange([this](const auto&) { notify(); });
    } else if (!*state_.showRecordingModePopover && recordingModePopover_) {
        recordingModePopoverObservation_.reset();
        // Same order as the hotkey popover: the observation is dropped, then the member is cleared
        // before destruction.
        auto closing = std::move(recordingModePopover_);
    }
    notify();
}

void TavrinSettingsView::syncCustomHotkeySheet() {
    if (*state_.showCustomHotkeySheet && !customHotkeySheet_) {
        // The sheet always opens empty and takes the keyboard while it is up.
        customHotkeySheet_ = std::make_unique<CustomHotkeyCaptureSheet>(
            keyboard_, [this] { state_.cancelCustomHotkey(); },
            [this](const CustomHotkeyStore::Captured& captured) { state_.confirmCustomHotkey(captured); });
        // Monitoring starts right after construction and before the observation is attached.
        customHotkeySheet_->startMonitoring();
        sheetObservation_ = customHotkeySheet_->captured().onDidChange([this](const auto&) { notify(); });
    } else if (!*state_.showCustomHotkeySheet && customHotkeySheet_) {
        // The sheet may be the caller (its buttons and Escape end here): it is destroyed last and touches nothing
        // after.
        sheetObservation_.reset();
        auto closing = std::move(customHotkeySheet_);
        // Monitoring stops on the moved-out sheet before it is destroyed at the end of the block,
        // so the keyboard is released even though customHotkeySheet_ is already null.
        closing->stopMonitoring();
    }
    // The host hears of the change only after the sheet exists or is gone.
    notify();
}

} // namespace orvane
