#pragma once

#include "concurrency/Published.h"
#include "concurrency/Subscription.h"
#include "platform/Menu.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace orvane {

// The one check for updates behind every place that offers it: the application menu's command, the status menu's
// entry and the settings page. It knows whether a check can run now and what a check does. Unconfigured (cannot
// check) until launching finishes; then bound to the updater, or showing that updates are installed by hand. As a menu
// target its item is enabled exactly when a check can run. Main thread only.
class TavrinManualUpdateAction final : public platform::MenuItemTarget {
public:
    static constexpr std::string_view kAction = "checkForUpdates:";

    // Subscribes an observer that receives the current availability at once and every change, on the main thread.
    using Availability = std::function<concurrency::Subscription(std::function<void(bool)>)>;
    using Performer = std::function<void()>;

    concurrency::Published<bool> canCheckForUpdates{false};

    // Availability follows `availability` from now on (the previous subscription ends, so its values no longer
    // count) and a check calls `performer`.
    void configure(const Availability& availability, Performer performer);
    // Always available; a check calls `performer` (the manual-update alert).
    void configureManual(Performer performer);
    // Calls the performer when a check can run; otherwise nothing.
    void checkForUpdates();

    bool isObservingAvailability() const { return availabilityObservation_.has_value(); }

    bool validateMenuItem(const platform::MenuItem& item) override;
    void performAction(std::string_view action, const platform::MenuItem& item) override;

private:
    std::optional<concurrency::Subscription> availabilityObservation_;
    Performer performCheck_;
};

} // namespace orvane
