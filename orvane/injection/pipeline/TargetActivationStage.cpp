/*
 * Brings the captured process to the front, then sets the focus on its element. The activation is
 * recorded as the service's own only when the process is found running, and the result of every
 * call is discarded.
 */
#include "orvane/injection/pipeline/TargetActivationStage.h"

#include "concurrency/Sleep.h"
#include "orvane/injection/pipeline/InjectionRun.h"
#include "orvane/injection/pipeline/PipelineEnvironment.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"
#include "platform/Workspace.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Activate ignoring other applications.
constexpr unsigned kActivateIgnoringOtherApps = 2;
// The frontmost wait polls at most this many times, and its result is ignored.
constexpr int kFrontmostChecks = 28;
constexpr concurrency::Duration kActivationSettle = 140ms;

double uptimeSeconds(const concurrency::Clocks& clocks) {
    return std::chrono::duration<double>(clocks.uptime().time_since_epoch()).count();
}

} // namespace

concurrency::Task<void> activateTarget(const PipelineEnvironment& environment, const InjectionRun& run) {
    const auto& context = environment.context;
    const auto& clocks = context.clocks();
    const auto start = currentUptimeMillis(clocks);
    const auto pid = run.capture.processIdentifier;
    if (context.workspace.runningApplication(pid)) {
        // The activation is recorded, with the uptime in seconds, before the request is made. An
        // application that is not running is neither recorded nor activated, but the waits below
        // still run.
        environment.service.recordOwnActivation(pid, uptimeSeconds(clocks));
        static_cast<void>(context.workspace.activate(pid, kActivateIgnoringOtherApps));
    }
    static_cast<void>(co_await waitForFrontmostProcess(context.workspace, pid, kFrontmostChecks));
    // The two settle waits add 280 ms, in two 140 ms steps, after the frontmost wait. They run
    // whether or not the application came forward.
    co_await concurrency::sleepForIgnoringCancellation(kActivationSettle);
    static_cast<void>(
        context.accessibility.setAttributeValue(run.capture.element, platform::ax_attribute::focused, true));
    co_await concurrency::sleepForIgnoringCancellation(kActivationSettle);
    // The ledger is optional. The counter adds the elapsed milliseconds since start, all waits
    // included.
    if (const auto& ledger = run.boxes.ledger) {
        ledger->setFact(InjectionLatencyKey::activationCalled, "true");
        ledger->addToCounter(InjectionLatencyKey::activation, currentUptimeMillis(clocks) - start);
    }
}

} // namespace orvane
