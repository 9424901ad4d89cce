/*
 * Tests TraceFileStore, which appends encoded events as newline-terminated lines to an active
 * file. Before a line would pass a byte cap, the store rotates the file into a timestamped
 * archive, or into the backup file when the archive folder cannot be made. It prunes archives by
 * count and by bytes, refuses to write while any file is over its cap or is not a regular file,
 * and keeps a bounded JSON array of per-session insertion summaries. It also reads the active file
 * and the newest archives for a report. The fixture supplies paths, clock and captured log, and
 * store_ is built from them.
 */
#include "orvane/diagnostics/trace/TraceFileStore.h"

#include "tests/orvane/diagnostics/trace/TraceStorageTestSupport.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;

class TraceFileStoreTest : public testsupport::TraceStorageFixture {
protected:
    // The fixture base is constructed before store_, so its paths, clock and logger are ready.
    TraceFileStoreTest() : store_(boundary_, temporary_.path(), active(), time_, logger()) {}

    // A summary event of `session` (an upper-case UUID text ending in the number).
    static DictationSessionTraceEvent timing(int session, std::map<std::string, std::string> metadata = {}) {
        auto event = storageEvent(session, "injection_timing");
        char id[40];
        // The number is zero-padded to twelve digits, so the text keeps the UUID shape that
        // loadInsertionSummaries requires.
        std::snprintf(id, sizeof id, "6F9619FF-8B86-4011-B42D-%012d", session);
        event.sessionID = id;
        event.details = "accessibilityValue";
        event.metadata = std::move(metadata);
        return event;
    }

    TraceFileStore store_;
};

TEST_F(TraceFileStoreTest, ArchivesTheActiveFileBeforeALineThatWouldCarryItPastTheCap) {
    const std::uint64_t cap = 1000;
    const std::size_t line = storageLineSize(200);
    store_.ensureTraceFile();
    store_.appendTraceLine(storageEvent(1, "hotkey_pressed", 200), cap);
    store_.appendTraceLine(storageEvent(2, "hotkey_pressed", 200), cap);
    // Each line takes storageLineSize(detail length) bytes plus one newline.
    ASSERT_EQ(fs::file_size(active()), 2 * (line + 1));
    // A line goes into the active file while size + line + 1 stays within the cap; the loop stops
    // at the first line that would not fit.
    while (fs::file_size(active()) + line + 1 <= cap) {
        store_.appendTraceLine(storageEvent(3, "hotkey_pressed", 200), cap);
    }
    // This line would pass the cap, so the full file is archived first and the line starts a new
    // active file.
    store_.appendTraceLine(storageEvent(9, "hotkey_pressed", 200), cap);
    const auto archives = namesIn(archive());
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(eventsIn(active()).size(), 1u);
    EXPECT_EQ(eventsIn(active()).at(0).sequence, 9);
    EXPECT_EQ(eventsIn(archive() / archives[0]).front().sequence, 1);
}

