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
    if (timer_) {
        timer_->cancel();
    }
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
    // A barrier: whatever runs on the queue after it finds the evidence stopped.
    deps_.queue->sync([this] {
        stopped_.store(true);
        if (timer_) {
            timer_->cancel();
        }
    });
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
    if (timer_ || stopped_.load()) {
        return;
    }
    launchID_ = launchID;
    record(Kind::started, std::nullopt);
    timer_ = deps_.queue->makeTimer(kProbeInterval, concurrency::Duration::zero(), [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->probeTick();
        }
    });
}

void DiagnosticRuntimeEvidence::enqueueSystemEvent(Kind kind) {
    deps_.queue->async([weak = weak_from_this(), kind] {
        if (auto self = weak.lock()) {
            self->noteSystemEvent(kind);
        }
    });
}

void DiagnosticRuntimeEvidence::noteSystemEvent(Kind kind) {
    if (kind == Kind::sleep) {
        watch_.noteSleep();
    } else if (kind == Kind::wake) {
        watch_.noteWake();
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

void DiagnosticRuntimeEvidence::probeTick() {
    const auto outcome = watch_.tick(deps_.queue->clocks().uptime());
    if (outcome.unresponsive) {
        record(outcome.unresponsive->kind, outcome.unresponsive->durationMS);
    }
    if (outcome.send) {
        deps_.main.post([weak = weak_from_this(), probe = *outcome.send] {
            if (auto self = weak.lock()) {
                self->answerProbe(probe);
            }
        });
    }
}

void DiagnosticRuntimeEvidence::answerProbe(MainThreadResponsivenessWatch::Probe probe) {
    if (stopped_.load()) {
        return;
    }
    const MainThreadResponsivenessWatch::Answer answer{.probe = probe,
                                                       .answeredAt = deps_.main.clocks().uptime(),
                                                       .accessibilityTrusted = deps_.accessibility.isProcessTrusted(),
                                                       .secureInputEnabled =
                                                           deps_.keyboard.isSecureEventInputEnabled()};
    deps_.queue->async([weak = weak_from_this(), answer] {
        if (auto self = weak.lock()) {
            self->completeProbe(answer);
        }
    });
}

void DiagnosticRuntimeEvidence::completeProbe(const MainThreadResponsivenessWatch::Answer& answer) {
    for (const auto& finding : watch_.complete(answer)) {
        record(finding.kind, finding.durationMS);
    }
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
