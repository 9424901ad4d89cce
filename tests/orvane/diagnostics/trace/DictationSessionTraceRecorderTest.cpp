/*
 * Drives DictationSessionTraceRecorder through a fixture that supplies a controllable clock,
 * serial I/O queue, file boundary and temporary diagnostics directory. record stamps each event on
 * the caller (sequence, deltas, sanitized fields) and returns it at once. The file writes and the
 * overview rewrite wait as tasks on the I/O queue until the test clock runs them. The tests cover
 * sequencing and press tracking, restart from an existing active file, the bounded recent and
 * all-events rings with batch trimming, memory pressure, the snapshot rebuild rate, and how writes
 * are ordered against technical-report reads.
 */
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"

#include "concurrency/SerialQueue.h"
#include "orvane/diagnostics/journal/FriendFlowDiagnostic.h"
#include "orvane/diagnostics/trace/SessionDiagnosticsDerivation.h"
#include "tests/orvane/diagnostics/trace/TraceStorageTestSupport.h"

#include <gtest/gtest.h>

#include <deque>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Two fixed session IDs that differ only in their first group.
const platform::Uuid kRecorderSessionA = *platform::Uuid::parse("11111111-2222-4333-8444-555555555555");
const platform::Uuid kRecorderSessionB = *platform::Uuid::parse("aaaaaaaa-2222-4333-8444-555555555555");

class DictationSessionTraceRecorderTest : public testsupport::TraceStorageFixture {
protected:
    // Each call makes a new recorder over the same temporary root and diagnostics directory, which
    // is how the restart tests reopen existing files. limits defaults to the recorder's own ring
    // sizes.
    std::shared_ptr<DictationSessionTraceRecorder> start(TraceRingLimits limits = {}) {
        return DictationSessionTraceRecorder::make({.main = time_.main(),
                                                    .ioQueue = time_.makeSerialQueue("com.varnel.dictation.trace-io"),
                                                    .files = boundary_,
                                                    .crypto = crypto_,
                                                    .root = temporary_.path(),
                                                    .diagnosticsDirectory = diagnostics_,
                                                    .launchID = "ABCDEF01-2345-4678-89AB-CDEF01234567",
                                                    .bundleIdentifier = "com.varnel.dictation",
                                                    .logger = logger(),
                                                    .limits = limits});
    }
};