TEST_F(TraceFileStoreTest, WritesABatchInOrderAndArchivesWhereALineWouldCrossTheCap) {
    const std::size_t line = storageLineSize(200);
    const std::uint64_t cap = 3 * (line + 1); // three lines fill a file
    store_.ensureTraceFile();
    std::vector<DictationSessionTraceEvent> batch;
    for (int sequence = 1; sequence <= 5; ++sequence) {
        batch.push_back(storageEvent(sequence, "hotkey_pressed", 200));
    }
    // Inserted at index 2; this event alone exceeds the cap, so it is dropped and the others keep
    // their order. The first three fill the file, and 4 rotates it.
    batch.insert(batch.begin() + 2, storageEvent(99, "hotkey_pressed", 2000)); // over the cap: dropped alone
    store_.appendTraceLines(batch, cap);

    const auto archives = namesIn(archive());
    ASSERT_EQ(archives.size(), 1u);
    std::vector<std::int64_t> archived;
    for (const auto& event : eventsIn(archive() / archives[0])) {
        archived.push_back(event.sequence);
    }
    std::vector<std::int64_t> active;
    for (const auto& event : eventsIn(this->active())) {
        active.push_back(event.sequence);
    }
    EXPECT_EQ(archived, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(active, (std::vector<std::int64_t>{4, 5}));

    store_.appendTraceLines(std::vector<DictationSessionTraceEvent>{}, cap);
    EXPECT_EQ(fs::file_size(this->active()), 2 * (line + 1)) << "an empty batch writes nothing";
}

TEST_F(TraceFileStoreTest, WritesALineOfCapMinusOneIntoAnEmptyFileAndNeverALineOfTheCap) {
    const std::size_t line = storageLineSize(100);
    // A line plus its newline exactly equals the cap.
    const std::uint64_t cap = line + 1;
    store_.ensureTraceFile();
    store_.appendTraceLine(storageEvent(1, "hotkey_pressed", 101), cap); // one byte longer: exactly the cap
    // One byte over the cap is dropped even when the file is empty, and no rotation happens.
    EXPECT_EQ(fs::file_size(active()), 0u);
    store_.appendTraceLine(storageEvent(1, "hotkey_pressed", 100), cap);
    EXPECT_EQ(fs::file_size(active()), cap) << "exactly the cap, and still active";
    EXPECT_FALSE(present(archive()));
    // The next line cannot fit, so the full file is archived.
    store_.appendTraceLine(storageEvent(2, "hotkey_pressed", 100), cap);
    EXPECT_EQ(namesIn(archive()).size(), 1u);
    EXPECT_EQ(eventsIn(active()).at(0).sequence, 2);
}

TEST_F(TraceFileStoreTest, NamesRotationsWithinOneSecondWithSuffixesAndNeverArchivesAnEmptyFile) {
    store_.ensureTraceFile();
    // Rotating an empty file does nothing.
    store_.rotateActiveFile();
    EXPECT_FALSE(present(archive())) << "an empty file is never archived";
    // All three rotations share one timestamp: the first takes the plain name, then -1, then -2.
    for (int i = 1; i <= 3; ++i) {
        store_.appendTraceLine(storageEvent(i));
        store_.rotateActiveFile();
    }
    const auto names = namesIn(archive());
    ASSERT_EQ(names.size(), 3u);
    const std::string stamp = names[0].substr(7, 15); // "active-" + "yyyyMMdd-HHmmss"
    // namesIn sorts as text, and '-' sorts before '.', so the suffixed names come before the plain
    // one.
    EXPECT_EQ(names, (std::vector<std::string>{"active-" + stamp + "-1.jsonl", "active-" + stamp + "-2.jsonl",
                                               "active-" + stamp + ".jsonl"}));
    EXPECT_EQ(eventsIn(archive() / ("active-" + stamp + "-2.jsonl")).at(0).sequence, 3);
    EXPECT_EQ(fs::file_size(active()), 0u);
}

TEST_F(TraceFileStoreTest, FallsBackToTheBackupWhenTheArchiveCannotBeMade) {
    // A regular file holds the archive folder's path, so the folder cannot be created.
    privateFile(archive(), "not a folder");
    privateFile(active(), *encodeTraceLine(storageEvent(1)) + "\n");
    store_.rotateActiveFile();
    EXPECT_EQ(eventsIn(backup()).at(0).sequence, 1);
    EXPECT_EQ(fs::file_size(active()), 0u);
}

TEST_F(TraceFileStoreTest, PrunesTheOldestArchivesByCountAndThenByBytes) {
    privateDirectory(archive());
    // Seventeen archives, one over the default count, so pruning removes only the oldest.
    for (int i = 10; i < 27; ++i) {
        privateFile(archive() / ("active-20260101-0000" + std::to_string(i) + ".jsonl"), "x");
    }
    privateFile(archive() / "notes.txt", "kept");
    store_.pruneArchives();
    auto names = namesIn(archive());
    EXPECT_EQ(names.size(), 17u);
    EXPECT_EQ(names.front(), "active-20260101-000011.jsonl");

    // 16 archives totalling more than the byte budget: the oldest go until the rest fits.
    for (const auto& name : names) {
        if (name != "notes.txt") {
            sparseFile(archive() / name, 4'000'000);
        }
    }
    EXPECT_FALSE(store_.archivesWithinBudget());
    // With a 10,000,000-byte limit, only two 4,000,000-byte archives fit, so the fourteen oldest
    // go; notes.txt is no archive and stays.
    store_.pruneArchives(16, 10'000'000);
    EXPECT_EQ(namesIn(archive()),
              (std::vector<std::string>{"active-20260101-000025.jsonl", "active-20260101-000026.jsonl", "notes.txt"}));
}

TEST_F(TraceFileStoreTest, PrunesThePlainArchiveNameBeforeItsNumberedSiblings) {
    privateDirectory(archive());
    for (const char* name : {"active-20260101-000000-1.jsonl", "active-20260101-000000.jsonl",
                             "active-20260101-000000-10.jsonl", "active-20260101-000000-2.jsonl"}) {
        privateFile(archive() / name, "x");
    }
    // A count limit of 2 removes the two oldest, the plain name and -1; namesIn sorts as text, so
    // -10 is listed before -2.
    store_.pruneArchives(2, -1);
    EXPECT_EQ(namesIn(archive()),
              (std::vector<std::string>{"active-20260101-000000-10.jsonl", "active-20260101-000000-2.jsonl"}));
}

TEST_F(TraceFileStoreTest, PrunesArchivesOverBudgetDuringTheBudgetCheck) {
    privateDirectory(archive());
    for (int i = 10; i < 20; ++i) {
        // Ten 5,600,000-byte archives; the budget check removes the oldest one itself and then
        // reports success.
        sparseFile(archive() / ("active-20260101-0000" + std::to_string(i) + ".jsonl"), 5'600'000);
    }
    EXPECT_TRUE(store_.storageWithinBudget());
    EXPECT_EQ(namesIn(archive()).size(), 9u);
}

TEST_F(TraceFileStoreTest, RefusesStorageWhenAFileIsOverItsCapOrNotARegularFile) {
    struct Case {
        const char* name;
        std::function<void(TraceFileStoreTest&)> prepare;
    };
    // One byte over each cap: 2 MiB is 2,097,152 bytes and 4 MiB is 4,194,304.
    const std::vector<Case> cases = {
        {"summary over 2 MiB", [](auto& t) { sparseFile(t.summary(), 2'097'153); }},
        {"summary is a link", [](auto& t) { fs::create_symlink("/etc/hostname", t.summary()); }},
        {"summary is a folder", [](auto& t) { privateDirectory(t.summary()); }},
        {"backup over 4 MiB", [](auto& t) { sparseFile(t.backup(), 4'194'305); }},
        {"active over 4 MiB", [](auto& t) { sparseFile(t.active(), 4'194'305); }},
        {"archive is a file", [](auto& t) { privateFile(t.archive(), "x"); }},
    };
    EXPECT_TRUE(store_.storageWithinBudget());
    for (const auto& c : cases) {
        // Every path is reset, so each case alone breaks the budget.
        for (const auto& path : {summary(), backup(), active(), archive()}) {
            fs::remove_all(path);
        }
        c.prepare(*this);
        EXPECT_FALSE(store_.storageWithinBudget()) << c.name;
        store_.appendTraceLine(storageEvent(1));
        // The append was refused: active is either not a regular file or does not hold exactly one
        // zero-detail line.
        EXPECT_TRUE(!fs::is_regular_file(active()) || fs::file_size(active()) != storageLineSize(0) + 1) << c.name;
    }
}

TEST_F(TraceFileStoreTest, MakesTheFileOrItsFolderAgainWhenDeletedBehindItsBack) {
    // The second pass removes the whole diagnostics folder, and the append must create the folder
    // and the file again.
    for (const bool wholeFolder : {false, true}) {
        fs::remove_all(diagnostics_);
        store_.ensureTraceFile();
        store_.appendTraceLine(storageEvent(1));
        fs::remove_all(wholeFolder ? diagnostics_ : active());
        store_.appendTraceLine(storageEvent(2));
        const auto events = eventsIn(active());
        ASSERT_EQ(events.size(), 1u) << wholeFolder;
        EXPECT_EQ(events[0].sequence, 2) << wholeFolder;
    }
}

TEST_F(TraceFileStoreTest, CountsTheBytesItWritesAgainstTheActiveFileCapAcrossARestart) {
    // The previous run left the active file just under its cap; the appender's cap here lets it grow past it, so only
    // the budget can stop the second line.
    store_.ensureTraceFile();
    sparseFile(active(), TraceFileStore::kActiveFileCap - 10);
    TraceFileStore restarted(boundary_, temporary_.path(), active(), time_, logger());
    const std::uint64_t roomyCap = 2 * TraceFileStore::kActiveFileCap;
    restarted.appendTraceLine(storageEvent(1), roomyCap);
    const auto afterFirst = fs::file_size(active());
    // The first line is written because the file started under budget, and it carries the file
    // past kActiveFileCap.
    EXPECT_EQ(afterFirst, TraceFileStore::kActiveFileCap - 10 + storageLineSize(0) + 1);
    restarted.appendTraceLine(storageEvent(2), roomyCap);
    EXPECT_EQ(fs::file_size(active()), afterFirst) << "over budget: the line is dropped";

    // Rotation clears the condition, and writing resumes.
    restarted.rotateActiveFile();
    restarted.appendTraceLine(storageEvent(3), roomyCap);
    const auto events = eventsIn(active());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].sequence, 3);
}

