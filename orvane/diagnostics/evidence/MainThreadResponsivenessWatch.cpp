/*
 * Tracks at most one outstanding main-thread probe. tick either sends a new probe when none is
 * pending, or reports a probe that has waited 5 s, at most once per probe. complete closes the
 * probe and returns recovery, Accessibility and secure-input changes. A generation counter, bumped
 * at every sleep or wake, stamps each probe so that timings spanning either are ignored. The class
 * takes no lock, so its owner must call it from one place at a time.
 */
#include "orvane/diagnostics/evidence/MainThreadResponsivenessWatch.h"

#include <algorithm>

namespace orvane {
namespace {

// duration_cast truncates, so 7.9999 s gives 7,999 ms. Anything past 24 h is capped at 86,400,000.
std::int64_t watchDurationMS(concurrency::Duration elapsed) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return std::min<std::int64_t>(milliseconds, MainThreadResponsivenessWatch::kLongestDurationMS);
}

} // namespace

void MainThreadResponsivenessWatch::noteSleepOrWake(bool sleep) {
    // Moving the generation on means a probe stamped earlier can neither warn nor yield a
    // recovery.
    ++generation_;
    sleeping_ = sleep;
}

MainThreadResponsivenessWatch::TickOutcome MainThreadResponsivenessWatch::tick(concurrency::UptimeInstant now) {
    TickOutcome outcome;
    // While the machine sleeps, a pending probe is left pending rather than cleared.
    if (sleeping_) {
        return outcome;
    }
    if (!pending_) {
        pending_ = true;
        pendingWarned_ = false;
        pendingStart_ = now;
        pendingGeneration_ = generation_;
        outcome.send = Probe{.sentAt = now, .generation = generation_};
        return outcome;
    }
    // For a probe sent at 10 s, ticks at 12 s and 14 s stay silent and a tick at 16 s reports
    // 6,000 ms. Later ticks stay silent once pendingWarned_ is set.
    if (pendingWarned_ || pendingGeneration_ != generation_ || now < pendingStart_ ||
        now - pendingStart_ < kUnresponsiveAfter) {
        return outcome;
    }
    pendingWarned_ = true;
    outcome.unresponsive = Finding{DiagnosticObservation::Kind::mainUnresponsive, watchDurationMS(now - pendingStart_)};
    return outcome;
}

std::optional<MainThreadResponsivenessWatch::Probe> MainThreadResponsivenessWatch::pendingProbe() const {
    if (!pending_) {
        return std::nullopt;
    }
    return Probe{.sentAt = pendingStart_, .generation = pendingGeneration_};
}

bool MainThreadResponsivenessWatch::mayStillReportUnresponsive() const {
    return pending_ && !pendingWarned_ && pendingGeneration_ == generation_ && !sleeping_;
}

std::vector<MainThreadResponsivenessWatch::Finding> MainThreadResponsivenessWatch::complete(const Answer& answer) {
    using Kind = DiagnosticObservation::Kind;
    std::vector<Finding> findings;
    // Even a stale answer clears the pending probe, so the next tick sends a fresh one.
    pending_ = false;
    const auto& probe = answer.probe;
    // A probe sent at 20 s and answered at 27.25 s in the same generation while awake gives
    // mainRecovered with 7,250.
    if (probe.generation == generation_ && !sleeping_ && answer.answeredAt >= probe.sentAt &&
        answer.answeredAt - probe.sentAt >= kUnresponsiveAfter) {
        findings.push_back({Kind::mainRecovered, watchDurationMS(answer.answeredAt - probe.sentAt)});
    }
    // Findings follow a fixed order: recovery, then Accessibility, then secure input.
    if (permission_ != answer.accessibilityTrusted) {
        permission_ = answer.accessibilityTrusted;
        findings.push_back(
            {answer.accessibilityTrusted ? Kind::accessibilityGranted : Kind::accessibilityRevoked, std::nullopt});
    }
    if (secureInput_ != answer.secureInputEnabled) {
        secureInput_ = answer.secureInputEnabled;
        findings.push_back({answer.secureInputEnabled ? Kind::secureInputOn : Kind::secureInputOff, std::nullopt});
    }
    return findings;
}

} // namespace orvane