TEST_F(DictationSessionTraceRecorderTest, StampsEachEventAndWritesItAsOneLine) {
    auto recorder = start();
    // The details carry a word that is not a key=value pair; the recorder must drop it.
    const auto first = recorder->record("hotkey_pressed", kRecorderSessionA, "recording", "hold_ms=5 secret", {});
    time_.advance(250ms);
    // An unlisted state is replaced by redacted_unknown, as checked below.
    const auto second = recorder->record("capture_started", kRecorderSessionA, "made_up_state", "", {});
    EXPECT_EQ(first.sequence, 1);
    EXPECT_EQ(second.sequence, 2);
    // The first event has no previous one, so its delta is absent rather than zero, while the
    // press event itself has a press delta of 0.
    EXPECT_FALSE(first.deltaFromPreviousMillis.has_value());
    EXPECT_EQ(second.deltaFromPreviousMillis, 250);
    EXPECT_EQ(first.deltaFromPressMillis, 0);
    EXPECT_EQ(second.deltaFromPressMillis, 250);
    // launchID was passed to make in capitals and is stored in lower case.
    EXPECT_EQ(first.sessionID, "11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(second.state, "redacted_unknown");
    EXPECT_EQ(first.details.find("secret"), std::string::npos);
    EXPECT_EQ(first.bundle, "com.varnel.dictation");
    EXPECT_EQ(first.launchID, "abcdef01-2345-4678-89ab-cdef01234567");
    EXPECT_TRUE(first.occurredAt.has_value());

    EXPECT_EQ(eventsIn(active()), std::vector<DictationSessionTraceEvent>{first})
        << "the second line waits on the I/O queue";
    time_.runUntilIdle();
    EXPECT_EQ(eventsIn(active()), (std::vector<DictationSessionTraceEvent>{first, second}));
}

TEST_F(DictationSessionTraceRecorderTest, MakesTheTraceFolderAgainForTheNextLineWhenItWasDeleted) {
    auto recorder = start();
    recorder->record("hotkey_pressed", kRecorderSessionA, "recording", "", {});
    time_.runUntilIdle();
    ASSERT_EQ(eventsIn(active()).size(), 1u);
    // Removes the whole diagnostics directory between writes. The next write must create it again
    // and start a fresh active file that holds only the new line.
    fs::remove_all(diagnostics_);
    const auto next = recorder->record("capture_started", kRecorderSessionA, "recording", "", {});
    time_.runUntilIdle();
    EXPECT_EQ(eventsIn(active()), std::vector<DictationSessionTraceEvent>{next});
}

TEST_F(DictationSessionTraceRecorderTest, ForgetsThePressWhenTheSessionReturnsToIdle) {
    auto recorder = start();
    // Press names are matched case-sensitively; the capitalised name is also recorded as
    // operational_event, as the last check shows.
    recorder->record("HOTKEY_PRESSED", kRecorderSessionB, "idle", "", {});
    EXPECT_FALSE(recorder->record("capture_started", kRecorderSessionB, "recording", "", {}).deltaFromPressMillis)
        << "a press written in capitals is no press";
    recorder->record("hotkey_pressed", kRecorderSessionA, "recording", "", {});
    time_.advance(1s);
    EXPECT_EQ(recorder->record("capture_started", kRecorderSessionA, "recording", "", {}).deltaFromPressMillis, 1000);
    // An event without a session cannot be matched to any press.
    EXPECT_FALSE(recorder->record("capture_started", std::nullopt, "recording", "", {}).deltaFromPressMillis);
    // An event of the session in state idle clears its press, so the next event has no press delta
    // even though the same session pressed earlier.
    recorder->record("state_transition", kRecorderSessionA, "idle", "", {});
    EXPECT_FALSE(recorder->record("capture_started", kRecorderSessionA, "idle", "", {}).deltaFromPressMillis);
    EXPECT_EQ(recorder->allEvents().at(0).event, "operational_event");
}

TEST_F(DictationSessionTraceRecorderTest, StoresFeatureEventsWithEmptyDetails) {
    auto recorder = start();
    // Real feature fields from the journal type, plus one free-text key that the recorder must
    // drop.
    auto fields = FriendFlowDiagnostic::inCurrentOperation(
                      FriendFlowDiagnostic::Stage::modelCheck, FriendFlowDiagnostic::Route::local,
                      FriendFlowDiagnostic::Outcome::started, FriendFlowDiagnostic::Reason::none)
                      .journalFields();
    fields["free"] = "text";
    // The given details are discarded for support_feature, while the metadata keeps the listed
    // feature fields; feature_flow comes out as model for the modelCheck stage.
    const auto event = recorder->record("support_feature", std::nullopt, "idle", "capture_ms=5", fields);
    EXPECT_EQ(event.details, "");
    ASSERT_TRUE(event.metadata.has_value());
    EXPECT_EQ(event.metadata->at("feature_flow"), "model");
    EXPECT_FALSE(event.metadata->contains("free"));
}

TEST_F(DictationSessionTraceRecorderTest, ContinuesTheSequenceOfTheActiveFileAfterARestart) {
    {
        // This recorder is destroyed at the end of the block, after its queue has been drained, so
        // both lines are on disk.
        auto recorder = start();
        recorder->record("hotkey_pressed", kRecorderSessionA, "recording", "", {});
        recorder->record("hotkey_released", kRecorderSessionA, "finalizing", "", {});
        time_.runUntilIdle();
    }
    // Appends a line that is not JSON. Loading skips it, so two events come back.
    testsupport::writeFile(active(), testsupport::readFile(active()) + "garbage line\n");
    // The 3 s gap before the restart shows up as the next event's deltaFromPreviousMillis,
    // measured from the last loaded event.
    time_.advance(3s);
    auto recorder = start();
    EXPECT_EQ(recorder->allEvents().size(), 2u);
    EXPECT_EQ(recorder->diagnosticsSnapshot().totalEvents, 2);
    const auto next = recorder->record("capture_started", kRecorderSessionA, "recording", "", {});
    EXPECT_EQ(next.sequence, 3);
    EXPECT_EQ(next.deltaFromPreviousMillis, 3000);
    EXPECT_FALSE(next.deltaFromPressMillis.has_value()) << "presses are not restored";
}

TEST_F(DictationSessionTraceRecorderTest, ArchivesAnOversizedActiveFileAtStartAndBeginsAgainAtOne) {
    std::string lines;
    for (int i = 1; i <= 3; ++i) {
        lines += *encodeTraceLine(storageEvent(i)) + "\n";
    }
    privateFile(active(), lines);
    // Grows the file to 5 MiB with trailing zero bytes. Start treats that as oversized: the file
    // is moved to the archive, nothing is loaded, and the sequence restarts at 1.
    fs::resize_file(active(), 5 * 1024 * 1024);
    auto recorder = start();
    EXPECT_TRUE(recorder->allEvents().empty());
    EXPECT_EQ(namesIn(archive()).size(), 1u);
    EXPECT_EQ(recorder->record("hotkey_pressed", kRecorderSessionA, "idle", "", {}).sequence, 1);
}

TEST_F(DictationSessionTraceRecorderTest, UnblocksTheSummaryStoreAtStart) {
    // Runs twice, once with the summary path as a symbolic link to a file outside the store and
    // once as a 3 MiB sparse file. Either way, start must clear it so that one insertion summary
    // can be written and read back.
    for (const bool asLink : {false, true}) {
        fs::remove_all(summary());
        if (asLink) {
            fs::create_symlink("/etc/hostname", summary());
        } else {
            sparseFile(summary(), 3 * 1024 * 1024);
        }
        auto recorder = start();
        recorder->record("injection_timing", kRecorderSessionA, "injecting", "",
                         DiagnosticFields{{"injection_method", "accessibilityValue"}});
        time_.runUntilIdle();
        // Streaming asLink labels which of the two variants failed.
        EXPECT_EQ(recorder->fileStore().loadInsertionSummaries().size(), 1u) << asLink;
    }
}

TEST_F(DictationSessionTraceRecorderTest, KeepsOneHundredTwentyRecentEvents) {
    auto recorder = start();
    // 121 events against the 120 recent slots: sequence 1 falls out of recentEvents, while
    // allEvents keeps all 121.
    for (int i = 1; i <= 121; ++i) {
        recorder->record("capture_started", std::nullopt, "idle", "", {});
    }
    EXPECT_EQ(recorder->recentEvents().size(), 120u);
    EXPECT_EQ(recorder->recentEvents().front().sequence, 2);
    EXPECT_EQ(recorder->allEvents().size(), 121u);
}

TEST_F(DictationSessionTraceRecorderTest, CutsTheFullRingBackInBatches) {
    // A limit of 10 with a slack of 2 lets allEvents grow to 12. The 13th record cuts it back to
    // 10 in one batch, and the 16th does so again. That leaves sequences 7 to 16, with 14 to 16 in
    // the three recent slots.
    auto recorder = start({.recentEvents = 3, .allEvents = 10, .allEventsTrimSlack = 2});
    std::vector<std::size_t> sizes;
    for (int i = 1; i <= 16; ++i) {
        recorder->record("capture_started", std::nullopt, "idle", "", {});
        sizes.push_back(recorder->allEvents().size());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 10, 11, 12, 10}));
    EXPECT_EQ(recorder->allEvents().front().sequence, 7);
    EXPECT_EQ(recorder->recentEvents().size(), 3u);
    EXPECT_EQ(recorder->recentEvents().front().sequence, 14);
}

