#pragma once

#include "platform/LoginItems.h"

#include <deque>
#include <optional>

namespace orvane::platform::sim {

class SimDesktop;

// What the system does on one register or unregister call: the status it reports afterwards (unchanged when none)
// and the error the call returns (success when none).
struct SimLoginItemOutcome {
    std::optional<std::int64_t> statusAfter = std::nullopt;
    std::optional<LoginItemError> error = std::nullopt;
};

// The simulated login-item service. Without a scripted outcome, registering enables the item and unregistering
// removes it; scripted outcomes are used one per call, in order.
class SimLoginItems final : public LoginItems {
public:
    explicit SimLoginItems(SimDesktop& desktop);

    std::int64_t statusRawValue() const override;
    [[nodiscard]] std::expected<void, LoginItemError> registerItem() override;
    [[nodiscard]] std::expected<void, LoginItemError> unregisterItem() override;
    void openSystemSettingsLoginItems() override;

    // Script.
    void setStatus(std::int64_t raw) { status_ = raw; }
    void scriptRegister(SimLoginItemOutcome outcome) { registerOutcomes_.push_back(std::move(outcome)); }
    void scriptUnregister(SimLoginItemOutcome outcome) { unregisterOutcomes_.push_back(std::move(outcome)); }

    int registerCalls() const { return registerCalls_; }
    int unregisterCalls() const { return unregisterCalls_; }
    int statusReads() const { return statusReads_; }
    int settingsOpened() const { return settingsOpened_; }

private:
    [[nodiscard]] std::expected<void, LoginItemError> apply(std::deque<SimLoginItemOutcome>& script,
                                                            std::int64_t defaultStatus);

    SimDesktop& desktop_;
    std::int64_t status_ = kNotRegistered;
    std::deque<SimLoginItemOutcome> registerOutcomes_;
    std::deque<SimLoginItemOutcome> unregisterOutcomes_;
    int registerCalls_ = 0;
    int unregisterCalls_ = 0;
    mutable int statusReads_ = 0;
    int settingsOpened_ = 0;
};

} // namespace orvane::platform::sim