TEST_F(TraceFileStoreTest, MeasuresTheBudgetAgainAtRotation) {
    // The active file holds three zero-detail lines.
    const std::uint64_t cap = 3 * (storageLineSize(0) + 1); // three lines fill a file
    store_.ensureTraceFile();
    store_.appendTraceLine(storageEvent(1), cap);
    // The summary store grows past its cap while the appender holds a passing verdict: the lines that still fit the
    // file are written, and the rotation the next one brings measures again and stops writing.
    sparseFile(summary(), TraceFileStore::kSummaryFileCap + 1);
    for (int sequence = 2; sequence <= 5; ++sequence) {
        store_.appendTraceLine(storageEvent(sequence), cap);
    }
    EXPECT_EQ(namesIn(archive()).size(), 1u);
    EXPECT_TRUE(eventsIn(active()).empty());

    fs::remove(summary());
    // With the summary gone, the budget passes again and writing resumes.
    store_.appendTraceLine(storageEvent(6), cap);
    ASSERT_EQ(eventsIn(active()).size(), 1u);
    EXPECT_EQ(eventsIn(active())[0].sequence, 6);
}

TEST_F(TraceFileStoreTest, RemovesABlockingSummaryOrBackupButLeavesAFolderAlone) {
    // 3 MiB is over the summary cap, and a link is not a regular file, so both block storage.
    sparseFile(summary(), 3 * 1024 * 1024);
    fs::create_symlink("/etc/hostname", backup());
    store_.removeBlockingFiles();
    EXPECT_FALSE(present(summary()));
    EXPECT_FALSE(present(backup()));
    EXPECT_EQ(log_.withMessage("trace_storage_unblocked").size(), 1u);

    privateDirectory(summary());
    privateFile(backup(), "small");
    // A folder is never removed, and a small regular backup does not block.
    store_.removeBlockingFiles();
    EXPECT_TRUE(fs::is_directory(summary()));
    EXPECT_EQ(readFile(backup()), "small");
}