// The retained events come back from the spill exactly as recorded, across every cut, and the snapshot kept beside
// them is the derivation over them: sessions the cut split, idle gaps and evidence included, and the trace file's
// rotations change nothing of them.
TEST_F(DictationSessionTraceRecorderTest, RetainsTheNewestEventsExactlyAndDerivesTheirSnapshotAcrossCuts) {
    // Each dictation adds nine events (seven steps, a cancel and an operational event), so the 40
    // + 7 ring is cut several times across the 30 dictations.
    auto recorder = start({.recentEvents = 3, .allEvents = 40, .allEventsTrimSlack = 7});
    std::deque<DictationSessionTraceEvent> recorded;
    const char* const steps[][2] = {{"hotkey_pressed", ""},
                                    {"capture_started", ""},
                                    {"hotkey_released", ""},
                                    {"finalization_started", "capture_ms=900 release_to_transcription_start_ms=9"},
                                    {"finalization_succeeded", "transcription_ms=700 text_length=5"},
                                    {"injection_completed", "accessibilityValue verified=true"},
                                    {"state_transition", "returned_to_idle:done"}};
    for (int dictation = 0; dictation < 30; ++dictation) {
        // A distinct session ID for each dictation, built from the loop counter.
        const auto session = platform::Uuid::fromRandomBytes({static_cast<std::uint8_t>(dictation), 7});
        for (const auto& step : steps) {
            recorded.push_back(recorder->record(step[0], session, "recording", step[1], {}));
            time_.advance(300ms);
        }
        recorded.push_back(recorder->record("session_cancelled", std::nullopt, "idle", "", {}));
        time_.runUntilIdle();
        // Every tenth dictation rotates the active file, which must leave allEvents untouched.
        if (dictation % 10 == 9) {
            recorder->fileStore().rotateActiveFile(); // the trace file's rotation leaves the retained events be
            ASSERT_TRUE(eventsIn(active()).empty());
        }
        // Drops the oldest local events until the copy matches the size the recorder kept, so the
        // two can be compared element by element.
        while (recorded.size() > recorder->allEvents().size()) {
            recorded.pop_front();
        }
        const auto retained = recorder->allEvents().readFrom(0);
        ASSERT_TRUE(retained.has_value()) << retained.error().what();
        ASSERT_TRUE(std::equal(retained->begin(), retained->end(), recorded.begin(), recorded.end()))
            << "dictation " << dictation;
        // Five seconds pass so that the next record rebuilds the snapshot, given the rebuild rate
        // checked in a later test.
        time_.advance(5s);
        recorder->record("operational_event", std::nullopt, "idle", "", {});
        time_.runUntilIdle();
        const auto now = recorder->allEvents().readFrom(0);
        ASSERT_TRUE(now.has_value());
        const auto& snapshot = recorder->diagnosticsSnapshot();
        // Compared with a fresh derivation at the snapshot's own generatedAt, so the check does
        // not depend on the current time.
        ASSERT_EQ(snapshot, deriveSessionDiagnostics(*now, snapshot.generatedAt)) << "dictation " << dictation;
        // The operational event just recorded joins the local copy, keeping it aligned for the
        // next dictation.
        recorded.push_back(now->back());
    }
    // Critical pressure shrinks the ring, and the snapshot must be rebuilt over what remains.
    recorder->applyMemoryPressure(AppMemoryPressureLevel::critical);
    const auto afterPressure = recorder->allEvents().readFrom(0);
    ASSERT_TRUE(afterPressure.has_value());
    EXPECT_EQ(recorder->diagnosticsSnapshot(),
              deriveSessionDiagnostics(*afterPressure, recorder->diagnosticsSnapshot().generatedAt));
}

