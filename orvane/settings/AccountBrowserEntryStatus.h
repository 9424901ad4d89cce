#pragma once

#include "concurrency/Published.h"

#include <optional>
#include <string>

namespace orvane {

// What the Account page watches of the browser account entry: whether an attempt runs (the account actions wait for
// it) and the failure message of its last attempt, kept until one succeeds.
class AccountBrowserEntryStatus {
public:
    virtual const concurrency::Published<bool>& isActive() const = 0;
    virtual const concurrency::Published<std::optional<std::string>>& message() const = 0;

protected:
    ~AccountBrowserEntryStatus() = default;
};

} // namespace orvane