TEST_F(TraceFileStoreTest, KeepsTheNewestSummaryOfEachSessionWithOnlyItsInsertionFacts) {
    // Only insertion facts are kept: details is cleared, and metadata such as capture_ms is
    // dropped.
    store_.recordInsertionSummary(timing(1, {{"injection_method", "accessibilityValue"},
                                             {"inject_total_ms", "12"},
                                             {"support_insertion_reason", "focus_changed"},
                                             {"capture_ms", "5"}}));
    auto summaries = store_.loadInsertionSummaries();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].details, "");
    ASSERT_TRUE(summaries[0].metadata);
    EXPECT_FALSE(summaries[0].metadata->contains("capture_ms"));
    EXPECT_EQ(summaries[0].metadata->at("inject_total_ms"), "12");

    store_.recordInsertionSummary(timing(2));
    // Recording a session again replaces its summary and moves it to the end, so loads come back
    // in order of recording.
    store_.recordInsertionSummary(timing(1));
    summaries = store_.loadInsertionSummaries();
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0].sequence, 2);
    EXPECT_EQ(summaries[1].sequence, 1) << "a session recorded again moves to the end";

    store_.recordInsertionSummary(storageEvent(3, "injection_completed"));
    EXPECT_EQ(store_.loadInsertionSummaries().size(), 2u) << "only injection_timing events are kept";
}

TEST_F(TraceFileStoreTest, DropsTheOldestSummaryBeyondOneHundredFifty) {
    std::string stored = "[";
    for (int session = 1; session <= 150; ++session) {
        stored += (session > 1 ? "," : "") + *encodeTraceLine(timing(session));
    }
    // A store already holding 150 summaries; the 151st evicts the oldest, session 1.
    privateFile(summary(), stored + "]");
    store_.recordInsertionSummary(timing(151));
    const auto summaries = store_.loadInsertionSummaries();
    ASSERT_EQ(summaries.size(), 150u);
    EXPECT_EQ(summaries.front().sequence, 2);
    EXPECT_EQ(summaries.back().sequence, 151);
}

TEST_F(TraceFileStoreTest, ReplacesAMalformedStoreAndLeavesAnUnreadableOneUntouched) {
    // Text that does not parse is replaced with a new store, and this is logged once.
    privateFile(summary(), "{not json");
    store_.recordInsertionSummary(timing(1));
    EXPECT_EQ(store_.loadInsertionSummaries().size(), 1u);
    EXPECT_EQ(log_.withMessage("Insertion summary store is malformed; starting a new bounded store").size(), 1u);

    fs::remove(summary());
    // A link is left as it is: recording pauses and logs instead of writing through it.
    fs::create_symlink("/etc/hostname", summary());
    store_.recordInsertionSummary(timing(2));
    EXPECT_TRUE(fs::is_symlink(summary()));
    EXPECT_EQ(
        log_.withMessage("Insertion summary paused: trace archives exceed their budget or cannot be inspected").size(),
        1u);
}

