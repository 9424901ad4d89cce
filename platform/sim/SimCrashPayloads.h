#pragma once

#include "platform/CrashPayloads.h"

#include <cstdint>
#include <map>
#include <memory>

namespace orvane::platform::sim {

class SimDesktop;

// The simulated crash diagnostics service: the test hands over payloads, which reach every subscriber on the main
// executor. It can also be made unavailable.
class SimCrashPayloads final : public CrashPayloads {
public:
    explicit SimCrashPayloads(SimDesktop& desktop);

    [[nodiscard]] std::expected<concurrency::Subscription, CrashPayloadsError> subscribe(Handler handler) override;

    // Script.
    void setAvailable(bool available) { available_ = available; }
    void deliver(std::vector<std::uint8_t> payloadJson);
    void deliver(std::string_view payloadJson) {
        deliver(std::vector<std::uint8_t>(payloadJson.begin(), payloadJson.end()));
    }
    std::size_t subscriberCount() const { return handlers_->size(); }

private:
    SimDesktop& desktop_;
    bool available_ = true;
    std::uint64_t nextSubscriber_ = 1;
    std::shared_ptr<std::map<std::uint64_t, std::shared_ptr<Handler>>> handlers_;
};

} // namespace orvane::platform::sim
