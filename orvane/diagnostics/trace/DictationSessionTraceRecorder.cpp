/*
 * Records dictation trace events on the main thread and writes them out on a serial I/O queue.
 * Each event is stamped with a sequence number, clock values and a delta from its session's press.
 * It is then kept in the spill-backed retained store and its tally, and added to a short recent
 * list. Its line is queued into the batch that is still open; a line recorded while an I/O task
 * has not yet started joins that same task. An overview snapshot rides along at most once per
 * rebuild interval. The batch under its mutex is the only state shared with the I/O queue, and
 * make runs start before returning the recorder.
 */
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"

#include "concurrency/MainExecutor.h"
#include "concurrency/SerialQueue.h"
#include "orvane/diagnostics/trace/InjectionTelemetryPayload.h"
#include "orvane/diagnostics/trace/OperationalTelemetryAllowLists.h"
#include "orvane/diagnostics/trace/SessionDiagnosticsDerivation.h"
#include "orvane/diagnostics/trace/TraceDetailsParser.h"
#include "orvane/diagnostics/trace/TraceFileLayout.h"
#include "orvane/diagnostics/trace/TraceTimestamps.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/records/ClientInjectionTelemetryFields.h"
#include "platform/Crypto.h"

#include <algorithm>
#include <cassert>
#include <cctype>

