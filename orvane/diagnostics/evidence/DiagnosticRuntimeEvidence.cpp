#include "orvane/diagnostics/evidence/DiagnosticRuntimeEvidence.h"

#include "concurrency/MainExecutor.h"
#include "concurrency/SerialQueue.h"
#include "orvane/diagnostics/evidence/CrashReportScan.h"
#include "platform/Accessibility.h"
#include "platform/Application.h"
#include "platform/KeyboardEvents.h"
#include "platform/Workspace.h"

#include <algorithm>

namespace orvane {
namespace {

using Kind = DiagnosticObservation::Kind;

// The first tick at which an unanswered probe has waited long enough to be reported.
constexpr concurrency::Duration kFirstUnresponsiveTick =
    DiagnosticRuntimeEvidence::kProbeInterval *
    ((MainThreadResponsivenessWatch::kUnresponsiveAfter + DiagnosticRuntimeEvidence::kProbeInterval -
      concurrency::Duration(1)) /
     DiagnosticRuntimeEvidence::kProbeInterval);

bool evidenceWithinWindow(const DiagnosticObservation& observation, concurrency::WallInstant now) {
    return observation.at >= now - RuntimeEvidenceFiles::kRetention && observation.at <= now;
}

} // namespace

std::shared_ptr<DiagnosticRuntimeEvidence> DiagnosticRuntimeEvidence::make(Dependencies dependencies) {
    return std::make_shared<DiagnosticRuntimeEvidence>(Token{}, std::move(dependencies));
}

DiagnosticRuntimeEvidence::DiagnosticRuntimeEvidence(Token, Dependencies dependencies)
    : deps_(std::move(dependencies)), files_(deps_.folder) {}

DiagnosticRuntimeEvidence::~DiagnosticRuntimeEvidence() {
    probeTimer_.cancel();
    watchdog_.cancel();
}

void DiagnosticRuntimeEvidence::start(const platform::Uuid& launchID) {
    if (observing_.exchange(true)) {
        return;
    }
    observe();
    deps_.queue->async([weak = weak_from_this(), launchID] {
        if (auto self = weak.lock()) {
            self->startOnQueue(launchID);
        }
    });
}

void DiagnosticRuntimeEvidence::stop() {
    tokens_.clear();
    {
        std::lock_guard lock(probeMutex_);
        stopped_.store(true);
        probeTimer_.cancel();
        watchdog_.cancel();
    }
    // A barrier: work already queued finds the evidence stopped, and an item under way has ended once this returns.
    deps_.queue->sync([] {});
}

void DiagnosticRuntimeEvidence::observe() {
    const auto forward = [this](Kind kind) {
        return [weak = weak_from_this(), kind](auto&&...) {
            if (auto self = weak.lock()) {
                self->enqueueSystemEvent(kind);
            }
        };
    };
    using platform::ApplicationEvent;
    using platform::WorkspaceEvent;
    tokens_.push_back(deps_.workspace.addObserver(WorkspaceEvent::willSleep, forward(Kind::sleep)));
    tokens_.push_back(deps_.workspace.addObserver(WorkspaceEvent::didWake, forward(Kind::wake)));
    tokens_.push_back(deps_.application.addObserver(ApplicationEvent::didBecomeActive, forward(Kind::active)));
    tokens_.push_back(deps_.application.addObserver(ApplicationEvent::didResignActive, forward(Kind::inactive)));
}

void DiagnosticRuntimeEvidence::startOnQueue(const platform::Uuid& launchID) {
    if (started_ || stopped_.load()) {
        return;
    }
    started_ = true;
    launchID_ = launchID;
    record(Kind::started, std::nullopt);
    std::lock_guard lock(probeMutex_);
    const auto now = deps_.queue->clocks().uptime();
    firstProbeTick_ = now + kProbeInterval;
    nextProbeTick_ = firstProbeTick_;
    armProbeTickLocked(now);
}

void DiagnosticRuntimeEvidence::enqueueSystemEvent(Kind kind) {
    deps_.queue->async([weak = weak_from_this(), kind] {
        if (auto self = weak.lock()) {
            self->noteSystemEvent(kind);
        }
    });
}

void DiagnosticRuntimeEvidence::noteSystemEvent(Kind kind) {
    if (kind == Kind::sleep || kind == Kind::wake) {
        std::lock_guard lock(probeMutex_);
        // A probe that fell due before the sleep or wake went out before it, as the machine was then.
        catchUpLocked(deps_.queue->clocks().uptime());
        kind == Kind::sleep ? watch_.noteSleep() : watch_.noteWake();
    }
    record(kind, std::nullopt);
}

void DiagnosticRuntimeEvidence::record(Kind kind, std::optional<std::int64_t> durationMS) {
    if (stopped_.load()) {
        return;
    }
    const auto now = wallNow();
    events_.append({.kind = kind, .at = now, .launchID = launchID_, .durationMS = durationMS});
    files_.write(launchID_, events_.observations(), now);
}

// On the main thread, at the probe's due time or as soon after it as the main thread is free: the probe is sent then
// (unless the watchdog found it overdue and sent it already) and answered now.
void DiagnosticRuntimeEvidence::probeTick() {
    if (stopped_.load()) {
        return;
    }
    auto& clocks = deps_.queue->clocks();
    std::optional<MainThreadResponsivenessWatch::Probe> probe;
    {
        std::lock_guard lock(probeMutex_);
        const auto now = clocks.uptime();
        if (now < nextProbeTick_) { // the timer ran ahead of uptime, which stood still while the machine slept
            armProbeTickLocked(now);
            return;
        }
        probe = watch_.pendingProbe();
        if (!probe) {
            probe = watch_.tick(nextProbeTick_).send; // none while the machine sleeps
        }
    }
    std::vector<MainThreadResponsivenessWatch::Finding> findings;
    if (probe) {
        const MainThreadResponsivenessWatch::Answer answer{
            .probe = *probe,
            .answeredAt = clocks.uptime(),
            .accessibilityTrusted = deps_.accessibility.isProcessTrusted(),
            .secureInputEnabled = deps_.keyboard.pipelinedSecureEventInputState()};
        std::lock_guard lock(probeMutex_);
        findings = watch_.complete(answer);
    }
    {
        std::lock_guard lock(probeMutex_);
        const auto now = clocks.uptime();
        nextProbeTick_ = nextProbeTickAfter(now);
        armProbeTickLocked(now);
    }
    // Most answers change nothing, and then the queue is not woken at all.
    if (!findings.empty()) {
        deps_.queue->async([weak = weak_from_this(), findings = std::move(findings)] {
            if (auto self = weak.lock()) {
                for (const auto& finding : findings) {
                    self->record(finding.kind, finding.durationMS);
                }
            }
        });
    }
}

// On the queue, when the main thread has not answered the probe due a while ago: what the ticks the main thread
// missed would have found.
void DiagnosticRuntimeEvidence::watchdogTick() {
    std::optional<MainThreadResponsivenessWatch::Finding> unresponsive;
    {
        std::lock_guard lock(probeMutex_);
        if (stopped_.load()) {
            return;
        }
        const auto now = deps_.queue->clocks().uptime();
        catchUpLocked(now);
        if (!watch_.isProbePending()) { // none is due yet, or none went out while the machine slept
            armWatchdogLocked(nextProbeTick_ + kFirstUnresponsiveTick, now);
            return;
        }
        unresponsive = watch_.tick(now).unresponsive;
        if (!unresponsive && watch_.mayStillReportUnresponsive()) {
            armWatchdogLocked(nextProbeTickAfter(now), now);
        }
    }
    if (unresponsive) {
        record(unresponsive->kind, unresponsive->durationMS);
    }
}

// The ticks the main thread has not run yet, as they would have gone: the probe due first goes out at its due time;
// while the machine sleeps none does, and the ticks that found it asleep are skipped.
void DiagnosticRuntimeEvidence::catchUpLocked(concurrency::UptimeInstant now) {
    if (watch_.isProbePending() || now < nextProbeTick_) {
        return;
    }
    (void)watch_.tick(nextProbeTick_);
    if (!watch_.isProbePending()) {
        nextProbeTick_ = nextProbeTickAfter(now);
    }
}

concurrency::UptimeInstant DiagnosticRuntimeEvidence::nextProbeTickAfter(concurrency::UptimeInstant now) const {
    if (now < firstProbeTick_) {
        return firstProbeTick_;
    }
    return firstProbeTick_ + kProbeInterval * ((now - firstProbeTick_) / kProbeInterval + 1);
}

// The main thread's tick for the next probe, and the watchdog for the moment that probe, left unanswered, is reported.
// Moving the watchdog back only re-points the timer thread's deadline: it wakes no thread.
void DiagnosticRuntimeEvidence::armProbeTickLocked(concurrency::UptimeInstant now) {
    if (stopped_.load()) {
        return;
    }
    probeTimer_.cancel();
    probeTimer_ = deps_.main.postAfter(nextProbeTick_ - now, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->probeTick();
        }
    });
    armWatchdogLocked(nextProbeTick_ + kFirstUnresponsiveTick, now);
}

