/*
 * Tests UploadArrivals, which reads a JSON-lines file of upload records into counts per request
 * ID. Each test appends raw text to the file, calls refresh() to take in what is new, then queries
 * count(), holdsAll() or latestArrival(). The fixture builds the reader over a path in a fresh
 * temporary folder, so the file does not exist until the first append. Counts carry over from one
 * refresh to the next and grow only as whole lines are added.
 */
#include "tools/orvane-desktop-sim/UploadArrivals.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>

namespace {

using orvane::desktopsim::UploadArrivals;

class UploadArrivalsTest : public ::testing::Test {
protected:
    // Append mode keeps earlier records, and binary mode leaves newlines untranslated, so a test
    // can write half a line now and finish it in a later call.
    void append(const std::string& text) {
        std::ofstream file(records, std::ios::binary | std::ios::app);
        file << text;
    }

    orvane::testsupport::TemporaryDirectory folder;
    // Members initialise in declaration order: the path needs folder to exist, and arrivals,
    // declared next, needs the path.
    std::filesystem::path records = folder.path() / "relay-standin-uploads.jsonl";
    UploadArrivals arrivals{records};
};

TEST_F(UploadArrivalsTest, NothingHasArrivedBeforeTheStandinWritesItsRecords) {
    // Refreshing before the file exists leaves every count at zero rather than failing.
    arrivals.refresh();
    EXPECT_EQ(arrivals.count("A1B2C3D4-0000-4000-8000-000000000001"), 0u);
}

TEST_F(UploadArrivalsTest, CountsEachRequestsUploadsWhateverTheLetterCase) {
    // The first two lines differ only in the letter case of the hex digits and count as one
    // request, 2. The third has a different route and still counts, so the route is not part of
    // the key.
    append(R"({"route":"/v1/dictation/submit","request_id":"a1b2c3d4-0000-4000-8000-000000000001","bytes":10})"
           "\n");
    append(R"({"route":"/v1/dictation/submit","request_id":"A1B2C3D4-0000-4000-8000-000000000001","bytes":10})"
           "\n");
    append(R"({"route":"/v1/dictation/upload","request_id":"A1B2C3D4-0000-4000-8000-000000000002","bytes":10})"
           "\n");
    arrivals.refresh();
    EXPECT_EQ(arrivals.count("A1B2C3D4-0000-4000-8000-000000000001"), 2u);
    // The query folds letter case as well: a lowercase ID finds the upload recorded in uppercase.
    EXPECT_EQ(arrivals.count("a1b2c3d4-0000-4000-8000-000000000002"), 1u);
    EXPECT_EQ(arrivals.count("A1B2C3D4-0000-4000-8000-000000000003"), 0u);
}

// Requests named by no UUID are counted by their text, in any letter case, apart from the UUIDs.
TEST_F(UploadArrivalsTest, CountsRequestsNamedByNoUuidApartFromTheUuids) {
    // Traced: "retry-7" and "RETRY-7" fold to one key with count 2; the braced UUID is a key apart
    // from the bare one, 1 each; the empty string is a key of its own, 1.
    for (const char* id :
         {"retry-7", "RETRY-7", "{A1B2C3D4-0000-4000-8000-000000000001}", "", "A1B2C3D4-0000-4000-8000-000000000001"}) {
        append(std::string(R"({"route":"/v1/dictation/submit","request_id":")") + id + R"(","bytes":10})" + "\n");
    }
    arrivals.refresh();
    EXPECT_EQ(arrivals.count("Retry-7"), 2u);
    EXPECT_EQ(arrivals.count("{a1b2c3d4-0000-4000-8000-000000000001}"), 1u);
    EXPECT_EQ(arrivals.count("a1b2c3d4-0000-4000-8000-000000000001"), 1u);
    EXPECT_EQ(arrivals.count(""), 1u);
    EXPECT_EQ(arrivals.count("retry-8"), 0u);
}

// The stand-in appends while the simulation reads: a line without its newline is still being written, and a refresh
// reads each line once.
TEST_F(UploadArrivalsTest, ALineCountsOnceItIsWholeAndOnlyOnce) {
    const std::string line =
        R"({"route":"/v1/dictation/submit","request_id":"A1B2C3D4-0000-4000-8000-000000000001","bytes":10})";
    // The first 20 characters with no newline: an unfinished line counts for nothing.
    append(line.substr(0, 20));
    arrivals.refresh();
    EXPECT_EQ(arrivals.count("A1B2C3D4-0000-4000-8000-000000000001"), 0u);
    append(line.substr(20) + "\n");
    arrivals.refresh();
    EXPECT_EQ(arrivals.count("A1B2C3D4-0000-4000-8000-000000000001"), 1u);
    // A refresh with nothing new leaves the count at 1, so the reader resumes after lines it has
    // already taken rather than reading the file again.
    arrivals.refresh();
    EXPECT_EQ(arrivals.count("A1B2C3D4-0000-4000-8000-000000000001"), 1u);
}

TEST_F(UploadArrivalsTest, ARecordThatIsNotAnObjectOrNamesNoRequestCountsForNone) {
    // Four lines fail in four ways: not JSON, an array, no request_id, and a numeric request_id.
    // None counts, and count("") stays 0, so a missing ID is not filed under the empty string.
    append("not json\n[1,2]\n{\"route\":\"/v1/dictation/submit\"}\n{\"request_id\":7}\n");
    append(R"({"request_id":"A1B2C3D4-0000-4000-8000-000000000001"})"
           "\n");
    arrivals.refresh();
    EXPECT_EQ(arrivals.count("A1B2C3D4-0000-4000-8000-000000000001"), 1u);
    EXPECT_EQ(arrivals.count(""), 0u);
}

// What the simulator waits for before it counts: the record of every upload the stand-in answered, an upload sent
// again under the same request as often as it was answered.
TEST_F(UploadArrivalsTest, HoldsAllOnlyOnceEveryAnsweredUploadHasItsRecords) {
    const std::string first = "a1b2c3d4-0000-4000-8000-000000000001";
    const std::string second = "A1B2C3D4-0000-4000-8000-000000000002";
    // Maps each request to how often it was answered. holdsAll holds only when each request's
    // recorded count reaches its number here.
    const std::map<std::string, std::size_t> answered{{first, 2}, {second, 1}};
    arrivals.refresh();
    EXPECT_FALSE(arrivals.holdsAll(answered));
    // An empty map holds even before any record exists.
    EXPECT_TRUE(arrivals.holdsAll({}));
    append(R"({"request_id":"A1B2C3D4-0000-4000-8000-000000000001"})"
           "\n");
    append(R"({"request_id":"A1B2C3D4-0000-4000-8000-000000000002"})"
           "\n");
    arrivals.refresh();
    // After one record each, the first request has 1 of the 2 it needs.
    EXPECT_FALSE(arrivals.holdsAll(answered)) << "the first request was answered twice and recorded once";
    append(R"({"request_id":"A1B2C3D4-0000-4000-8000-000000000001"})"
           "\n");
    arrivals.refresh();
    EXPECT_TRUE(arrivals.holdsAll(answered));
}

// The simulator resumes its clock from when the latest upload reached the stand-in, which writes its record later.
TEST_F(UploadArrivalsTest, TheLatestArrivalIsTheLatestInstantAnyRecordGave) {
    arrivals.refresh();
    // With no record yet there is no instant.
    EXPECT_FALSE(arrivals.latestArrival());
    append(R"({"request_id":"A1B2C3D4-0000-4000-8000-000000000001","arrived_steady_ns":5000})"
           "\n");
    append(R"({"request_id":"A1B2C3D4-0000-4000-8000-000000000002","arrived_steady_ns":9000})"
           "\n");
    append(R"({"request_id":"A1B2C3D4-0000-4000-8000-000000000003","arrived_steady_ns":7000})"
           "\n");
    // The string "soon" gives no instant. The maximum of 5000, 9000 and 7000 is 9000, although
    // 9000 was not the last line written.
    append(R"({"request_id":"A1B2C3D4-0000-4000-8000-000000000004","arrived_steady_ns":"soon"})"
           "\n");
    arrivals.refresh();
    ASSERT_TRUE(arrivals.latestArrival());
    // The instant's offset from the clock's epoch is the recorded nanosecond count.
    EXPECT_EQ(arrivals.latestArrival()->time_since_epoch(), std::chrono::nanoseconds(9000));
}

} // namespace