// Lines of the active file out of sequence order (two processes writing one file) still give the derivation's
// snapshot at start.
TEST_F(DictationSessionTraceRecorderTest, DerivesTheSnapshotOfLinesLoadedOutOfOrder) {
    std::string lines;
    // The sequences are written out of order, and the press (sequence 2) is not the first line in
    // the file.
    for (const std::int64_t sequence : {5, 6, 2, 3, 7}) {
        DictationSessionTraceEvent event;
        event.sequence = sequence;
        event.wallClockDisplay = "10:00:00.000";
        event.sessionID = "11111111-2222-4333-8444-555555555555";
        event.state = "recording";
        event.event = sequence == 2 ? "hotkey_pressed" : "capture_started";
        event.details = "";
        event.deltaFromPressMillis = sequence * 10;
        lines += *encodeTraceLine(event) + "\n";
    }
    privateFile(active(), lines);
    auto recorder = start();
    const auto loaded = recorder->allEvents().readFrom(0);
    ASSERT_TRUE(loaded.has_value());
    ASSERT_EQ(loaded->size(), 5u);
    EXPECT_EQ(recorder->diagnosticsSnapshot(),
              deriveSessionDiagnostics(*loaded, recorder->diagnosticsSnapshot().generatedAt));
    // 30 is the press delta of sequence 3 (3 × 10), the capture right after the press in sequence
    // order. It is not sequence 5, which comes first in the file.
    EXPECT_EQ(recorder->diagnosticsSnapshot().recentSessions.at(0).pressToCaptureMs, 30);
}

TEST_F(DictationSessionTraceRecorderTest, RebuildsTheSnapshotAtMostEveryFiveSeconds) {
    auto recorder = start();
    std::vector<std::int64_t> totals;
    // One event a second for seven seconds. The snapshot built at the first event holds until five
    // seconds have passed, so the count jumps from 1 to 6 at the sixth event and stays there.
    for (int i = 0; i < 7; ++i) {
        recorder->record("capture_started", kRecorderSessionA, "recording", "", {});
        time_.runUntilIdle();
        totals.push_back(recorder->diagnosticsSnapshot().totalEvents);
        time_.advance(1s);
    }
    EXPECT_EQ(totals, (std::vector<std::int64_t>{1, 1, 1, 1, 1, 6, 6}));
    // The overview file on disk carries the rebuilt count as well.
    EXPECT_NE(testsupport::readFile(diagnostics_ / "phase4-structural-overview-v2.json").find("\"totalEvents\":6"),
              std::string::npos);
}

