#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Subscription.h"
#include "platform/Log.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::concurrency {
class Executor;
}
namespace orvane::platform {
class KeyboardEvents;
class Workspace;
} // namespace orvane::platform

namespace orvane {

// After a blind paste the transcript stays on the clipboard; when the paste did not land, the user presses Command-V
// himself. For ten seconds this monitor watches key-downs in other applications and logs such a paste (not our own:
// those carry the synthetic event tag) in the expected application. One monitor per process; every arming replaces
// the previous one and raises the generation, so an older expiry never removes a newer monitor. Main thread.
class BlindPasteRepasteMonitor {
public:
    static constexpr concurrency::Duration kWatchDuration = std::chrono::seconds(10);

    BlindPasteRepasteMonitor(platform::KeyboardEvents& keyboard, const platform::Workspace& workspace,
                             concurrency::Executor& main, platform::Logger logger);

    // `bundleIdentifier` is the literal "nil" when any application counts. A refused monitor arms nothing and leaves
    // the generation as it was.
    void arm(std::string_view origin, std::string_view bundleIdentifier, std::string_view label);
    void disarm();

    bool isArmed() const;
    int generation() const;

private:
    struct State {
        std::optional<concurrency::Subscription> monitor;
        int generation = 0;
    };

    platform::KeyboardEvents& keyboard_;
    const platform::Workspace& workspace_;
    concurrency::Executor& main_;
    platform::Logger logger_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace orvane