void DiagnosticRuntimeEvidence::armWatchdogLocked(concurrency::UptimeInstant at, concurrency::UptimeInstant now) {
    if (stopped_.load()) {
        return;
    }
    watchdog_.cancel();
    watchdog_ = deps_.queue->asyncAfter(at - now, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->watchdogTick();
        }
    });
}

concurrency::Task<DiagnosticSupplement>
DiagnosticRuntimeEvidence::snapshot(concurrency::WallInstant now, std::string bundleID,
                                    std::optional<std::filesystem::path> crashDirectory) {
    const auto self = shared_from_this();
    co_await concurrency::hopTo(*deps_.queue);
    co_return self->collectSnapshot(now, bundleID, crashDirectory);
}

DiagnosticSupplement
DiagnosticRuntimeEvidence::collectSnapshot(concurrency::WallInstant now, std::string_view bundleID,
                                           const std::optional<std::filesystem::path>& crashDirectory) const {
    auto collected = files_.collect(now);
    auto& observations = collected.observations;
    if (!events_.empty()) {
        // This launch speaks from memory, never from its possibly older file.
        std::erase_if(observations, [&](const auto& observation) { return observation.launchID == launchID_; });
        std::copy_if(events_.observations().begin(), events_.observations().end(), std::back_inserter(observations),
                     [&](const auto& observation) { return evidenceWithinWindow(observation, now); });
    }
    const auto crashes = scanCrashReports(crashDirectory.value_or(deps_.defaultCrashDirectory), bundleID, now);
    std::stable_sort(observations.begin(), observations.end(),
                     [](const auto& a, const auto& b) { return a.at < b.at; });
    const bool overSnapshotCap = observations.size() > kSnapshotObservations;
    if (overSnapshotCap) {
        observations.erase(observations.begin(),
                           observations.end() - static_cast<std::ptrdiff_t>(kSnapshotObservations));
    }
    DiagnosticSupplement supplement;
    supplement.observations = std::move(observations);
    supplement.crashes = crashes.crashes;
    supplement.crashScan = std::string(rawValue(crashes.status));
    supplement.observationLimited = collected.limited || events_.isFull() || overSnapshotCap ||
                                    collected.entryCount >= RuntimeEvidenceFiles::kLaunchFilesRead;
    return supplement;
}

concurrency::WallInstant DiagnosticRuntimeEvidence::wallNow() const {
    return deps_.queue->clocks().wallNow();
}

} // namespace orvane
