/*
 * Turns each window request into a log line and nothing else: most are notices with no fields, the
 * onboarding request carries its restart flag as a public value, and the account-window teardown
 * is logged at info level.
 */
#include "orvane/shell/LoggedWindowRequests.h"

namespace orvane {

void LoggedWindowRequests::showStatusWindow() {
    logger_.notice("status_window_requested", {});
}

void LoggedWindowRequests::showSettingsWindow() {
    logger_.notice("settings_window_requested", {});
}

void LoggedWindowRequests::showOnboardingWindow(bool restart) {
    logger_.notice("onboarding_window_requested", {{"restart", restart, platform::Privacy::publicValue}});
}

void LoggedWindowRequests::presentMemoryRefusal() {
    logger_.notice("memory_refusal_window_requested", {});
}

void LoggedWindowRequests::prepareForAccountUnmount() {
    logger_.info("account_windows_teardown_requested", {});
}

} // namespace orvane
