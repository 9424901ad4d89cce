#pragma once

#include "platform/GlobalHotKeys.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orvane::platform::sim {

class SimDesktop;

// System-wide hot keys on the simulated desktop. The user pressing a registered combination reaches every installed
// handler on the main executor's next turn; tests may also inject raw hot-key events (another application's
// signature, an unknown id, no time, an unreadable id) and make installations or registrations fail with a status.
// A combination registered twice is refused as the platform does.
class SimGlobalHotKeys final : public GlobalHotKeys {
public:
    struct Registration {
        std::uint32_t keyCode = 0;
        std::uint32_t modifiers = 0;
        HotKeyId id;

        friend bool operator==(const Registration&, const Registration&) = default;
    };

    explicit SimGlobalHotKeys(SimDesktop& desktop);

    [[nodiscard]] std::expected<concurrency::Subscription, std::int32_t> installHandler(Handler handler) override;
    [[nodiscard]] std::expected<concurrency::Subscription, std::int32_t>
    registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, HotKeyId id) override;

    // Script.
    // The next installations fail with `status` (0 lets them succeed again).
    void failHandlerInstallations(std::int32_t status) { handlerFailure_ = status; }
    // Registrations of `keyCode` + `modifiers` fail with `status` (0 lets them succeed again).
    void failRegistration(std::uint32_t keyCode, std::uint32_t modifiers, std::int32_t status);
    // Every registration fails with `status` (0 lets them succeed again).
    void failAllRegistrations(std::int32_t status) { allRegistrationsFailure_ = status; }
    // The user presses or releases a combination; nothing happens unless it is registered. `time` is the event's.
    void userPressesHotKey(std::uint32_t keyCode, std::uint32_t modifiers, double time);
    void userReleasesHotKey(std::uint32_t keyCode, std::uint32_t modifiers, double time);
    // Delivers any event to the installed handlers as it is.
    void inject(HotKeyEvent event);

    // Live registrations in registration order.
    std::vector<Registration> registrations() const;
    std::size_t handlerCount() const { return handlers_.size(); }
    // What the handlers answered, in delivery order.
    const std::vector<std::int32_t>& handlerStatuses() const { return statuses_; }

private:
    void deliverToRegistration(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t kind, double time);

    SimDesktop& desktop_;
    std::map<std::uint64_t, Handler> handlers_;
    std::map<std::uint64_t, Registration> registrations_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::int32_t> registrationFailures_;
    std::uint64_t nextToken_ = 1;
    std::int32_t handlerFailure_ = 0;
    std::int32_t allRegistrationsFailure_ = 0;
    std::vector<std::int32_t> statuses_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orvane::platform::sim
