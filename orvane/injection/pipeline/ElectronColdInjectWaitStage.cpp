/*
 * Gives a cold web-runtime chat or editor target a bounded wait before delivery. A skip check
 * returns a short label for each case where the wait does not apply, and the stage stores that
 * label as the run's outcome. Otherwise the stage sets the outcome to "timeout" up front and runs
 * a ColdWait. The ColdWait polls the focused text field's length and caret every 150 ms and
 * re-probes the target when two consecutive readings match. A composer found by the re-probe
 * replaces the run's target, and the run is marked caught. The run receives the tick count and the
 * milliseconds waited either way.
 */
#include "orvane/injection/pipeline/ElectronColdInjectWaitStage.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Sleep.h"
#include "orvane/injection/pipeline/InjectionRun.h"
#include "orvane/injection/pipeline/PipelineEnvironment.h"
#include "orvane/injection/rescues/ChromiumAXWarmKeeper.h"
#include "orvane/injection/rescues/PostFinalizationReprobe.h"
#include "orvane/injection/routes/AccessibilityFieldOperations.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"

#include <algorithm>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Poll interval, then the budget used when none is stored or the stored value is below 1, then the
// bounds a stored budget is clamped to.
constexpr concurrency::Duration kColdWaitPoll = 150ms;
constexpr std::int64_t kDefaultColdWaitBudgetMs = 2000;
constexpr std::int64_t kMinimumColdWaitBudgetMs = 300;
constexpr std::int64_t kMaximumColdWaitBudgetMs = 10000;

using FieldReading = std::optional<std::pair<std::int64_t, std::int64_t>>;

// Why the wait does not run at all; none when it does.
std::optional<std::string_view> coldWaitSkipped(const PipelineEnvironment& environment, const InjectionRun& run) {
    const auto& capture = run.capture;
    const auto& defaults = environment.context.defaults;
    const auto& bundle = capture.bundleIdentifier;
    // Editor membership is computed once because the dual-surface check below needs it again.
    const bool editor = bundle && ChromiumAXWarmKeeper::electronEditorBundleIDs().contains(*bundle);
    // No bundle, or a bundle in neither list, gives "n/a" before the switch is even read.
    if (!bundle || (!editor && !ChromiumAXWarmKeeper::electronChatBundleIDs().contains(*bundle))) {
        return "n/a";
    }
    if (!flagOnWhenStored(defaults, injection_flag_key::electronColdInjectWait)) {
        return "off";
    }
    // A captured role outside the container set means the focus is already on a real field. A
    // capture with no role does not skip here.
    if (capture.role && !HostSurfaceClassifier::containerRoleSet().contains(*capture.role)) {
        return "healthy";
    }
    // Editors also need the dual-surface flag; chats do not.
    if (editor && !flagOnWhenStored(defaults, injection_flag_key::electronReprobeDualSurface)) {
        return "off_dual_flag";
    }
    // Only a stable continuity proceeds to the wait; every other continuity value skips.
    if (run.continuity != TerminalBlindPreactivationContinuity::stable) {
        return "skipped_window_unstable";
    }
    return std::nullopt;
}

// The budget in milliseconds, less what a fresh anchor's move has already used of it.
std::int64_t coldWaitBudget(const PipelineEnvironment& environment, const InjectionRun& run) {
    // Examples: a missing or 0 value gives 2000; 50 clamps to 300; 20000 clamps to 10000; 1500
    // stays 1500.
    const auto stored =
        environment.context.defaults.integer(injection_flag_key::electronColdInjectWaitBudgetMs).value_or(0);
    auto budget =
        stored < 1 ? kDefaultColdWaitBudgetMs : std::clamp(stored, kMinimumColdWaitBudgetMs, kMaximumColdWaitBudgetMs);
    // With a stimulus time, the time since it is subtracted, and negative results are floored at
    // zero. For example, 2000 with an anchor moved 800 ms ago gives 1200, while 2500 ms ago gives
    // 0, which times out at once.
    if (const auto stimulus = run.request.anchor.stimulusUptimeMillis()) {
        const auto elapsed = currentUptimeMillis(environment.context.clocks()) - *stimulus;
        budget = std::max<std::int64_t>(0, budget - std::max<std::int64_t>(0, elapsed));
    }
    return budget;
}

