#pragma once

#include "orvane/diagnostics/evidence/AppMemoryPressureLevel.h"
#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/diagnostics/trace/DictationDiagnosticsSnapshot.h"
#include "orvane/diagnostics/trace/DictationSessionTraceEvent.h"
#include "orvane/diagnostics/trace/RetainedDiagnosticsTally.h"
#include "orvane/diagnostics/trace/TraceEventSpill.h"
#include "orvane/diagnostics/trace/TraceFileStore.h"
#include "platform/Log.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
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
class Crypto;
} // namespace platform
class PrivateFileBoundary;

// The sizes of the recorder's rings: the recent events it publishes (in memory), and every retained event (in a spill
// file), which grows by the slack before it is cut back.
struct TraceRingLimits {
    std::size_t recentEvents = 120;
    std::size_t allEvents = 60'000;
    std::size_t allEventsTrimSlack = 1'000;
};

// The session's trace store. Each `record` turns a trace request into a content-free event (allow-listed names,
// sanitized details and metadata), keeps it in two rings (the recent events in memory, every retained event in an
// unnamed spill file with the diagnostics snapshot kept up to date beside it) and queues its line on the serial I/O
// queue, which appends it to the active trace file, rotates and prunes the archives and keeps the insertion summaries.
// The diagnostics snapshot is rebuilt with an event at most every 5 s and written as the overview file by the task
// that writes the event's line, so an idle event costs the queue one task and the main thread nothing more. State is
// main-thread confined;
// every file operation after start runs on the I/O queue in submission order, so lines land in sequence order and a
// report read sees every event recorded before it was asked for. File failures cost only the affected line.
class DictationSessionTraceRecorder : public std::enable_shared_from_this<DictationSessionTraceRecorder> {
public:
    // The presses kept for the events' delta from their session's press: the newest ones.
    static constexpr std::size_t kPressMapLimit = 256;
    static constexpr double kSnapshotRebuildIntervalSeconds = 5.0;
    static constexpr std::string_view kIoQueueLabel = "com.varnel.dictation.trace-io";

    struct Dependencies {
        concurrency::MainExecutor& main;
        std::shared_ptr<concurrency::SerialQueue> ioQueue;
        const PrivateFileBoundary& files;
        platform::Crypto& crypto;                    // the identifiers of events
        std::filesystem::path root;                  // the private root every trace file lies under
        std::filesystem::path diagnosticsDirectory;  // holds the active trace file and the overview
        std::string launchID;                        // this launch's identifier, any letter case
        std::optional<std::string> bundleIdentifier; // the application's own
        platform::Logger logger;
        TraceRingLimits limits = {};
    };

    // Builds the recorder and runs its start sequence on the calling (main) thread: creates the trace file, removes
    // files that would block writing for good, prunes the archives, archives an oversized active file, reloads the
    // retained events and derives the first snapshot.
    static std::shared_ptr<DictationSessionTraceRecorder> make(Dependencies dependencies);

    // Builds, stores and queues one event; returns it as stored.
    DictationSessionTraceEvent record(std::string_view eventName, const std::optional<platform::Uuid>& sessionID,
                                      std::string_view stateName, std::string_view details,
                                      const std::optional<DiagnosticFields>& fields);

    // Trims the rings and the press map, then rederives the snapshot.
    void applyMemoryPressure(AppMemoryPressureLevel level);

    // Runs `read` on the I/O queue after every append queued before it, with the retained events of the active file
    // and the newest archives and the insertion summaries. The technical report is built inside it.
    using ReportReader = std::function<void(TraceFileStore::RetainedEvents retained,
                                            std::vector<DictationSessionTraceEvent> insertionSummaries)>;
    void enqueueTechnicalReport(ReportReader read);

    // This launch's identifier as the events carry it (lower case).
    const std::string& launchID() const { return launchID_; }
    const std::vector<DictationSessionTraceEvent>& recentEvents() const { return recentEvents_; }
    // Every retained event, oldest first, read back from the spill file.
    const TraceEventSpill& allEvents() const { return allEvents_; }
    const DictationDiagnosticsSnapshot& diagnosticsSnapshot() const { return diagnosticsSnapshot_; }
    std::int64_t nextSequence() const { return nextSequence_; }
    std::size_t pressMapSize() const { return pressUptimeBySessionID_.size(); }
    const TraceFileStore& fileStore() const { return *store_; }

private:
    explicit DictationSessionTraceRecorder(Dependencies dependencies);
    void start();
    // Opens the retained events' spill file in the diagnostics folder (the in-memory fallback when it cannot).
    void openSpill();
    // The snapshot rederived for the overview when the last rebuild is 5 s old or more (or there was none); none
    // otherwise.
    std::optional<DictationDiagnosticsSnapshot> snapshotIfDue();
    void rederiveSnapshot();
    // Appends to the retained events and the tally beside them.
    void retain(const DictationSessionTraceEvent& event);
    // Cuts the retained events to the newest `count`, and the tally with them.
    void keepNewestRetained(std::size_t count);
    // The retained events could not be read back: both are emptied, so the snapshot never describes events that
    // cannot be shown.
    void forgetRetained(const TraceSpillError& error);
    void scheduleOverviewWrite();
    // Adds the event's line to the batch still waiting on the I/O queue, or queues a new batch. Lines recorded in one
    // burst (a launch, a dictation's stages) share one write task and one fsync instead of one each; an overview
    // rebuilt with the event is written by the same task, after the lines.
    void queueLine(const DictationSessionTraceEvent& event, std::optional<DictationDiagnosticsSnapshot> overview);
    // Lines recorded after this go into a batch queued after whatever is queued now.
    void closeLineBatch();
    std::string displayTime() const;
    void assertOnMain() const;

    concurrency::MainExecutor& main_;
    platform::Crypto& crypto_;
    std::shared_ptr<concurrency::SerialQueue> ioQueue_;
    std::shared_ptr<const TraceFileStore> store_;
    // The lines of one write task, and the newest overview rebuilt with them: filled on main until the task takes
    // them on the I/O queue.
    struct PendingTraceLines {
        explicit PendingTraceLines(bool open) : accepting(open) {}
        std::mutex mutex;
        std::vector<DictationSessionTraceEvent> events;
        std::optional<DictationDiagnosticsSnapshot> overview;
        bool accepting;
    };
    std::shared_ptr<PendingTraceLines> openBatch_ = std::make_shared<PendingTraceLines>(false);
    TraceRingLimits limits_;
    std::string launchID_;
    std::string bundle_;
    platform::Logger logger_;
    std::filesystem::path root_;
    std::filesystem::path diagnosticsDirectory_;
    const PrivateFileBoundary& files_;
    TraceEventSpill allEvents_;
    RetainedDiagnosticsTally tally_;
    std::vector<DictationSessionTraceEvent> recentEvents_;
    DictationDiagnosticsSnapshot diagnosticsSnapshot_;
    std::int64_t nextSequence_ = 1;
    std::optional<std::int64_t> lastUptimeMillis_;
    std::map<std::string, std::int64_t> pressUptimeBySessionID_;
    std::optional<std::chrono::system_clock::time_point> lastSnapshotRebuildAt_;
};

} // namespace orvane
