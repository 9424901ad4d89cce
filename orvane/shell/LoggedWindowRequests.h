#pragma once

#include "orvane/shell/WindowRequests.h"
#include "platform/Log.h"

namespace orvane {

// The window requests while the application has no window manager: each is logged ("status_window_requested",
// "settings_window_requested", "onboarding_window_requested") and nothing opens.
class LoggedWindowRequests final : public WindowRequests {
public:
    explicit LoggedWindowRequests(platform::Logger logger) : logger_(std::move(logger)) {}

    void showStatusWindow() override;
    void showSettingsWindow() override;
    void showOnboardingWindow(bool restart) override;
    void presentMemoryRefusal() override;
    void prepareForAccountUnmount() override;

private:
    platform::Logger logger_;
};

} // namespace orvane
