#pragma once

#include "concurrency/Cancellable.h"
#include "concurrency/Subscription.h"
#include "concurrency/Task.h"
#include "orvane/diagnostics/evidence/LaunchObservationLog.h"
#include "orvane/diagnostics/evidence/MainThreadProbeCadence.h"
#include "orvane/diagnostics/evidence/MainThreadResponsivenessWatch.h"
#include "orvane/diagnostics/evidence/RuntimeEvidenceFiles.h"
#include "orvane/diagnostics/report/DiagnosticSupplement.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
namespace concurrency {
class MainExecutor;
class SerialQueue;
} // namespace concurrency
namespace platform {
class Accessibility;
class Application;
class KeyboardEvents;
class Workspace;
} // namespace platform

// Content-free observations of the application about itself, per launch: its start, sleep and wake, activation and
// deactivation, main-thread stalls and recoveries, and changes of Accessibility trust and secure input. Every 2 s a
// probe measures how long the main thread takes to answer it (on raw uptime, which stands still while the machine
// sleeps) and samples the two permissions. The launch's observations (at most 1,024, none older than 7 days) are
// rewritten to its file after each one; a snapshot for a report merges them with the stored launches and the crash
// scan. Observations, files and the snapshot live on the evidence queue, so a blocked main thread never blocks
// recording. Errors never reach a caller.
//
// The probe costs the idle process one wake-up of the main thread per tick: the tick is the main loop's own timer, so
// the probe is sent and answered in one go when the main thread is free (its sending time is the tick's due time,
// so a late answer measures the stall). A watchdog on the queue stands in for the ticks the main thread misses: it is
// pushed back at every answered tick, which never wakes anyone, and fires only once a probe has waited long enough
// to be reported unresponsive.
//
// Each answer carries the secure input state as the keyboard's pipelined reading gives it: on X11 asking is a keyboard
// grab put to the server, so the state is asked at one answer and collected at the next (the first answer reads it
// at once), and no thread waits or wakes for the server's reply.
class DiagnosticRuntimeEvidence : public std::enable_shared_from_this<DiagnosticRuntimeEvidence> {
public:
    static constexpr std::string_view kQueueLabel = "com.varnel.dictation.evidence";
    static constexpr concurrency::Duration kProbeInterval = kMainThreadProbeInterval;
    static constexpr std::size_t kSnapshotObservations = 4'096;

    struct Dependencies {
        concurrency::MainExecutor& main;
        std::shared_ptr<concurrency::SerialQueue> queue; // labelled kQueueLabel
        platform::Workspace& workspace;                  // sleep and wake
        platform::Application& application;              // activation
        platform::Accessibility& accessibility;          // the process's trust
        const platform::KeyboardEvents& keyboard;        // secure event input
        DiagnosticFileFolder folder;                     // "diagnostics/evidence-v1"
        std::filesystem::path defaultCrashDirectory;     // the user's crash report folder
    };

    // Creation touches no file and records nothing.
    static std::shared_ptr<DiagnosticRuntimeEvidence> make(Dependencies dependencies);
    ~DiagnosticRuntimeEvidence();
    DiagnosticRuntimeEvidence(const DiagnosticRuntimeEvidence&) = delete;
    DiagnosticRuntimeEvidence& operator=(const DiagnosticRuntimeEvidence&) = delete;

    // Only the first call has an effect: it watches the four system events (registered on the calling thread, the
    // main thread, where the ports take observers) and, on the queue, takes the launch identifier, records `started`
    // and starts the probes. Returns at once.
    void start(const platform::Uuid& launchID);
    // Ends the recording for good: the system observers go, the probes end, and once this returns nothing more is
    // recorded or written, even by work already queued or a probe on its way. Called on the main thread before what the
    // evidence writes through (the private files' boundary) goes; its queue may hold the object a little longer.
    void stop();

    // The observations of recent launches (this one's from memory once it has any) merged with the crash scan of
    // `crashDirectory` (the default folder when none), for a report dated `now`. Runs on the queue; never fails.
    concurrency::Task<DiagnosticSupplement> snapshot(concurrency::WallInstant now, std::string bundleID,
                                                     std::optional<std::filesystem::path> crashDirectory);

private:
    struct Token {};

public:
    DiagnosticRuntimeEvidence(Token, Dependencies dependencies);

private:
    void startOnQueue(const platform::Uuid& launchID);
    void observe();
    void enqueueSystemEvent(DiagnosticObservation::Kind kind);
    void noteSystemEvent(DiagnosticObservation::Kind kind);
    void record(DiagnosticObservation::Kind kind, std::optional<std::int64_t> durationMS);
    void probeTick();
    void watchdogTick();
    void catchUpLocked(concurrency::UptimeInstant now);
    // The probe tick on the grid that comes after `now`.
    concurrency::UptimeInstant nextProbeTickAfter(concurrency::UptimeInstant now) const;
    void armProbeTickLocked(concurrency::UptimeInstant now);
    void armWatchdogLocked(concurrency::UptimeInstant at, concurrency::UptimeInstant now);
    DiagnosticSupplement collectSnapshot(concurrency::WallInstant now, std::string_view bundleID,
                                         const std::optional<std::filesystem::path>& crashDirectory) const;
    concurrency::WallInstant wallNow() const;

    Dependencies deps_;
    RuntimeEvidenceFiles files_;
    std::atomic<bool> observing_{false};
    std::atomic<bool> stopped_{false};
    std::vector<concurrency::Subscription> tokens_;
    // The probe's state, shared by the main thread's tick and the queue's watchdog, each holding the lock briefly.
    std::mutex probeMutex_;
    MainThreadResponsivenessWatch watch_;
    concurrency::UptimeInstant firstProbeTick_{}; // ticks fall every kProbeInterval from it
    concurrency::UptimeInstant nextProbeTick_{};  // when the next probe is due
    concurrency::Cancellable probeTimer_;
    concurrency::Cancellable watchdog_;
    // Queue-confined from here on.
    LaunchObservationLog events_;
    platform::Uuid launchID_{};
    bool started_ = false;
};

} // namespace orvane
