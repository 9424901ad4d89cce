#pragma once

#include "concurrency/Clocks.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InjectionRecords.h"
#include "orvane/injection/targeting/InsertionPlanningRecords.h"
#include "orvane/injection/targeting/TimedAXRead.h"
#include "orvane/injection/targeting/TransportSafetyGate.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace orvane {

// Gathers the transport safety gate's evidence about a captured Chromium browser target: the focused element's role,
// role description and texts, and the walk up its parents to the web area or to a window-like root. Everything runs
// under a hard time budget (each accessibility call capped at 25 ms, at most 25 parents), because it sits between the
// end of a dictation and its paste. Other targets cost no accessibility call at all. Main thread.
class TransportSafetyEvidenceCollector {
public:
    using Clock = std::function<concurrency::ContinuousInstant()>;

    static constexpr double kDefaultBudgetSeconds = 0.03;
    static constexpr float kPerCallTimeoutSeconds = 0.025f;
    static constexpr std::int64_t kMaximumHops = 25;

    struct Collection {
        TransportSafetyGate::Evidence evidence;
        std::int64_t hops = 0;
        std::int64_t elapsedMs = 0;
        friend bool operator==(const Collection&, const Collection&) = default;
    };

    struct Options {
        // None: the start plus the budget.
        std::optional<concurrency::ContinuousInstant> deadline = std::nullopt;
        // Put the focused element's messaging time-out back to 1 s at the end.
        bool restoreTimeout = true;
        // None: the continuous clock of the read context.
        Clock clock = {};
        double budgetSeconds = kDefaultBudgetSeconds;
    };

    // With no deadline, restore on, the context's clock and the 30 ms budget, as every delivery collects.
    static Collection collect(const AXReadContext& context, const FocusedElementCapture& target);
    static Collection collect(const AXReadContext& context, const FocusedElementCapture& target,
                              const Options& options);
};

// Collects with the usual budget and evaluates.
TransportSafetyGate::Verdict evaluateTransportSafety(const AXReadContext& context, const FocusedElementCapture& target);

// The verdict the unknown-host blind floor sees: the one the delivery already holds, else a fresh one only for a
// refused plan into an unregistered, unknown host at the press anchor (which is never a Chromium browser, so it
// reads not-applicable), else none.
std::optional<TransportSafetyGate::Verdict>
resolveTransportSafetyVerdict(const AXReadContext& context, const std::optional<TransportSafetyGate::Verdict>& cached,
                              const InjectionPlan& plan, const InjectionAnchor& anchor, HostSurface host,
                              bool bundleIsRegistered, const FocusedElementCapture& target);

} // namespace orvane
