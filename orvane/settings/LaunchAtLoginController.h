#pragma once

#include "concurrency/Published.h"
#include "orvane/settings/LaunchAtLoginServicing.h"

#include <memory>
#include <optional>
#include <string>

namespace orvane {

// The start-at-login setting as the settings window shows it: the login item's status, whether a change is under
// way, and why the last change failed, in one Russian sentence or the system's own description. Every published
// field announces each assignment before it happens. Main thread only.
class LaunchAtLoginController {
public:
    explicit LaunchAtLoginController(std::unique_ptr<LaunchAtLoginServicing> service);

    concurrency::Published<LaunchAtLoginStatus> status;
    concurrency::Published<bool> isChanging{false};
    concurrency::Published<std::optional<std::string>> errorMessage;

    // Whether the application starts at the next login: only while enabled. An item waiting for the user's approval
    // starts nothing, so the switch shows it off, and the row says how to turn it on.
    bool isEnabled() const;
    void openLoginItemsSettings();
    // Re-reads the status; with `clearingErrorOnChange`, a status that changed clears the message (the user approved
    // the item in the system settings and came back, say).
    void refresh(bool clearingErrorOnChange);
    // Registers or unregisters the login item. Does nothing while a change runs or while the status is unknown.
    void setEnabled(bool wanted);

    static std::string failureMessage(bool enabling, LaunchAtLoginStatus status);

private:
    std::unique_ptr<LaunchAtLoginServicing> service_;
};

} // namespace orvane
