#pragma once

namespace orvane {

// What the runtime asks of the window manager. Main thread only.
class WindowRequests {
public:
    virtual ~WindowRequests() = default;
    // The status window, behind the onboarding gate.
    virtual void showStatusWindow() = 0;
    // The settings window without changing its page.
    virtual void showSettingsWindow() = 0;
    virtual void showOnboardingWindow(bool restart) = 0;
    // The hotkey was refused for memory: the settings window once per episode.
    virtual void presentMemoryRefusal() = 0;
    // The account's history is about to be unmounted: its windows let go of the account.
    virtual void prepareForAccountUnmount() = 0;
};

} // namespace orvane