TEST_F(DictationSessionTraceRecorderTest, WritesAnEventsLineAndTheOverviewRebuiltWithItInOneTaskOfTheQueue) {
    auto recorder = start();
    // Drains the start-up work so that the only pending task afterwards is the one this record
    // enqueues.
    time_.runUntilIdle();
    const auto event =
        recorder->record("memory_safety_event", std::nullopt, "idle", "memory_action=periodic_sample", {});
    EXPECT_EQ(recorder->diagnosticsSnapshot().totalEvents, 1) << "rebuilt as the event is recorded";
    const auto pending = time_.pendingWork();
    ASSERT_EQ(pending.size(), 1u) << time_.describePendingWork();
    // That single task runs on the I/O queue, which carries the recorder's kIoQueueLabel.
    EXPECT_EQ(pending.front().executor, DictationSessionTraceRecorder::kIoQueueLabel);

    EXPECT_EQ(time_.runUntilIdle(), 1u) << "the queue hands nothing back to the main thread";
    EXPECT_EQ(eventsIn(active()), std::vector<DictationSessionTraceEvent>{event});
    EXPECT_NE(testsupport::readFile(diagnostics_ / "phase4-structural-overview-v2.json").find("\"totalEvents\":1"),
              std::string::npos);
}

TEST_F(DictationSessionTraceRecorderTest, LeavesTheNewestOverviewOnDiskWhenMemoryPressureRebuildsItBetweenTwoEvents) {
    auto recorder = start();
    time_.runUntilIdle();
    recorder->record("capture_started", kRecorderSessionA, "recording", "", {});
    // Warning pressure rebuilds the snapshot and queues an overview write. Stepping the wall clock
    // lets the next record rebuild it again, so the later of the two queued overviews is the one
    // that must remain on disk.
    recorder->applyMemoryPressure(AppMemoryPressureLevel::warning);
    time_.stepWallClock(5s); // the next event rebuilds the overview again, before the queue has run
    recorder->record("capture_stopped", kRecorderSessionA, "transcribing", "", {});
    ASSERT_EQ(recorder->diagnosticsSnapshot().totalEvents, 2);
    time_.runUntilIdle();
    EXPECT_EQ(eventsIn(active()).size(), 2u);
    EXPECT_NE(testsupport::readFile(diagnostics_ / "phase4-structural-overview-v2.json").find("\"totalEvents\":2"),
              std::string::npos);
}

