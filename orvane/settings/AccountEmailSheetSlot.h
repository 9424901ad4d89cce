#pragma once

#include "concurrency/Subscription.h"
#include "platform/ApplicationWindows.h"

#include <functional>

namespace orvane {

// The e-mail code sheet as the Account page shows it: the presenter of the sheet's area brings a sheet up while the
// settings view asks for one (the account card sets the request and its two mode flags) and takes it down when it is
// dismissed. The page only draws what is presented.
class AccountEmailSheetSlot {
public:
    // The sheet on screen as a named view and its model; no view name while none is.
    virtual platform::WindowContent sheet() const = 0;
    // The sheet was closed from outside it (the window closed, Escape).
    virtual void dismiss() = 0;
    // Fires when a sheet comes up or goes away.
    virtual concurrency::Subscription onChange(std::function<void()> changed) const = 0;

protected:
    ~AccountEmailSheetSlot() = default;
};

} // namespace orvane