namespace orvane {
namespace {

// Works byte by byte; the cast to unsigned char keeps tolower defined for bytes above 127.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Erases from the front. For example, with 7 items and a count of 5, the first 2 are removed; a
// count at or above the size changes nothing.
template <class T>
void keepNewest(std::vector<T>& items, std::size_t count) {
    if (items.size() > count) {
        items.erase(items.begin(), items.end() - static_cast<std::ptrdiff_t>(count));
    }
}

// A snapshot that cannot be encoded is skipped, and no write is made for it.
void writeOverview(const TraceFileStore& store, const DictationDiagnosticsSnapshot& snapshot) {
    if (const auto bytes = encodeDiagnosticsSnapshot(snapshot)) {
        store.writeOverview(*bytes);
    }
}

} // namespace

// start runs before the pointer is handed out, so callers only ever see a loaded recorder.
std::shared_ptr<DictationSessionTraceRecorder> DictationSessionTraceRecorder::make(Dependencies dependencies) {
    std::shared_ptr<DictationSessionTraceRecorder> recorder(new DictationSessionTraceRecorder(std::move(dependencies)));
    recorder->start();
    return recorder;
}

// The launch ID is stored in lower case, and a missing bundle identifier is passed to
// redactedBundleIdentifier as an empty string.
DictationSessionTraceRecorder::DictationSessionTraceRecorder(Dependencies dependencies)
    : main_(dependencies.main), crypto_(dependencies.crypto), ioQueue_(std::move(dependencies.ioQueue)),
      store_(std::make_shared<TraceFileStore>(dependencies.files, dependencies.root,
                                              dependencies.diagnosticsDirectory / tracefiles::kActiveTraceFileName,
                                              dependencies.main.clocks(), dependencies.logger)),
      limits_(dependencies.limits), launchID_(lowercased(std::move(dependencies.launchID))),
      bundle_(redactedBundleIdentifier(dependencies.bundleIdentifier.value_or(""))),
      logger_(std::move(dependencies.logger)), root_(std::move(dependencies.root)),
      diagnosticsDirectory_(std::move(dependencies.diagnosticsDirectory)), files_(dependencies.files) {}

// Like any assert, this check disappears in builds that define NDEBUG.
void DictationSessionTraceRecorder::assertOnMain() const {
    assert(main_.isCurrent());
}

std::string DictationSessionTraceRecorder::displayTime() const {
    const auto now = main_.clocks().wallNow();
    return tracetime::wallClockDisplay(now, tracetime::deviceUtcOffset(now));
}

// A directory failure does not stop the spill from being created; TraceEventSpill::create still
// receives the empty descriptor. If create itself fails, allEvents_ is left unchanged.
void DictationSessionTraceRecorder::openSpill() {
    FileDescriptor directory;
    try {
        directory = files_.openDirectoryChain(diagnosticsDirectory_, root_, true);
    } catch (const std::exception& error) {
        logger_.error("Trace spill folder unavailable; retained events held in memory",
                      {{"error", error.what(), platform::Privacy::publicValue}});
    }
    auto spill = TraceEventSpill::create(directory);
    if (!spill) {
        logger_.error("Trace spill unavailable; no events retained beyond the recent ones",
                      {{"error", spill.error().what(), platform::Privacy::publicValue}});
        return;
    }
    // The notice appears only when the directory did open, so a missing folder is not logged
    // twice.
    if (!spill->onStorage() && directory) {
        logger_.notice("Trace spill file could not be made; retained events held in memory");
    }
    allEvents_ = std::move(*spill);
}

void DictationSessionTraceRecorder::retain(const DictationSessionTraceEvent& event) {
    // The ordinal is read before the append, so the tally is keyed by this event's position. A
    // failed append leaves the tally untouched, and the spill and tally stay in step.
    const std::uint64_t ordinal = allEvents_.endOrdinal();
    if (const auto appended = allEvents_.push_back(event); !appended) {
        // Like a line the trace file could not take: only this event is missing from the retained ones.
        logger_.notice("Trace event not retained",
                       {{"error", appended.error().what(), platform::Privacy::publicValue}});
        return;
    }
    tally_.add(event, ordinal);
}

// Trims the spill first, then asks the tally to drop everything before the new first ordinal. The
// callback reads upTo - first events from the start of the spill; with first 100 and upTo 130,
// that is 30 events. A read failure, or any false result from the tally, forgets everything
// retained.
void DictationSessionTraceRecorder::keepNewestRetained(std::size_t count) {
    allEvents_.keepNewest(count);
    const std::uint64_t first = allEvents_.firstOrdinal();
    std::optional<TraceSpillError> failure;
    const bool kept = tally_.dropBefore(first, [&](std::uint64_t upTo, const RetainedDiagnosticsTally::Visit& visit) {
        const auto read = allEvents_.forEach(0, static_cast<std::size_t>(upTo - first), visit);
        if (!read) {
            failure = read.error();
        }
        return read.has_value();
    });
    if (!kept) {
        // A false result with no recorded read error is reported with a generic corrupt error.
        forgetRetained(failure.value_or(
            TraceSpillError(TraceSpillErrorCode::corrupt, "trace spill: fewer events read back than retained")));
    }
}

// Clears the spill and the tally together, so the tally never describes events the spill no longer
// has.
void DictationSessionTraceRecorder::forgetRetained(const TraceSpillError& error) {
    logger_.error("Retained trace events unreadable; starting them over",
                  {{"error", error.what(), platform::Privacy::publicValue}});
    allEvents_.clear();
    tally_.clear();
}

// Loads the active file's events and trims them to the allEvents limit before retaining them, so
// nothing beyond that limit is counted.
void DictationSessionTraceRecorder::start() {
    store_->ensureTraceFile();
    openSpill();
    store_->removeBlockingFiles();
    store_->pruneArchives();
    store_->rotateIfOversized();
    std::vector<DictationSessionTraceEvent> loaded = store_->loadActiveEvents();
    keepNewest(loaded, limits_.allEvents);
    if (!loaded.empty()) {
        // Numbering continues after the last loaded line. The next event's delta is measured from
        // that line's uptime, and record clamps it to 0 if it would come out negative.
        nextSequence_ = loaded.back().sequence + 1;
        lastUptimeMillis_ = loaded.back().uptimeMillis;
    }
    for (const DictationSessionTraceEvent& event : loaded) {
        retain(event);
    }
    // The recent list is the tail of the same events; with a recent limit of 200 and 1,000 loaded,
    // it holds the last 200.
    keepNewest(loaded, limits_.recentEvents);
    recentEvents_ = std::move(loaded);
    // Rebuilt and written once at startup without consulting the interval. lastSnapshotRebuildAt_
    // stays unset, so the first record also rebuilds.
    rederiveSnapshot();
    scheduleOverviewWrite();
}

DictationSessionTraceEvent DictationSessionTraceRecorder::record(std::string_view eventName,
                                                                 const std::optional<platform::Uuid>& sessionID,
                                                                 std::string_view stateName, std::string_view details,
                                                                 const std::optional<DiagnosticFields>& fields) {
    assertOnMain();
    const std::string mappedName = allowListedTraceEventName(eventName);
    const auto now = main_.clocks().wallNow();
    const std::int64_t uptime = tracetime::uptimeMillis(main_.clocks().uptime());

    DictationSessionTraceEvent event;
    // Only the first event of a launch that loaded nothing goes without a deltaFromPreviousMillis.
    if (lastUptimeMillis_) {
        event.deltaFromPreviousMillis = std::max<std::int64_t>(0, uptime - *lastUptimeMillis_);
    }
    lastUptimeMillis_ = uptime;
    const std::optional<std::string> session =
        sessionID ? std::optional<std::string>(sessionID->upperString()) : std::nullopt;
    if (mappedName == "hotkey_pressed" && session) {
        pressUptimeBySessionID_[*session] = uptime;
        // The return to idle names no session, so a finished session's press stays: the map keeps the newest presses
        // only, or it would grow by one entry a dictation for as long as the application runs.
        if (pressUptimeBySessionID_.size() > kPressMapLimit) {
            // Evicts the press with the smallest uptime; when uptimes tie, the first such entry in
            // key order goes.
            pressUptimeBySessionID_.erase(
                std::ranges::min_element(pressUptimeBySessionID_, {}, [](const auto& press) { return press.second; }));
        }
    }
    // The press event itself finds its own entry, which was just stored, and gets a delta of 0.
    if (session) {
        if (const auto press = pressUptimeBySessionID_.find(*session); press != pressUptimeBySessionID_.end()) {
            event.deltaFromPressMillis = std::max<std::int64_t>(0, uptime - press->second);
        }
    }
    event.id = crypto_.randomUuid();
    event.sequence = nextSequence_;
    event.wallClockDisplay = tracetime::wallClockDisplay(now, tracetime::deviceUtcOffset(now));
    event.uptimeMillis = uptime;
    event.sessionID = session;
    event.state = allowListedTraceStateName(stateName);
    event.event = mappedName;
    // Feature events carry their content only in the metadata.
    event.details = mappedName == "support_feature" ? "" : operationalMetadataFromDetails(details, mappedName);
    if (auto metadata = operationalMetadataFromFields(fields, mappedName)) {
        // Converted into a std::map, so the metadata keys end up sorted.
        event.metadata = std::map<std::string, std::string>(metadata->begin(), metadata->end());
    }
    event.bundle = bundle_;
    event.occurredAt = tracetime::occurredAt(now);
    event.launchID = launchID_;
    ++nextSequence_;

    retain(event);
    // Cut in batches, so old events are not removed one by one on every append.
    if (allEvents_.size() > limits_.allEvents + limits_.allEventsTrimSlack) {
        keepNewestRetained(limits_.allEvents);
    }
    recentEvents_.push_back(event);
    keepNewest(recentEvents_, limits_.recentEvents);

    // Called after retain, so a snapshot rebuilt here already includes this event.
    queueLine(event, snapshotIfDue());

    // The press entry is removed only after the event is recorded, so the idle transition still
    // carries its delta from the press. This check uses the raw names passed in.
    if (session && ((eventName == "state_transition" && stateName == "idle") || eventName == "capture_start_failed")) {
        pressUptimeBySessionID_.erase(*session);
    }
    return event;
}

void DictationSessionTraceRecorder::queueLine(const DictationSessionTraceEvent& event,
                                              std::optional<DictationDiagnosticsSnapshot> overview) {
    {
        const std::lock_guard lock(openBatch_->mutex);
        // accepting is cleared by the batch's I/O task as it starts, so an event appended here is
        // still written by that task.
        if (openBatch_->accepting) {
            openBatch_->events.push_back(event);
            // A newer overview replaces any pending one, but an event with no overview leaves the
            // pending one in place.
            if (overview) {
                openBatch_->overview = std::move(overview);
            }
            return;
        }
    }
    openBatch_ = std::make_shared<PendingTraceLines>(true);
    openBatch_->events.push_back(event);
    openBatch_->overview = std::move(overview);
    ioQueue_->async([store = store_, batch = openBatch_] {
        std::vector<DictationSessionTraceEvent> lines;
        std::optional<DictationDiagnosticsSnapshot> overview;
        {
            const std::lock_guard lock(batch->mutex);
            // Events pushed after this point find the batch closed and open a new batch with its
            // own task, queued after this one.
            batch->accepting = false;
            lines.swap(batch->events);
            overview.swap(batch->overview);
        }
        // Lines are appended in one call; an insertion summary is then recorded for each line in
        // order.
        store->appendTraceLines(lines);
        for (const DictationSessionTraceEvent& line : lines) {
            store->recordInsertionSummary(line);
        }
        if (overview) {
            writeOverview(*store, *overview);
        }
    });
}

// Forces the next line into a new batch whose task is queued after anything enqueued now.
void DictationSessionTraceRecorder::closeLineBatch() {
    const std::lock_guard lock(openBatch_->mutex);
    openBatch_->accepting = false;
}

// Decided as the event is recorded, so its line and the overview share one I/O task and the queue needs nothing more
// of the main thread afterwards.
std::optional<DictationDiagnosticsSnapshot> DictationSessionTraceRecorder::snapshotIfDue() {
    // For example, with a rebuild at 0 s and an interval of 5 s, an event at 3 s gets no snapshot
    // and an event at 6 s rebuilds.
    const auto now = main_.clocks().wallNow();
    const auto interval = std::chrono::duration<double>(kSnapshotRebuildIntervalSeconds);
    if (lastSnapshotRebuildAt_ && now - *lastSnapshotRebuildAt_ < interval) {
        return std::nullopt;
    }
    lastSnapshotRebuildAt_ = now;
    rederiveSnapshot();
    return diagnosticsSnapshot_;
}

void DictationSessionTraceRecorder::rederiveSnapshot() {
    // The tally gives the snapshot directly when retained events are in sequence order; otherwise
    // every retained event is read back and the derivation runs over all of them.
    if (tally_.inSequenceOrder()) {
        diagnosticsSnapshot_ = tally_.snapshot(displayTime());
        return;
    }
    // Lines loaded out of sequence order: the derivation sorts them, which the tally cannot, until they are cut.
    auto events = allEvents_.readFrom(0);
    if (!events) {
        // A read failure clears the retained events, and the snapshot then comes from the now
        // empty tally.
        forgetRetained(events.error());
        diagnosticsSnapshot_ = tally_.snapshot(displayTime());
        return;
    }
    diagnosticsSnapshot_ = deriveSessionDiagnostics(*events, displayTime());
}

void DictationSessionTraceRecorder::scheduleOverviewWrite() {
    // A later event's overview must not go into a batch queued before this one, or this older one would win.
    closeLineBatch();
    // The task gets a copy of the snapshot, so later rebuilds on the main thread do not change
    // what it writes.
    ioQueue_->async([store = store_, snapshot = diagnosticsSnapshot_] { writeOverview(*store, snapshot); });
}

void DictationSessionTraceRecorder::applyMemoryPressure(AppMemoryPressureLevel level) {
    assertOnMain();
    std::size_t keep = 0;
    // A normal level returns before anything is trimmed or rebuilt. A warning keeps 10,000
    // retained events; critical and hardLimit keep 2,000.
    switch (level) {
    case AppMemoryPressureLevel::normal:
        return;
    case AppMemoryPressureLevel::warning:
        keep = 10'000;
        break;
    case AppMemoryPressureLevel::critical:
    case AppMemoryPressureLevel::hardLimit:
        keep = 2'000;
        break;
    }
    keepNewestRetained(keep);
    keepNewest(recentEvents_, limits_.recentEvents);
    if (pressUptimeBySessionID_.size() > kPressMapLimit) {
        // Keeps the presses with the newest uptimes, sorted in descending order. The stable sort
        // keeps key order among equal uptimes.
        std::vector<std::pair<std::string, std::int64_t>> presses(pressUptimeBySessionID_.begin(),
                                                                  pressUptimeBySessionID_.end());
        std::stable_sort(presses.begin(), presses.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        presses.resize(kPressMapLimit);
        pressUptimeBySessionID_ = std::map<std::string, std::int64_t>(presses.begin(), presses.end());
    }
    rederiveSnapshot();
    scheduleOverviewWrite();
}

// The read runs on the I/O queue after every batch queued before it. Closing the batch keeps any
// later line out of those batches, so it cannot slip in ahead of the read.
void DictationSessionTraceRecorder::enqueueTechnicalReport(ReportReader read) {
    assertOnMain();
    closeLineBatch(); // a line recorded from here on lands after the read, as it always did
    ioQueue_->async([store = store_, read = std::move(read)] {
        auto retained = store->readRetainedEventsForReport();
        read(std::move(retained), store->loadInsertionSummaries());
    });
}

} // namespace orvane
