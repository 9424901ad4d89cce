#pragma once

#include "concurrency/Signal.h"
#include "concurrency/Subscription.h"
#include "orvane/settings/CustomHotkeyCaptureSheet.h"
#include "orvane/settings/HotkeyPresetPopover.h"
#include "orvane/settings/LaunchAtLoginController.h"
#include "orvane/settings/RecordingModePicker.h"
#include "orvane/settings/TavrinSettingsGeneralPage.h"
#include "orvane/settings/TavrinSettingsNavigation.h"
#include "orvane/settings/TavrinSettingsPage.h"
#include "orvane/settings/TavrinSettingsSidebar.h"
#include "orvane/settings/TavrinSettingsTextPage.h"
#include "orvane/settings/TavrinSettingsViewState.h"
#include "platform/ApplicationWindows.h"
#include "platform/Log.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
namespace platform {
class KeyboardEvents;
}

// The name the settings window's content is drawn under.
inline constexpr std::string_view kSettingsViewName = "SettingsView";

// The settings window's content: the page navigation and its permission gate, the sidebar's selection, the
// memory-pause notice's links,
// the General and Text pages over the one view state, the popovers and the custom-shortcut sheet those pages open, the
// launch-at-login controller and its alert, and the pages other areas build. The window keeps it for its lifetime;
// the host draws it and hears of every change through `onChange`. Main thread only.
//
// A page slot: the Appearance, History and Account pages are each one `platform::WindowContent` — the name of a view
// the host has registered and that view's model — made once, over the view state, by the factory handed in. The host
// draws a slot's content with the view of that name inside the page area, frame included. The window's content always
// hands every factory in; a slot without one (a test's view of the General and Text pages alone) has no page.
class TavrinSettingsView {
public:
    struct Dependencies {
        SessionSettingsRole& session;
        ChannelDefaults& defaults;
        platform::NotificationCenter& notifications;
        concurrency::Executor& main;
        platform::Application& application;
        const platform::Process& process;
        // The custom-shortcut sheet's key monitor.
        platform::KeyboardEvents& keyboard;
        platform::Logger asr;
        platform::Logger log;
    };
    using PageFactory = std::function<platform::WindowContent(TavrinSettingsViewState&)>;
    struct PageFactories {
        PageFactory appearance;
        PageFactory history;
        PageFactory account;
    };
    struct Inputs {
        // The window manager's: it moves it to the page it is asked to open.
        std::shared_ptr<TavrinSettingsNavigation> navigation;
        // Created once per view, over the application's own login item.
        std::unique_ptr<LaunchAtLoginServicing> loginItems;
        std::shared_ptr<SettingsMicrophonePicker> microphonePicker;
        // Brings up the onboarding when a page needs permissions that are missing.
        std::function<void()> onMissingCorePermissions;
        PageFactories pages;
    };

    TavrinSettingsView(Dependencies dependencies, Inputs inputs);
    ~TavrinSettingsView();
    TavrinSettingsView(const TavrinSettingsView&) = delete;
    TavrinSettingsView& operator=(const TavrinSettingsView&) = delete;

    // ---- What the window shows.
    TavrinSettingsDestination destination() const { return navigation_->destination.get(); }
    // The page frame of every page: General and Text are drawn in it here, the slot pages draw their own.
    static TavrinSettingsPage pageFrame(TavrinSettingsDestination destination);
    // The content of a slot page (appearance, history, account); null for General and Text, and for a slot whose
    // factory was not handed in.
    const platform::WindowContent* slotPage(TavrinSettingsDestination destination) const;

    TavrinSettingsViewState& state() { return state_; }
    const TavrinSettingsViewState& state() const { return state_; }
    TavrinSettingsGeneralPage& generalPage() { return general_; }
    TavrinSettingsTextPage& textPage() { return text_; }
    // The sidebar's page selection: reads the navigation, writes through the permission gate.
    TavrinSettingsSelection sidebarSelection();
    // The memory-pause notice's two links: History at once, Account through the gate.
    void openHistoryFromNotice() { state_.openHistory(); }
    void openAccountFromNotice() { state_.requestDestination(TavrinSettingsDestination::account); }
    LaunchAtLoginController& launchAtLogin() { return launchAtLogin_; }
    SettingsMicrophonePicker& microphonePicker() { return *microphonePicker_; }
    const ChannelDefaults& defaults() const { return defaults_; }

    // The General page's choosers and the custom-shortcut sheet: present exactly while their flag is set (each opens
    // fresh, the sheet empty).
    HotkeyPresetPopover* hotkeyPopover() const { return hotkeyPopover_.get(); }
    RecordingModePopover* recordingModePopover() const { return recordingModePopover_.get(); }
    CustomHotkeyCaptureSheet* customHotkeySheet() const { return customHotkeySheet_.get(); }

    // Fires after every change the window shows.
    concurrency::Subscription onChange(std::function<void()> callback) const { return changed_.connect(callback); }

    // ---- Actions.
    // Each time the window comes on screen.
    void appear() { state_.appear(); }
    // The window went off screen: an open custom-shortcut sheet is cancelled, so its key monitor lets the keyboard go,
    // and no mode card keeps the focus.
    void disappear();

private:
    void observe();
    template <class T>
    void watch(const concurrency::Published<T>& value) {
        observations_.push_back(value.onDidChange([this](const T&) { notify(); }));
    }
    void syncHotkeyPopover();
    void syncRecordingModePopover();
    void syncCustomHotkeySheet();
    void notify() const { changed_.emit(); }

    std::shared_ptr<TavrinSettingsNavigation> navigation_;
    std::shared_ptr<SettingsMicrophonePicker> microphonePicker_;
    platform::Logger asr_;
    platform::Logger log_;
    platform::KeyboardEvents& keyboard_;
    const ChannelDefaults& defaults_;
    LaunchAtLoginController launchAtLogin_;
    TavrinSettingsViewState state_;
    TavrinSettingsGeneralPage general_;
    TavrinSettingsTextPage text_;
    std::map<TavrinSettingsDestination, platform::WindowContent> slotPages_;
    std::unique_ptr<HotkeyPresetPopover> hotkeyPopover_;
    std::unique_ptr<RecordingModePopover> recordingModePopover_;
    std::unique_ptr<CustomHotkeyCaptureSheet> customHotkeySheet_;
    mutable concurrency::Signal<> changed_;
    std::vector<concurrency::Subscription> observations_;
    concurrency::Subscription hotkeyPopoverObservation_;
    concurrency::Subscription recordingModePopoverObservation_;
    concurrency::Subscription sheetObservation_;
};

} // namespace orvane