// One wait: its start on the continuous clock and the polls it made.
class ColdWait {
public:
    // The start is taken at construction, so waited() counts from before the first poll.
    ColdWait(const PipelineEnvironment& environment, InjectionRun& run, std::int64_t budget)
        : environment_(environment), run_(run), budget_(budget), start_(environment.context.clocks().continuousNow()) {}

    concurrency::Task<void> run() {
        // A zero budget or an early cancellation ends as a timeout with no poll made and the tick
        // count left as it was.
        if (stopped() || waited() >= budget_) {
            timedOut();
            co_return;
        }
        // The first poll counts as tick 1.
        run_.coldWaitTicks = 1;
        auto previous = poll();
        while (true) {
            // The sleep does not wake on cancellation, so a cancel is seen only after the full 150
            // ms, through stopped().
            co_await concurrency::sleepForIgnoringCancellation(kColdWaitPoll);
            if (stopped() || waited() >= budget_) {
                timedOut();
                co_return;
            }
            ++run_.coldWaitTicks;
            auto current = poll();
            // A re-probe runs only when two successive readings both exist and agree on length and
            // caret, meaning the field has settled.
            if (previous && current && *previous == *current) {
                if (auto found = postFinalizationReprobe(environment_, run_.capture, true, nullptr)) {
                    caught(std::move(found->capture));
                    co_return;
                }
                // After a failed re-probe the current reading is dropped, so the next poll cannot
                // match it. Re-probes therefore come at most every other poll: with readings A, A,
                // A, A, the probe runs at ticks 2 and 4.
                current.reset();
            }
            previous = current;
        }
    }

private:
    // The task was cancelled, or the user cancelled the dictation with Escape.
    bool stopped() const {
        // The token may be null, in which case only task cancellation stops the wait.
        const auto& token = run_.request.cancellationToken;
        return concurrency::isCancelled() || (token && token->isCancelled);
    }

    std::int64_t waited() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(environment_.context.clocks().continuousNow() -
                                                                     start_)
            .count();
    }

    FieldReading poll() const {
        return focusedTextFieldLengthAndCaret(environment_.readContext(), run_.capture.processIdentifier);
    }

    // Leaves the outcome at the "timeout" the stage set before the wait; it only records the time
    // and logs.
    void timedOut() {
        run_.coldWaitMilliseconds = waited();
        environment_.context.logger.notice("electron_cold_inject_wait timeout",
                                           {{"bundle", run_.capture.bundleIdentifier},
                                            {"role", run_.capture.role},
                                            {"waited_ms", run_.coldWaitMilliseconds},
                                            {"ticks", run_.coldWaitTicks}});
    }

    void caught(FocusedElementCapture substitute) {
        run_.coldWaitMilliseconds = waited();
        environment_.context.logger.notice("electron_cold_inject_wait caught",
                                           {{"bundle", run_.capture.bundleIdentifier},
                                            {"old_role", run_.capture.role},
                                            {"fresh_role", substitute.role},
                                            {"waited_ms", run_.coldWaitMilliseconds},
                                            {"ticks", run_.coldWaitTicks}});
        // The substitute replaces the run's target and is tagged with the delayed-reprobe stage
        // and its trace label.
        run_.substitute(std::move(substitute), TextInjectionResolutionStage::delayedReprobe,
                        "target_aprime_substituted");
        run_.coldWaitOutcome = "caught";
        run_.pressReprobeLabel = "electron_aprime_substituted";
    }

    const PipelineEnvironment& environment_;
    InjectionRun& run_;
    const std::int64_t budget_;
    const concurrency::ContinuousInstant start_;
};

} // namespace

// Sets the outcome to "timeout" before waiting, so every ending other than caught leaves that
// value.
concurrency::Task<void> waitForColdElectronTarget(const PipelineEnvironment& environment, InjectionRun& run) {
    if (const auto skipped = coldWaitSkipped(environment, run)) {
        run.coldWaitOutcome = std::string(*skipped);
        co_return;
    }
    run.coldWaitOutcome = "timeout";
    ColdWait wait(environment, run, coldWaitBudget(environment, run));
    co_await wait.run();
}

} // namespace orvane
