#pragma once

#include "concurrency/Subscription.h"

#include <functional>
#include <optional>
#include <string>

namespace orvane {

// What the History page's host reads of the history store: which account namespace is mounted, and a will-change that
// fires before the store's published state changes (a mount or an unmount changes it).
class SettingsHistorySource {
public:
    // The directory name of the mounted account namespace; none while no account is mounted.
    virtual std::optional<std::string> mountedNamespaceDirectoryName() const = 0;
    virtual concurrency::Subscription onObjectWillChange(std::function<void()> observer) const = 0;

protected:
    ~SettingsHistorySource() = default;
};

} // namespace orvane
