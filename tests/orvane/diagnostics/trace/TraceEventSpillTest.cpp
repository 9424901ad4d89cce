/*
 * Tests TraceEventSpill, a sequence of trace events kept in a nameless file opened inside a given
 * folder descriptor, or in memory. The tests check that events read back exactly as appended, that
 * keepNewest cuts keep the newest events and release file space, that the folder never shows an
 * entry, and that damaged file content produces typed TraceSpillError codes. SpillFolder supplies
 * the directory descriptor and openSpill builds a spill from it. expectHolds compares a spill with
 * a deque that mirrors what it should retain, and spillEvent builds events that differ by
 * sequence.
 */
#include "orvane/diagnostics/trace/TraceEventSpill.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane {
namespace {

using Event = DictationSessionTraceEvent;
using namespace std::string_literals;

// Sets every optional member, so the "no optional member" case has something to reset. The id's
// first byte is the low byte of sequence and its last byte is the next byte, so sequences below
// 65,536 get distinct ids.
Event spillEvent(std::int64_t sequence) {
    Event event;
    event.id = platform::Uuid::fromRandomBytes({static_cast<std::uint8_t>(sequence), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                                12, 13, 14, static_cast<std::uint8_t>(sequence >> 8)});
    event.sequence = sequence;
    event.wallClockDisplay = "23:59:58.007";
    event.uptimeMillis = 86'400'000 + sequence;
    event.deltaFromPreviousMillis = 4;
    event.deltaFromPressMillis = 0;
    event.sessionID = "0B2A0C6E-3B1F-4D5E-9A7C-00000000002A";
    event.state = "recording";
    event.event = "capture_started";
    event.details = "capture_path=pipewire_stream n=" + std::to_string(sequence);
    event.metadata =
        std::map<std::string, std::string>{{"support_transition", "pressed"}, {"target_app_bundle_id", ""}};
    event.bundle = "com.varnel.dictation";
    event.occurredAt = "2026-03-05T11:03:27Z";
    event.launchID = "6f9619ff-8b86-4011-b42d-00c04fc964ff";
    return event;
}

// A private folder for the spill, open as a descriptor.
class SpillFolder {
public:
    // folder_ is declared before descriptor_, so it is constructed first and its path already
    // exists when open runs. The descriptor is also closed before the temporary folder is removed.
    SpillFolder() : descriptor_(::open(folder_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    const FileDescriptor& descriptor() const { return descriptor_; }
    // Counts the folder's entries by walking a directory_iterator, so the tests can show that the
    // spill never gives its file a name.
    std::size_t entries() const {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(folder_.path()), std::filesystem::directory_iterator()));
    }

private:
    testsupport::TemporaryDirectory folder_;
    FileDescriptor descriptor_;
};

TraceEventSpill openSpill(const SpillFolder& folder, TraceEventSpill::Options options = {}) {
    auto spill = TraceEventSpill::create(folder.descriptor(), options);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_TRUE(spill.has_value());
    return std::move(*spill);
}

// Checks three things: the size, the whole sequence through readFrom(0), and random-access read at
// the first, middle and last index.
void expectHolds(const TraceEventSpill& spill, const std::deque<Event>& expected, const std::string& where) {
    ASSERT_EQ(spill.size(), expected.size()) << where;
    const auto all = spill.readFrom(0);
    ASSERT_TRUE(all.has_value()) << where << ": " << all.error().what();
    ASSERT_TRUE(std::equal(all->begin(), all->end(), expected.begin(), expected.end())) << where;
    // For an empty deque, size()-1 wraps to SIZE_MAX and size()/2 is 0, so the guard below skips
    // every index. With one element, all three indexes are 0.
    for (const std::size_t index : {std::size_t{0}, expected.size() / 2, expected.size() - 1}) {
        if (index < expected.size()) {
            ASSERT_EQ(spill.read(index), expected[index]) << where << " at " << index;
        }
    }
}

// Every form an event can take comes back exactly, whatever its texts hold.
TEST(TraceEventSpill, GivesBackEveryEventExactlyAsAppended) {
    // Each case is a named change applied to a fresh spillEvent before it is appended.
    struct Case {
        const char* name;
        void (*change)(Event&);
    };
    const Case cases[] = {
        {"as recorded", [](Event&) {}},
        {"no optional member",
         [](Event& e) {
             e.deltaFromPreviousMillis.reset();
             e.deltaFromPressMillis.reset();
             e.sessionID.reset();
             e.metadata.reset();
             e.bundle.reset();
             e.occurredAt.reset();
             e.launchID.reset();
         }},
        {"empty texts and an empty map",
         [](Event& e) {
             e.details.clear();
             e.state.clear();
             e.event.clear();
             e.wallClockDisplay.clear();
             e.sessionID = "";
             e.bundle = "";
             e.occurredAt = "";
             e.launchID = "";
             e.metadata = std::map<std::string, std::string>{};
         }},
        {"extreme numbers",
         [](Event& e) {
             // Extreme signed values test the encoding of the sign and full range of every integer
             // member.
             e.sequence = INT64_MIN;
             e.uptimeMillis = INT64_MAX;
             e.deltaFromPreviousMillis = -1;
         }},
        {"bytes of every value and long texts",
         [](Event& e) {
             // All 256 byte values, including NUL and bytes that do not form valid text, followed
             // by a 200,000-byte tail.
             for (int byte = 0; byte < 256; ++byte) {
                 e.details.push_back(static_cast<char>(byte));
             }
             e.details += std::string(200'000, 'x');
             // The s suffix makes a std::string that keeps the embedded NUL; a plain literal would
             // stop at it.
             e.state = "\xD1\x81\n\r\0"s;
             // A 300-byte key and a 70,000-byte value. metadata was set by spillEvent, so -> is
             // valid here.
             e.metadata->emplace(std::string(300, 'k'), std::string(70'000, 'v'));
         }},
    };
    SpillFolder folder;
    // Two events per block, so the five cases cross block boundaries.
    auto spill = openSpill(folder, {.eventsPerBlock = 2});
    std::deque<Event> appended;
    for (const Case& c : cases) {
        // Sequences are 1-based positions, so appended[i] and cases[i] line up in the failure
        // messages.
        Event event = spillEvent(static_cast<std::int64_t>(appended.size()) + 1);
        c.change(event);
        ASSERT_TRUE(spill.push_back(event).has_value()) << c.name;
        appended.push_back(event);
    }
    for (std::size_t i = 0; i < appended.size(); ++i) {
        EXPECT_EQ(spill.read(i), appended[i]) << cases[i].name;
    }
    // Forward and reverse iteration must agree with random access.
    EXPECT_TRUE(std::equal(spill.begin(), spill.end(), appended.begin(), appended.end()));
    EXPECT_TRUE(std::equal(spill.rbegin(), spill.rend(), appended.rbegin(), appended.rend()));
}

// Retains the newest events through the recorder's cuts, in every way the file can release the old ones, and leaves
// the file no larger than what it retains (twice that where it cannot punch holes).
TEST(TraceEventSpill, KeepsTheNewestThroughCutsAndReleasesTheRest) {
    struct Case {
        const char* name;
        TraceEventSpill::Options options;
        // keep is what a cut retains; slack is how far past keep the spill grows before the next
        // cut.
        std::size_t keep;
        std::size_t slack;
        std::int64_t events = 1'200;
    };
    const Case cases[] = {
        {"holes punched", {}, 600, 100},
        {"moved to the front", {.punchHoles = false}, 600, 100},
        {"in memory", {.inMemory = true}, 600, 100},
        {"cut inside blocks", {.eventsPerBlock = 7}, 50, 3},
        {"one event a block", {.eventsPerBlock = 1, .punchHoles = false}, 20, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpillFolder folder;
        auto spill = openSpill(folder, c.options);
        EXPECT_EQ(spill.onStorage(), !c.options.inMemory);
        std::deque<Event> expected;
        for (std::int64_t sequence = 1; sequence <= c.events; ++sequence) {
            const Event event = spillEvent(sequence);
            ASSERT_TRUE(spill.push_back(event).has_value());
            expected.push_back(event);
            // With keep 600 and slack 100, the first cut comes at sequence 701: 600 events remain,
            // sequences 102 to 701, and later cuts follow every 101 appends.
            if (expected.size() > c.keep + c.slack) {
                spill.keepNewest(c.keep);
                expected.erase(expected.begin(), expected.end() - static_cast<std::ptrdiff_t>(c.keep));
                // Ordinals count from zero over every event ever appended, so event s has ordinal
                // s-1. After the cut at 701, the first ordinal is 701-600 = 101.
                ASSERT_EQ(spill.firstOrdinal(), static_cast<std::uint64_t>(sequence) - c.keep);
                expectHolds(spill, expected, "after the cut at " + std::to_string(sequence));
            }
        }
        expectHolds(spill, expected, "at the end");
        struct ::stat status {};
        ASSERT_EQ(::fstat(spill.descriptorForTesting(), &status), 0);
        // st_blocks counts 512-byte units, so this is the space actually allocated, not the file's
        // apparent length.
        const auto allocated = static_cast<std::uint64_t>(status.st_blocks) * 512;
        const std::uint64_t blockSlack = 64 * 1024;
        EXPECT_LE(allocated, 2 * spill.retainedBytes() + blockSlack)
            << "the file holds " << allocated << " bytes for " << spill.retainedBytes();

        // After clear, appending restarts at index 0.
        spill.clear();
        EXPECT_TRUE(spill.empty());
        ASSERT_TRUE(spill.push_back(spillEvent(9)).has_value());
        EXPECT_EQ(spill.read(0), spillEvent(9)) << "appends go on after a clear";
    }
}

// At the recorder's own sizes: the 61,001st event cuts the spill back to the newest 60,000, which read back whole.
TEST(TraceEventSpill, CutsAtTheRecordersSizesAndReadsTheNewestBack) {
    SpillFolder folder;
    auto spill = openSpill(folder);
    // A single sparse event reused for all 61,001 appends keeps the test small; only sequence
    // changes.
    Event event;
    event.event = "capture_started";
    for (std::int64_t sequence = 1; sequence <= 61'001; ++sequence) {
        event.sequence = sequence;
        ASSERT_TRUE(spill.push_back(event).has_value());
    }
    // Dropping the oldest 1,001 events leaves sequences 1,002 to 61,001, with ordinals 1,001 to
    // 61,000.
    spill.keepNewest(60'000);
    ASSERT_EQ(spill.size(), 60'000u);
    std::int64_t expected = 1'002;
    // forEach visits indexes [0, size) and passes each event with its absolute ordinal.
    const auto read = spill.forEach(0, spill.size(), [&](const Event& back, std::uint64_t ordinal) {
        event.sequence = expected++;
        ASSERT_EQ(back, event);
        ASSERT_EQ(ordinal, static_cast<std::uint64_t>(event.sequence - 1));
    });
    ASSERT_TRUE(read.has_value()) << read.error().what();
    // expected reaches 61,002 only if all 60,000 events were visited.
    EXPECT_EQ(expected, 61'002);
}

// The spill file has no name: nothing of it is left in the folder, during its life or after.
TEST(TraceEventSpill, LeavesNoFileInItsFolder) {
    SpillFolder folder;
    {
        auto spill = openSpill(folder);
        ASSERT_TRUE(spill.push_back(spillEvent(1)).has_value());
        EXPECT_TRUE(spill.onStorage());
        // No entry while the spill is open, so the file is never linked into the folder.
        EXPECT_EQ(folder.entries(), 0u);
        struct ::stat status {};
        ASSERT_EQ(::fstat(spill.descriptorForTesting(), &status), 0);
        // Only the owner may read or write the file.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(folder.entries(), 0u);
}

// Content changed or cut underneath gives a typed error for the events it touches, never another event; events in
// other blocks still read back.
TEST(TraceEventSpill, ReportsDamagedContentAsATypedError) {
    struct Case {
        const char* name;
        // Each damage gets the raw descriptor and the byte offset where the second block starts.
        void (*damage)(int fd, off_t secondBlock);
        TraceSpillErrorCode code;
    };
    const Case cases[] = {
        {"a flipped byte in an event",
         [](int fd, off_t block) {
             char byte = 0;
             ASSERT_EQ(::pread(fd, &byte, 1, block + 40), 1);
             // Flips one bit of the byte 40 bytes into the second block.
             byte = static_cast<char>(byte ^ 0x20);
             ASSERT_EQ(::pwrite(fd, &byte, 1, block + 40), 1);
         },
         TraceSpillErrorCode::corrupt},
        {"a record's magic overwritten", [](int fd, off_t block) { ASSERT_EQ(::pwrite(fd, "XXXX", 4, block), 4); },
         TraceSpillErrorCode::corrupt},
        {"the file cut short", [](int fd, off_t block) { ASSERT_EQ(::ftruncate(fd, block + 30), 0); },
         TraceSpillErrorCode::truncated},
        {"zeros in place of events",
         [](int fd, off_t block) {
             const std::string zeros(4096, '\0');
             ASSERT_EQ(::pwrite(fd, zeros.data(), zeros.size(), block), static_cast<ssize_t>(zeros.size()));
         },
         TraceSpillErrorCode::corrupt},
        {"another event's record in its place",
         [](int fd, off_t block) {
             // The first block's first record, copied over the second block's: same layout, wrong ordinal.
             std::string record(4096, '\0');
             ASSERT_GT(::pread(fd, record.data(), record.size(), 0), 0);
             // Writes secondBlock bytes, the first block's length, starting at the second block.
             ASSERT_EQ(::pwrite(fd, record.data(), static_cast<std::size_t>(block), block), block);
         },
         TraceSpillErrorCode::corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpillFolder folder;
        // Four events per block: the 12 events fill three blocks, and index 4 (sequence 5) opens
        // the second.
        auto spill = openSpill(folder, {.eventsPerBlock = 4});
        std::vector<Event> appended;
        std::uint64_t secondBlock = 0;
        for (std::int64_t sequence = 1; sequence <= 12; ++sequence) {
            if (sequence == 5) {
                // Read just before the fifth append, the retained byte count is taken as the
                // second block's file offset.
                secondBlock = spill.retainedBytes();
            }
            appended.push_back(spillEvent(sequence));
            ASSERT_TRUE(spill.push_back(appended.back()).has_value());
        }
        c.damage(spill.descriptorForTesting(), static_cast<off_t>(secondBlock));

        const auto damaged = spill.read(4);
        ASSERT_FALSE(damaged.has_value());
        EXPECT_EQ(damaged.error().code(), c.code) << damaged.error().what();
        // readFrom(0) fails as a whole because its range covers the damaged block.
        EXPECT_FALSE(spill.readFrom(0).has_value());
        std::vector<Event> visited;
        EXPECT_FALSE(
            spill.forEach(0, spill.size(), [&](const Event& event, std::uint64_t) { visited.push_back(event); })
                .has_value());
        // forEach hands over the first block's four intact events before it stops with an error.
        EXPECT_EQ(visited, std::vector<Event>(appended.begin(), appended.begin() + 4)) << "stops at the damage";
        // at() reports damage by throwing TraceSpillError, where read returns the error.
        EXPECT_THROW((void)spill.at(4), TraceSpillError);
        EXPECT_EQ(spill.read(0), appended[0]) << "the block before the damage still reads";
    }
}

// A default-constructed spill has no file, so push_back fails with writeFailed and the spill stays
// empty; read(0) on the empty spill is outOfRange.
TEST(TraceEventSpill, RetainsNothingWithoutAFileAndSaysWhy) {
    TraceEventSpill spill;
    const auto appended = spill.push_back(spillEvent(1));
    ASSERT_FALSE(appended.has_value());
    EXPECT_EQ(appended.error().code(), TraceSpillErrorCode::writeFailed);
    EXPECT_TRUE(spill.empty());
    EXPECT_EQ(spill.read(0).error().code(), TraceSpillErrorCode::outOfRange);
}

} // namespace
} // namespace orvane
