#pragma once

#include "concurrency/Spawn.h"
#include "concurrency/Task.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/rescues/ElectronLandingBaseline.h"
#include "orvane/injection/rescues/ElectronLandingBox.h"
#include "orvane/injection/rescues/ElectronLandingObservationBox.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/InsertionPlanningRecords.h"
#include "platform/Log.h"

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace orvane::concurrency {
class Runtime;
}
namespace orvane::platform {
class Crypto;
}

namespace orvane {

// The applications inside the Electron landing scope.
const HostFamilySet& electronLandingBundleIDs();

// Overrides of the three policy switches; absent reads the switch.
struct ElectronPastePolicyOverrides {
    std::optional<bool> shadow = std::nullopt;
    std::optional<bool> abExperiment = std::nullopt;
    std::optional<bool> enforce = std::nullopt;
};

// How cautiously one paste into an Electron chat composer is made: legacy outside the landing scope or with every
// switch off; else enforce, an A/B arm drawn with a fair coin from the secure random source (once per paste), or
// shadow, in that order of precedence.
ElectronPastePolicyState decideElectronPastePolicy(HostSurface surface, const std::optional<std::string>& bundle,
                                                   const ElectronPastePolicyOverrides& overrides,
                                                   const ChannelDefaults& defaults, platform::Crypto& crypto);
bool observesLanding(ElectronPastePolicyState policy);
bool enforceVetoApplies(ElectronPastePolicyState policy, bool hardVeto);

// Watches where an Electron paste landed: a short observation of the candidate composer and the focused element
// against their baselines (five ticks within 0.4 s on the continuous clock), and, while its switch is on, an
// accessibility observer that logs the target's focus and value notifications for a fixed window (at most one is
// armed at a time). Main thread.
class ElectronLandingObserver {
public:
    static constexpr std::array<int, 5> tickScheduleMs = {40, 60, 80, 100, 100};

    ElectronLandingObserver(concurrency::Runtime& runtime, platform::Accessibility& accessibility,
                            const ChannelDefaults& defaults, platform::Logger logger);
    ~ElectronLandingObserver();
    ElectronLandingObserver(const ElectronLandingObserver&) = delete;
    ElectronLandingObserver& operator=(const ElectronLandingObserver&) = delete;

    // None when nothing is left to observe (the focused element is dropped when it is the candidate; an element
    // without a baseline is not observed). The caller awaits the task before reading the box.
    std::optional<concurrency::TaskHandle<void>>
    startObservation(const std::optional<platform::AXElement>& candidate,
                     const std::optional<ElectronLandingBaseline>& candidateBaseline,
                     const std::optional<platform::AXElement>& focused,
                     const std::optional<ElectronLandingBaseline>& focusedBaseline, std::string pastedText,
                     std::shared_ptr<ElectronLandingObservationBox> box);

    // Arms the observer spike for `pid` over `windowMs`, superseding an armed one; nothing while its switch is off.
    void installSpike(std::int32_t pid, std::int64_t windowMs);
    bool hasArmedSpike() const { return currentSpike_ != nullptr; }

private:
    class Spike;

    concurrency::Runtime& runtime_;
    platform::Accessibility& accessibility_;
    const ChannelDefaults& defaults_;
    platform::Logger logger_;
    std::shared_ptr<Spike> currentSpike_;
};

} // namespace orvane
