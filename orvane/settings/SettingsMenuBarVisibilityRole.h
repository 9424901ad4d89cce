#pragma once

#include "concurrency/Published.h"

#include <optional>
#include <string>

namespace orvane {

// What the Appearance page reads of the menu-bar visibility setting and may ask of it: the published result and error,
// and the user's change, which the setting may refuse or fail (it then keeps its value and publishes why).
class SettingsMenuBarVisibilityRole {
public:
    virtual const concurrency::Published<bool>& isVisible() const = 0;
    virtual const concurrency::Published<std::optional<std::string>>& errorMessage() const = 0;
    virtual void setVisible(bool visible) = 0;

protected:
    ~SettingsMenuBarVisibilityRole() = default;
};

} // namespace orvane