TEST_F(DictationSessionTraceRecorderTest, TrimsItselfUnderMemoryPressure) {
    auto recorder = start();
    // 2,300 events in all. Normal pressure leaves every one of them, while critical pressure cuts
    // allEvents to 2,000, and the snapshot is rebuilt over those.
    for (int i = 0; i < 300; ++i) {
        recorder->record("capture_started", std::nullopt, "recording", "", {});
    }
    for (int i = 0; i < 2'000; ++i) {
        recorder->record("capture_started", std::nullopt, "recording", "", {});
    }
    recorder->applyMemoryPressure(AppMemoryPressureLevel::normal);
    EXPECT_EQ(recorder->allEvents().size(), 2'300u);
    recorder->applyMemoryPressure(AppMemoryPressureLevel::critical);
    EXPECT_EQ(recorder->allEvents().size(), 2'000u);
    EXPECT_EQ(recorder->diagnosticsSnapshot().totalEvents, 2'000);
}

// Sessions return to idle without naming themselves, so their presses are never forgotten one by one: a long run
// must keep only the newest, or the map grows by an entry a dictation.
TEST_F(DictationSessionTraceRecorderTest, KeepsThePressesOfTheNewestSessionsOnly) {
    auto recorder = start();
    // Two bytes of i give a distinct session ID to each of the 1,000 sessions.
    const auto sessionNumber = [](int i) {
        return platform::Uuid::fromRandomBytes({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
    };
    constexpr int kSessions = 1'000;
    for (int i = 0; i < kSessions; ++i) {
        recorder->record("hotkey_pressed", sessionNumber(i), "recording", "", {});
        recorder->record("state_transition", std::nullopt, "idle", "returned_to_idle: recording -> idle", {});
        // Each press lies 1 ms after the previous one, so at the end a session's press age equals
        // its distance from the last session, in milliseconds.
        time_.blockingSleep(1ms); // later presses, and no file work in between
        EXPECT_LE(recorder->pressMapSize(), DictationSessionTraceRecorder::kPressMapLimit);
    }
    EXPECT_EQ(recorder->pressMapSize(), DictationSessionTraceRecorder::kPressMapLimit);
    const int oldestKept = kSessions - static_cast<int>(DictationSessionTraceRecorder::kPressMapLimit);
    // The newest session pressed 1 ms ago.
    EXPECT_EQ(
        recorder->record("capture_started", sessionNumber(kSessions - 1), "recording", "", {}).deltaFromPressMillis, 1);
    // The oldest kept session pressed kPressMapLimit milliseconds ago. The session just before it
    // has been evicted, as has session 0.
    EXPECT_EQ(recorder->record("capture_started", sessionNumber(oldestKept), "recording", "", {}).deltaFromPressMillis,
              kSessions - oldestKept);
    EXPECT_FALSE(
        recorder->record("capture_started", sessionNumber(oldestKept - 1), "recording", "", {}).deltaFromPressMillis);
    EXPECT_FALSE(recorder->record("capture_started", sessionNumber(0), "recording", "", {}).deltaFromPressMillis);
    // Critical pressure does not clear the press map below its limit.
    recorder->applyMemoryPressure(AppMemoryPressureLevel::critical);
    EXPECT_EQ(recorder->pressMapSize(), DictationSessionTraceRecorder::kPressMapLimit);
}

TEST_F(DictationSessionTraceRecorderTest, ReadsForTheReportEveryEventRecordedBeforeTheRequest) {
    auto recorder = start();
    for (int i = 0; i < 3; ++i) {
        recorder->record("capture_started", kRecorderSessionA, "recording", "", {});
    }
    recorder->record("injection_timing", kRecorderSessionA, "injecting", "", {});
    // The callback receives the retained events and insertion summaries as read on the I/O queue,
    // and fills these locals when that queue runs.
    std::optional<TraceFileStore::RetainedEvents> read;
    std::size_t summaries = 0;
    recorder->enqueueTechnicalReport([&](TraceFileStore::RetainedEvents retained, auto insertionSummaries) {
        read = std::move(retained);
        summaries = insertionSummaries.size();
    });
    // Recorded after the request, so its write is queued behind the read.
    recorder->record("capture_started", kRecorderSessionA, "recording", "", {});
    time_.runUntilIdle();
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->truncated);
    EXPECT_EQ(read->events.size(), 4u) << "the event recorded after the request is not in it";
    // The single injection_timing event yields the one insertion summary.
    EXPECT_EQ(summaries, 1u);
}

TEST_F(DictationSessionTraceRecorderTest, WritesABurstInSequenceOrderAndALineAfterAReportRequestAfterTheRead) {
    auto recorder = start();
    time_.runUntilIdle();
    // Four records before any queue work runs; they are written together, and the report read
    // queued next sees all four.
    for (int i = 0; i < 4; ++i) {
        recorder->record("capture_started", kRecorderSessionA, "recording", "", {});
    }
    EXPECT_TRUE(eventsIn(active()).empty()) << "the burst waits on the I/O queue";
    std::optional<std::size_t> eventsRead;
    recorder->enqueueTechnicalReport(
        [&](TraceFileStore::RetainedEvents retained, auto) { eventsRead = retained.events.size(); });
    recorder->record("capture_stopped", kRecorderSessionA, "transcribing", "", {});
    recorder->record("state_transition", kRecorderSessionA, "idle", "", {});
    time_.runUntilIdle();

    ASSERT_EQ(eventsRead, 4u);
    std::vector<std::int64_t> sequences;
    for (const auto& event : eventsIn(active())) {
        sequences.push_back(event.sequence);
    }
    // The file holds all six lines in sequence order, even though two were recorded after the
    // request.
    EXPECT_EQ(sequences, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));

    recorder->record("hotkey_pressed", kRecorderSessionB, "recording", "", {});
    time_.runUntilIdle();
    EXPECT_EQ(eventsIn(active()).back().sequence, 7) << "a later burst gets a write of its own";
}

} // namespace
} // namespace orvane
