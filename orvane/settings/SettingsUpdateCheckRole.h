#pragma once

#include "concurrency/Published.h"

namespace orvane {

// The manual update check as the Account page sees it: whether a check can run now, and the check itself (which does
// nothing when it cannot run or nothing is configured to run it).
class SettingsUpdateCheckRole {
public:
    virtual const concurrency::Published<bool>& canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0;

protected:
    ~SettingsUpdateCheckRole() = default;
};

} // namespace orvane