TEST_F(TraceFileStoreTest, LoadsOnlySummariesWithAUuidSession) {
    auto good = timing(1);
    auto noUuid = timing(2);
    noUuid.sessionID = "not-a-uuid";
    auto otherEvent = timing(3);
    otherEvent.event = "injection_completed";
    // Loading drops entries whose session text is not a UUID and entries that are not
    // injection_timing.
    privateFile(summary(), "[" + *encodeTraceLine(good) + "," + *encodeTraceLine(noUuid) + "," +
                               *encodeTraceLine(otherEvent) + "]");
    const auto summaries = store_.loadInsertionSummaries();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(summaries[0].sequence, 1);
    fs::remove(summary());
    // A missing store loads as empty and logs nothing.
    EXPECT_TRUE(store_.loadInsertionSummaries().empty());
    EXPECT_TRUE(log_.records().empty());
}

TEST_F(TraceFileStoreTest, ReadsTheActiveFileAndTheNewestArchivesForTheReport) {
    privateDirectory(archive());
    for (int i = 10; i < 50; ++i) {
        privateFile(archive() / ("active-20260101-0000" + std::to_string(i) + ".jsonl"),
                    *encodeTraceLine(storageEvent(i)) + "\n");
    }
    privateFile(active(),
                *encodeTraceLine(storageEvent(100)) + "\nnot json\n\n" + *encodeTraceLine(storageEvent(101)) + "\n");
    const auto retained = store_.readRetainedEventsForReport();
    EXPECT_TRUE(retained.truncated);
    ASSERT_EQ(retained.events.size(), 33u) << "the active file's two events and 31 archives";
    // The newest 31 archives are sequences 19 to 49, so the nine oldest are left out and the
    // result is marked truncated.
    EXPECT_EQ(retained.events.front().sequence, 19);
    EXPECT_EQ(retained.events.back().sequence, 101);
}

TEST_F(TraceFileStoreTest, SkipsAnArchiveThatIsALinkAndReportsTruncation) {
    privateDirectory(archive());
    // The link points at the active file; reading through it would count event 7 twice.
    fs::create_symlink(active(), archive() / "active-20260101-000000.jsonl");
    privateFile(active(), *encodeTraceLine(storageEvent(7)) + "\n");
    const auto retained = store_.readRetainedEventsForReport();
    EXPECT_TRUE(retained.truncated);
    ASSERT_EQ(retained.events.size(), 1u) << "the active file is read once, never through the link";
    EXPECT_EQ(retained.events[0].sequence, 7);
}

TEST_F(TraceFileStoreTest, StopsTheReportReadAtItsLimits) {
    std::string lines;
    for (int i = 1; i <= 5; ++i) {
        lines += *encodeTraceLine(storageEvent(i)) + "\n";
    }
    privateFile(active(), lines);
    TraceFileStore::ReportLimits limits;
    // Default limits read all five lines without truncation.
    const auto all = store_.readRetainedEventsForReport(limits);
    EXPECT_FALSE(all.truncated);
    EXPECT_EQ(all.events.size(), 5u);

    limits.events = 3;
    // An event limit keeps the newest: 3, 4 and 5.
    const auto newest = store_.readRetainedEventsForReport(limits);
    EXPECT_TRUE(newest.truncated);
    ASSERT_EQ(newest.events.size(), 3u);
    EXPECT_EQ(newest.events.front().sequence, 3);

    limits = {};
    // Every line is longer than 10 bytes, so the read reports truncation.
    limits.bytesPerLine = 10;
    EXPECT_TRUE(store_.readRetainedEventsForReport(limits).truncated);
}

TEST(TraceFileStoreLines, SplitsAtEveryNewlineCharacterAndRefusesInvalidText) {
    // Each single separator splits the text, \r\n counts as one break, and the multi-byte
    // sequences before g, h and i also split. Empty lines, such as the final "\n\n", are dropped.
    const auto lines = splitTraceTextLines("a\nb\r\nc\rd\ve\ff\xC2\x85g\xE2\x80\xA8h\xE2\x80\xA9i\n\n");
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, (std::vector<std::string_view>{"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
    // Any byte sequence that is not valid text makes the whole split fail, even after a good line.
    EXPECT_FALSE(splitTraceTextLines("ok\n\xC0\xAF\n"));
    EXPECT_FALSE(splitTraceTextLines("\xED\xA0\x80"));
    // Empty input gives an empty list, not a failure.
    EXPECT_EQ(splitTraceTextLines("")->size(), 0u);
}

} // namespace
} // namespace orvane
