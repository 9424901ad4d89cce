/*
 * Measures the process footprint in a generation-guarded pipeline: the main thread's lenient
 * timer, pressure events on the sampling queue and the queue's watchdog all call takeSample. The
 * monitor bridge then decides whether to post a drain or a liveness report to the main thread.
 * There each sample runs through the state machine, whose transitions drive admission, ledger
 * events, the mitigation hook and the persistent hard-limit exit. The external-supervision calls
 * add a latched containment over local admission. start() and stop() each advance the generation,
 * so queued work from an earlier run is dropped.
 */
#include "orvane/shell/memory/AppMemorySafetyController.h"

#include "concurrency/Runtime.h"
#include "concurrency/SerialQueue.h"
#include "orvane/diagnostics/evidence/MainThreadProbeCadence.h"
#include "platform/SystemState.h"

#include <algorithm>
#include <cassert>
#include <chrono>

namespace orvane {

namespace {

// Values outside the three cases fall through to normal, so they never raise mitigation.
AppMemoryPressureLevel levelOfSystemPressure(platform::MemoryPressure pressure) {
    switch (pressure) {
    case platform::MemoryPressure::critical:
        return AppMemoryPressureLevel::critical;
    case platform::MemoryPressure::warning:
        return AppMemoryPressureLevel::warning;
    case platform::MemoryPressure::normal:
        return AppMemoryPressureLevel::normal;
    }
    return AppMemoryPressureLevel::normal;
}

concurrency::Duration memoryWatchSeconds(double seconds) {
    return std::chrono::duration_cast<concurrency::Duration>(std::chrono::duration<double>(seconds));
}

// At the 5 s interval the watchdog first fires 10 s plus the probe leeway after a periodic sample:
// the next sample's due time and its full leeway, plus one spare interval.
const concurrency::Duration kSampleInterval = memoryWatchSeconds(AppMemorySafetyController::kSampleIntervalSeconds);
// The main thread has missed a periodic sample once it is this late: a whole interval past its leeway.
const concurrency::Duration kMissedSampleAfter = kSampleInterval + kRideOnTheProbeLeeway + kSampleInterval;

} // namespace

// Passkey is private, so this factory is the only way in, and every instance is owned by a shared
// pointer, which weak_from_this() needs.
std::shared_ptr<AppMemorySafetyController>
AppMemorySafetyController::make(concurrency::Runtime& runtime, platform::SystemState& pressureSource,
                                AppMemorySafetyLimits limits, FootprintProvider footprintProvider,
                                UptimeProvider uptimeProvider, TerminationHandler terminationHandler,
                                std::shared_ptr<MemorySafetyEventLedger> ledger) {
    return std::make_shared<AppMemorySafetyController>(Passkey{}, runtime, pressureSource, limits,
                                                       std::move(footprintProvider), std::move(uptimeProvider),
                                                       std::move(terminationHandler), std::move(ledger));
}

AppMemorySafetyController::AppMemorySafetyController(Passkey, concurrency::Runtime& runtime,
                                                     platform::SystemState& pressureSource,
                                                     AppMemorySafetyLimits limits, FootprintProvider footprintProvider,
                                                     UptimeProvider uptimeProvider,
                                                     TerminationHandler terminationHandler,
                                                     std::shared_ptr<MemorySafetyEventLedger> ledger)
    : main_(runtime.main()), pressureSource_(pressureSource), stateMachine_(limits),
      footprintProvider_(std::move(footprintProvider)), uptimeProvider_(std::move(uptimeProvider)),
      terminationHandler_(std::move(terminationHandler)), eventLedger_(std::move(ledger)),
      sampleQueue_(runtime.makeSerialQueue(kSampleQueueLabel)), monitorBridge_(uptimeProvider_()) {}

AppMemorySafetyController::~AppMemorySafetyController() {
    // Queued work holds the controller weakly and finds it gone; only the sources need ending.
    sampleTimer_.cancel();
    sampleWatchdog_.cancel();
    pressureSubscription_.reset();
}

AppMemorySafetyController::FootprintProvider
AppMemorySafetyController::currentPhysicalFootprint(platform::SystemState& systemState) {
    return [&systemState] { return systemState.physicalFootprint(); };
}

AppMemorySafetyController::UptimeProvider AppMemorySafetyController::systemUptime(concurrency::Clocks& clocks) {
    // Both providers hold their source by reference, so the SystemState or Clocks must outlive
    // them; uptime is converted to fractional seconds.
    return [&clocks] { return std::chrono::duration<double>(clocks.uptime().time_since_epoch()).count(); };
}

void AppMemorySafetyController::assertOnMain() const {
    assert(main_.isCurrent() && "the memory safety controller is confined to the main thread");
}

// ---- Sampling

void AppMemorySafetyController::start() {
    assertOnMain();
    if (isRunning_)
        return;
    isRunning_ = true;
    // The new generation, captured by both callbacks, makes work left from an earlier run stale.
    const auto generation = monitorBridge_.advanceGeneration(uptimeProvider_());
    std::weak_ptr<AppMemorySafetyController> weak = weak_from_this();
    pressureSubscription_ =
        pressureSource_.observeMemoryPressure(*sampleQueue_, [weak, generation](platform::MemoryPressure pressure) {
            if (auto self = weak.lock())
                self->takeSample(levelOfSystemPressure(pressure), generation);
        });
    sampleTimer_ = main_.scheduleRepeating(
        kSampleInterval,
        [weak, generation] {
            if (auto self = weak.lock())
                self->takePeriodicSampleOnMain(generation);
        },
        kRideOnTheProbeLeeway);
    {
        // The gate must reopen before the first sample below arms the watchdog; otherwise arming
        // would return at once and nothing would cover a stalled main thread.
        std::lock_guard lock(watchdogMutex_);
        watchdogStopped_ = false;
    }
    // The first measurement does not wait for the timer.
    takePeriodicSampleOnMain(generation);
}

void AppMemorySafetyController::stop() {
    assertOnMain();
    // The generation moves before the sources are torn down, so a pressure event or watchdog
    // sample racing on the queue already fails its check.
    monitorBridge_.advanceGeneration(uptimeProvider_());
    pressureSubscription_.reset();
    sampleTimer_ = concurrency::ScopedCancellable();
    {
        // Under the mutex armSampleWatchdog takes, so a watchdog sample running on the queue right
        // now cannot re-arm after this cancel.
        std::lock_guard lock(watchdogMutex_);
        watchdogStopped_ = true;
        sampleWatchdog_.cancel();
    }
    isRunning_ = false;
}

// The measurement is applied in this same wake: the delivery it posts to the main thread is already on its way.
void AppMemorySafetyController::takePeriodicSampleOnMain(std::uint64_t generation) {
    takeSample(std::nullopt, generation);
    // Each periodic sample pushes the watchdog two intervals plus leeway ahead, so while the timer
    // keeps up, the watchdog never fires.
    armSampleWatchdog(generation, kMissedSampleAfter);
}

// On the queue, while the main thread misses its periodic samples: one every interval, as the queue's own timer would.
void AppMemorySafetyController::takeWatchdogSample(std::uint64_t generation) {
    takeSample(std::nullopt, generation);
    // While the main thread stays late, the watchdog re-arms one interval ahead: it fires 10 s
    // plus leeway after the last periodic sample, then every 5 s, until a periodic sample pushes
    // it back.
    armSampleWatchdog(generation, kSampleInterval);
}

// Moving the watchdog back only re-points the timer thread's deadline: it wakes no thread.
void AppMemorySafetyController::armSampleWatchdog(std::uint64_t generation, concurrency::Duration delay) {
    std::lock_guard lock(watchdogMutex_);
    // After stop(), or once the generation is stale, nothing is scheduled; the old handle is
    // cancelled before reassignment, so at most one is pending.
    if (watchdogStopped_ || !monitorBridge_.isGeneration(generation))
        return;
    sampleWatchdog_.cancel();
    sampleWatchdog_ = sampleQueue_->asyncAfter(delay, [weak = weak_from_this(), generation] {
        if (auto self = weak.lock())
            self->takeWatchdogSample(generation);
    });
}

void AppMemorySafetyController::takeSample(std::optional<AppMemoryPressureLevel> trigger, std::uint64_t generation) {
    if (!monitorBridge_.isGeneration(generation))
        return;
    const auto now = uptimeProvider_();
    const auto footprint = footprintProvider_();
    std::weak_ptr<AppMemorySafetyController> weak = weak_from_this();
    // Only deliver and reportLiveness post to the main thread; stale and merged outcomes post
    // nothing.
    switch (monitorBridge_.recordSample(generation, footprint, trigger, now)) {
    case MonitorBridge::SampleOutcome::deliver:
        main_.post([weak, generation] {
            if (auto self = weak.lock())
                self->drainPendingSamples(generation);
        });
        return;
    case MonitorBridge::SampleOutcome::reportLiveness:
        main_.post([weak, generation] {
            if (auto self = weak.lock())
                self->deliverLivenessFailure(generation);
        });
        return;
    case MonitorBridge::SampleOutcome::stale:
    case MonitorBridge::SampleOutcome::merged:
        return;
    }
}

void AppMemorySafetyController::drainPendingSamples(std::uint64_t generation) {
    assertOnMain();
    // Applies deliveries until none is pending for this generation or finishDelivery, given the
    // current uptime, returns false.
    while (auto delivery = monitorBridge_.takePending(generation)) {
        applySample(delivery->footprint, delivery->systemLevel);
        if (!monitorBridge_.finishDelivery(generation, uptimeProvider_()))
            return;
    }
}

void AppMemorySafetyController::deliverLivenessFailure(std::uint64_t generation) {
    assertOnMain();
    // Only a liveness failure the bridge still holds for this generation marks delivery as
    // delayed.
    if (monitorBridge_.takeLivenessFailure(generation))
        markMainActorDelayed();
}

// ---- Applying samples (main thread)

void AppMemorySafetyController::applySample(std::optional<std::uint64_t> footprint,
                                            AppMemoryPressureLevel systemLevel) {
    if (!footprint) {
        applyFailedSample(systemLevel);
        return;
    }
    // A good reading ends the failure run and raises the peak that report() sends; recovery is
    // reported once if the sampler was degraded.
    consecutiveSamplerFailures_ = 0;
    peakMeasuredFootprint_ = std::max(peakMeasuredFootprint_, *footprint);
    if (samplerDegraded_)
        report(DiagnosticAction::samplerRecovered, footprint);
    samplerDegraded_ = false;
    // A sample reaching the main thread proves delivery works, so the delayed flag clears and a
    // later delay is reported afresh.
    mainActorDeliveryDegraded_ = false;

    // Applied before the external-loss check, so that check sees admission as this sample left it.
    applyTransition(stateMachine_.observe(*footprint, systemLevel), footprint);
    evaluateExternalLossRecovery(*footprint);

    const auto now = uptimeProvider_();
    // The first good sample always reports; after that at most once per 60 s of uptime, e.g. with
    // 5 s samples from uptime 0, reports go out at 0, 60 and 120.
    if (!lastDiagnosticSampleUptime_ || now - *lastDiagnosticSampleUptime_ >= kPeriodicDiagnosticIntervalSeconds) {
        report(DiagnosticAction::periodicSample, footprint);
        lastDiagnosticSampleUptime_ = now;
    }
}

// A failed measurement is never taken for a low footprint: it breaks every run of consecutive samples, ends a
// hard-limit episode and counts toward degraded monitoring, while a raised system level still reaches the owner.
void AppMemorySafetyController::applyFailedSample(AppMemoryPressureLevel systemLevel) {
    externalPostLossRecoverySamples_ = 0;
    endHardLimitEpisode();
    stateMachine_.resetCounts();

    // Capped at the limit, so it cannot grow; with a limit of 3, the third failure in a row
    // degrades the sampler, and later ones find it already degraded.
    const int limit = stateMachine_.limits().samplerFailuresBeforeFailClosed;
    const int failures = consecutiveSamplerFailures_ + 1;
    consecutiveSamplerFailures_ = std::min(failures, limit);
    if (failures >= limit)
        markSamplerDegraded();

    if (systemLevel == AppMemoryPressureLevel::normal)
        return;
    // A failed sample never lowers the level: a normal system level returned above, and only level
    // and levelChanged are set here.
    AppMemorySafetyStateMachine::Transition transition;
    transition.level = systemLevel;
    transition.levelChanged = systemLevel != stateMachine_.level();
    stateMachine_.setLevel(systemLevel);
    applyTransition(transition, std::nullopt);
}

void AppMemorySafetyController::applyTransition(const AppMemorySafetyStateMachine::Transition& transition,
                                                std::optional<std::uint64_t> footprint) {
    // Reopened admission still blocks new work while the helper's containment is latched.
    if (transition.admissionJustClosed) {
        permitsNewWork_ = false;
        report(DiagnosticAction::measuredHard, footprint);
    } else if (transition.admissionReopened) {
        permitsNewWork_ = !externalContainmentLatched_;
        report(DiagnosticAction::measuredRecovery, footprint);
    }
    // Any transition without an active hard limit ends the episode, so its 30 s and 45 s clocks
    // restart at the next one.
    if (!transition.hardLimitActive)
        endHardLimitEpisode();
    // The hook runs on every level change, including a drop to normal, which writes no ledger
    // event.
    if (transition.levelChanged) {
        switch (transition.level) {
        case AppMemoryPressureLevel::warning:
            record(MemorySafetyEventLedger::Event::warning);
            break;
        case AppMemoryPressureLevel::critical:
            record(MemorySafetyEventLedger::Event::critical);
            break;
        case AppMemoryPressureLevel::hardLimit:
            record(MemorySafetyEventLedger::Event::hardLimit);
            break;
        case AppMemoryPressureLevel::normal:
            break;
        }
        if (onMitigation_)
            onMitigation_(transition.level);
    }
    // Runs after the hook, so the owner has mitigated at the new level before being asked whether
    // the application may end.
    if (transition.hardLimitActive)
        evaluatePersistentHardLimit();
}

void AppMemorySafetyController::endHardLimitEpisode() {
    persistentHardLimitStartedAt_.reset();
    finalizationDeadlineDelivered_ = false;
}

// From 30 s into a hard-limit episode the owner is asked on every sample whether the application may end; from 45 s
// it is also told to give up unfinished work, until it confirms. A bound and reachable supervisor decides instead.
void AppMemorySafetyController::evaluatePersistentHardLimit() {
    // E.g. an episode first seen at uptime 100 asks for exit on each sample from 130; if refused,
    // from 145 it also sends the finalization request on each sample until the owner confirms.
    const auto now = uptimeProvider_();
    if (!persistentHardLimitStartedAt_)
        persistentHardLimitStartedAt_ = now;
    const auto elapsed = now - *persistentHardLimitStartedAt_;
    if (elapsed < kPersistentHardLimitSeconds)
        return;
    // A bound supervisor that is still reachable owns the exit decision; once it is marked
    // unavailable, this no longer returns.
    if (externalSupervisorBound_ && !externalSupervisorUnavailable_)
        return;
    if (ask(onPersistentHardLimit_)) {
        requestControlledExit();
        return;
    }
    if (elapsed < kFinalizationDeadlineSeconds || finalizationDeadlineDelivered_)
        return;
    finalizationDeadlineDelivered_ = ask(onFinalizationDeadlineExceeded_);
    if (ask(onPersistentHardLimit_))
        requestControlledExit();
}

void AppMemorySafetyController::markSamplerDegraded() {
    if (samplerDegraded_)
        return;
    // Reported once until a good sample in applySample clears the flag; the owner is told to
    // mitigate at critical, whatever the measured level.
    samplerDegraded_ = true;
    record(MemorySafetyEventLedger::Event::monitorFailure);
    report(DiagnosticAction::samplerDegraded, std::nullopt);
    if (onMitigation_)
        onMitigation_(AppMemoryPressureLevel::critical);
}

void AppMemorySafetyController::markMainActorDelayed() {
    if (mainActorDeliveryDegraded_)
        return;
    mainActorDeliveryDegraded_ = true;
    record(MemorySafetyEventLedger::Event::monitorFailure);
    report(DiagnosticAction::mainActorDelayed, std::nullopt);
    if (onMitigation_)
        onMitigation_(AppMemoryPressureLevel::critical);
}

void AppMemorySafetyController::requestControlledExit() {
    assertOnMain();
    // Never cleared, so recording, reporting and the handler run at most once, even when the local
    // and external paths both ask.
    if (terminationRequested_)
        return;
    terminationRequested_ = true;
    record(MemorySafetyEventLedger::Event::controlledExit);
    report(DiagnosticAction::controlledExit, std::nullopt);
    if (terminationHandler_)
        terminationHandler_();
}

// ---- External supervision (main thread)

void AppMemorySafetyController::applyExternalPressure(AppMemoryPressureLevel level) {
    assertOnMain();
    // A repeat while latched returns here, so the report is sent once per latch; after the helper
    // is lost, its levels are ignored.
    if (externalSupervisorUnavailable_ || level != AppMemoryPressureLevel::hardLimit || externalContainmentLatched_)
        return;
    permitsNewWork_ = false;
    externalContainmentLatched_ = true;
    report(DiagnosticAction::externalMeasuredHard, std::nullopt);
}

bool AppMemorySafetyController::prepareForExternalTermination(bool enforceDeadline) {
    assertOnMain();
    if (externalSupervisorUnavailable_)
        return false;
    // Unlike applyExternalPressure, this latches on any call and asks for hard-limit mitigation
    // each time, reporting only a new latch.
    const bool wasLatched = externalContainmentLatched_;
    permitsNewWork_ = false;
    externalContainmentLatched_ = true;
    if (!wasLatched)
        report(DiagnosticAction::externalMeasuredHard, std::nullopt);
    if (onMitigation_)
        onMitigation_(AppMemoryPressureLevel::hardLimit);
    // With the deadline enforced, the owner must first confirm giving up unfinished work; a
    // missing hook counts as no.
    if (enforceDeadline && !ask(onFinalizationDeadlineExceeded_))
        return false;
    if (!ask(onPersistentHardLimit_))
        return false;
    // The answer reaches the helper before the exit starts.
    std::weak_ptr<AppMemorySafetyController> weak = weak_from_this();
    main_.post([weak] {
        if (auto self = weak.lock())
            self->requestControlledExit();
    });
    return true;
}

void AppMemorySafetyController::markExternalSupervisorUnavailable() {
    assertOnMain();
    if (externalSupervisorUnavailable_)
        return;
    externalSupervisorUnavailable_ = true;
    externalPostLossRecoverySamples_ = 0;
    // The loss time is kept only if containment was latched; since latching is refused from now
    // on, local release never starts when nothing was latched.
    if (externalContainmentLatched_)
        externalSupervisorUnavailableSince_ = uptimeProvider_();
    record(MemorySafetyEventLedger::Event::monitorFailure);
    report(DiagnosticAction::externalUnavailable, std::nullopt);
}

void AppMemorySafetyController::markExternalSupervisorBound() {
    assertOnMain();
    if (!externalSupervisorUnavailable_)
        externalSupervisorBound_ = true;
}

void AppMemorySafetyController::acknowledgeHelperMeasuredRecovery() {
    assertOnMain();
    if (externalSupervisorUnavailable_ || !externalContainmentLatched_)
        return;
    externalContainmentLatched_ = false;
    externalSupervisorUnavailableSince_.reset();
    externalPostLossRecoverySamples_ = 0;
    permitsNewWork_ = !stateMachine_.admissionClosed();
}

// Once the helper is gone for good, a containment it latched is released locally: three good samples in a row at or
// below recovery, with local admission open, at least 20 s after the loss.
void AppMemorySafetyController::evaluateExternalLossRecovery(std::uint64_t footprint) {
    // Runs only while a latch has outlived the helper and no exit was requested.
    if (!externalSupervisorUnavailable_ || !externalContainmentLatched_ || terminationRequested_ ||
        !externalSupervisorUnavailableSince_)
        return;
    const auto& limits = stateMachine_.limits();
    if (footprint > limits.recoveryFootprintBytes || stateMachine_.admissionClosed()) {
        externalPostLossRecoverySamples_ = 0;
        return;
    }
    const int samples = externalPostLossRecoverySamples_ + 1;
    // Capped at samplesBeforeRecovery, so each further good sample re-checks the quiet time: with
    // 3 and a loss at uptime 100, samples at 105, 110 and 115 reach the count, but the release
    // waits for the one at 120.
    externalPostLossRecoverySamples_ = std::min(samples, limits.samplesBeforeRecovery);
    if (samples < limits.samplesBeforeRecovery)
        return;
    if (uptimeProvider_() - *externalSupervisorUnavailableSince_ < kExternalLossQuietSeconds)
        return;
    externalSupervisorUnavailableSince_.reset();
    externalPostLossRecoverySamples_ = 0;
    permitsNewWork_ = true;
    externalContainmentLatched_ = false;
    report(DiagnosticAction::externalLostLocalRecovery, footprint);
}

// ---- Owner reports

AppMemorySafetyController::AdmissionBlockReason AppMemorySafetyController::admissionBlockReason() const {
    const bool localClosed = stateMachine_.admissionClosed();
    if (localClosed && externalContainmentLatched_)
        return AdmissionBlockReason::both;
    if (localClosed)
        return AdmissionBlockReason::localHard;
    if (externalContainmentLatched_)
        return AdmissionBlockReason::externalHard;
    return AdmissionBlockReason::unknown;
}

void AppMemorySafetyController::record(MemorySafetyEventLedger::Event event) {
    if (eventLedger_)
        eventLedger_->record(event);
}

void AppMemorySafetyController::report(DiagnosticAction action, std::optional<std::uint64_t> footprint) {
    if (!onDiagnosticEvent_)
        return;
    // A zero peak goes out as none, since it stays zero until a good sample is measured.
    const auto peak = peakMeasuredFootprint_ == 0 ? std::nullopt : std::optional<std::uint64_t>(peakMeasuredFootprint_);
    onDiagnosticEvent_(action, footprint, peak, stateMachine_.limits().hardFootprintBytes);
}

} // namespace orvane
