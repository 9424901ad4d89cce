/*
 * Tests scanCrashReports and parseCrashReport against real report files placed in a temporary
 * DiagnosticReports folder. Each file's modification time is set against a fixed "now". A report
 * is a one-line JSON header followed by a line feed and a JSON body. A file becomes a
 * DiagnosticCrashSummary only if its bug type, bundle identifier and incident agree. The scan
 * result is unavailable, noneFound, found or partial. It becomes partial when an entry cap or
 * summary cap is hit or when any candidate fails to parse. Summaries are ordered newest first,
 * deduplicated by incident, and round-trip through JSON.
 */
#include "orvane/diagnostics/evidence/CrashReportScan.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using concurrency::WallInstant;

constexpr const char* kCrashBundle = "com.varnel.dictation";
const WallInstant kCrashNow = std::chrono::sys_days(std::chrono::year(2026) / 3 / 12) + 9h;

// The incident is the fixed UUID prefix followed by the number zero-padded to 12 digits, so 1
// gives "...-000000000001". The 36 characters plus the terminator fit in the 40-byte buffer.
std::string crashIncident(int number) {
    char text[40];
    std::snprintf(text, sizeof text, "6F9619FF-8B86-4011-B42D-%012d", number);
    return text;
}

// The header and body are kept as separate JSON values, so each test can edit one key before
// serialising. By default, the header and body name the same bundle and incident, which makes a
// valid report.
struct CrashReportText {
    nlohmann::json header = {{"bug_type", "309"}, {"bundleID", kCrashBundle}, {"incident_id", crashIncident(1)}};
    nlohmann::json body = {{"bundleInfo", {{"CFBundleIdentifier", kCrashBundle}}},
                           {"incident", crashIncident(1)},
                           {"exception", {{"type", "EXC_BAD_ACCESS"}, {"signal", "SIGSEGV"}}},
                           {"termination", {{"namespace", "SIGNAL"}}},
                           {"threads", {{{"name", "com.apple.main-thread"}, {"frames", {1, 2, 3}}}}}};

    // The header is dumped compactly on one line, and the body is pretty-printed after a single
    // line feed. The parser splits the report at that first line feed.
    std::string text() const { return header.dump() + "\n" + body.dump(2); }
};

CrashReportText crashReportFor(int incident) {
    CrashReportText report;
    report.header["incident_id"] = crashIncident(incident);
    report.body["incident"] = crashIncident(incident);
    return report;
}

class CrashReportScanTest : public ::testing::Test {
protected:
    CrashReportScanTest() : folder_(temporary_.path() / "DiagnosticReports") {
        std::filesystem::create_directories(folder_);
    }

    // The parent folders are created on every call. This lets names with a subfolder work, and
    // lets tests re-create folder_ after removing it.
    void place(const std::string& name, const std::string& contents, WallInstant modifiedAt) const {
        const auto path = folder_ / name;
        std::filesystem::create_directories(path.parent_path());
        testsupport::writeFile(path, contents);
        touch(path, modifiedAt);
    }
    // times[0] sets the access time to whole seconds, and times[1] sets the modification time with
    // its nanosecond remainder. For 250 ms past a second, that remainder is 250000000 ns.
    // AT_SYMLINK_NOFOLLOW would stamp a link itself rather than its target.
    static void touch(const std::filesystem::path& path, WallInstant modifiedAt) {
        const auto since = modifiedAt.time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        const timespec times[2] = {{seconds.count(), 0},
                                   {seconds.count(), static_cast<long>((since - seconds).count())}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    CrashScanResult scan() const { return scanCrashReports(folder_, kCrashBundle, kCrashNow); }

    testsupport::TemporaryDirectory temporary_;
    std::filesystem::path folder_;
};

// A missing folder, a symlink to a valid folder, and a regular file in place of the folder are all
// reported as unavailable. The link is refused even though the report behind it is valid.
TEST_F(CrashReportScanTest, AFolderThatCannotBeScannedIsUnavailable) {
    EXPECT_EQ(scanCrashReports(temporary_.path() / "missing", kCrashBundle, kCrashNow), CrashScanResult{});
    place("Tavrin-2026-03-12-080000.ips", crashReportFor(1).text(), kCrashNow - 1h);
    const auto link = temporary_.path() / "linked";
    ASSERT_EQ(::symlink(folder_.c_str(), link.c_str()), 0);
    const auto linked = scanCrashReports(link, kCrashBundle, kCrashNow);
    EXPECT_EQ(linked.status, CrashScanStatus::unavailable);
    EXPECT_TRUE(linked.crashes.empty());
    EXPECT_EQ(scanCrashReports(folder_ / "Tavrin-2026-03-12-080000.ips", kCrashBundle, kCrashNow).status,
              CrashScanStatus::unavailable);
    EXPECT_EQ(rawValue(CrashScanStatus::unavailable), "unavailable");
}

TEST_F(CrashReportScanTest, AReportBecomesASummaryOfItsIncidentTimeAndLabels) {
    EXPECT_EQ(scan().status, CrashScanStatus::noneFound);
    EXPECT_EQ(rawValue(CrashScanStatus::noneFound), "none_found");

    // The 250 ms offset shows that observedAt keeps the file's sub-second modification time. The
    // JSON form below carries whole seconds only, so it reads one hour before now at :00.
    place("Tavrin-2026-03-12-080000.ips", crashReportFor(1).text(), kCrashNow - 1h + 250ms);
    const auto result = scan();
    EXPECT_EQ(result.status, CrashScanStatus::found);
    ASSERT_EQ(result.crashes.size(), 1u);
    EXPECT_EQ(result.crashes[0], (DiagnosticCrashSummary{.incidentID = *platform::Uuid::parse(crashIncident(1)),
                                                         .observedAt = kCrashNow - 1h + 250ms,
                                                         .exception = "EXC_BAD_ACCESS",
                                                         .signal = "SIGSEGV",
                                                         .namespaceLabel = "SIGNAL"}));
    EXPECT_EQ(crashSummaryJson(result.crashes[0]).dump(),
              R"({"incidentID":"6F9619FF-8B86-4011-B42D-000000000001","observedAt":"2026-03-12T08:00:00Z",)"
              R"("exception":"EXC_BAD_ACCESS","signal":"SIGSEGV","namespace":"SIGNAL"})");
}

// The window is inclusive at both ends, from exactly 604800 s (seven days) before now up to now.
// One second older or one second in the future is excluded. Name prefixes and the ".ips" extension
// are matched case-sensitively. Hidden files, files in subfolders, links and folders are skipped,
// and so are files whose names do not start with an accepted prefix.
TEST_F(CrashReportScanTest, OnlyVisibleRecentReportFilesOfTheApplicationAreCandidates) {
    place("Tavrin-a.ips", crashReportFor(1).text(), kCrashNow - 604'800s);   // the window's first instant
    place("Orvane-b.ips", crashReportFor(2).text(), kCrashNow);              // and its last
    place("Tavrin-c.ips", crashReportFor(3).text(), kCrashNow + 1s);         // in the future
    place("Tavrin-d.ips", crashReportFor(4).text(), kCrashNow - 604'801s);   // too old
    place("tavrin-e.ips", crashReportFor(5).text(), kCrashNow - 1h);         // prefix in lower case
    place("Tavrin-f.IPS", crashReportFor(6).text(), kCrashNow - 1h);         // extension in upper case
    place(".Tavrin-g.ips", crashReportFor(7).text(), kCrashNow - 1h);        // hidden
    place("Retired/Tavrin-h.ips", crashReportFor(8).text(), kCrashNow - 1h); // in a subfolder
    place("Safari-i.ips", crashReportFor(9).text(), kCrashNow - 1h);
    place("target.txt", crashReportFor(10).text(), kCrashNow - 1h);
    ASSERT_EQ(::symlink("target.txt", (folder_ / "Tavrin-j.ips").c_str()), 0); // a link is no candidate
    std::filesystem::create_directories(folder_ / "Tavrin-k.ips");             // nor is a folder

    const auto result = scan();
    EXPECT_EQ(result.status, CrashScanStatus::found);
    ASSERT_EQ(result.crashes.size(), 2u);
    // The result is sorted by modification time, newest first, so the report stamped exactly now
    // comes before the one at the window's start.
    EXPECT_EQ(result.crashes[0].incidentID.upperString(), crashIncident(2)); // newest first
    EXPECT_EQ(result.crashes[1].incidentID.upperString(), crashIncident(1));
}

TEST_F(CrashReportScanTest, TheEntryAndSummaryCapsMakeTheScanPartial) {
    // The directory entry cap counts every entry, not just candidates. Exactly 512 unrelated
    // entries are still a complete scan, and a 513th makes it partial.
    for (int i = 0; i < 512; ++i) {
        place("unrelated-" + std::to_string(i) + ".log", "x", kCrashNow - 1h);
    }
    EXPECT_EQ(scan().status, CrashScanStatus::noneFound) << "exactly 512 entries are scanned completely";
    place("unrelated-512.log", "x", kCrashNow - 1h);
    EXPECT_EQ(scan().status, CrashScanStatus::partial);

    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    for (int i = 1; i <= 21; ++i) {
        // Report i is stamped 22 - i hours before now, so report 21 is the newest at 1 h and
        // report 1 the oldest at 21 h. With a cap of 20 summaries, reports 21 down to 2 are kept,
        // report 1 is dropped, and the scan is marked partial.
        place("Tavrin-" + std::to_string(i) + ".ips", crashReportFor(i).text(), kCrashNow - std::chrono::hours(22 - i));
    }
    const auto result = scan();
    EXPECT_EQ(result.status, CrashScanStatus::partial);
    ASSERT_EQ(result.crashes.size(), 20u);
    EXPECT_EQ(result.crashes.front().incidentID.upperString(), crashIncident(21));
    EXPECT_EQ(result.crashes.back().incidentID.upperString(), crashIncident(2));
}

TEST_F(CrashReportScanTest, ACandidateThatYieldsNoSummaryMakesTheScanPartial) {
    const auto withHeader = [](const char* key, nlohmann::json value) {
        auto report = crashReportFor(1);
        report.header[key] = std::move(value);
        return report.text();
    };
    const auto withBody = [](const char* key, nlohmann::json value) {
        auto report = crashReportFor(1);
        report.body[key] = std::move(value);
        return report.text();
    };
    // Each case breaks one rule in report 1. Examples are a bug type other than the string "309",
    // a different bundle in either part, a malformed or mismatched incident, a non-object header,
    // no line feed, or truncated body JSON. Report 2 stays valid, so the scan still returns it and
    // only its status drops to partial.
    const struct {
        const char* name;
        std::string contents;
    } cases[] = {
        {"bug type 288", withHeader("bug_type", "288")},
        {"bug type as a number", withHeader("bug_type", 309)},
        {"another application's header", withHeader("bundleID", "com.apple.Safari")},
        {"another application's body", withBody("bundleInfo", {{"CFBundleIdentifier", "com.apple.Safari"}})},
        {"no body bundle information", withBody("bundleInfo", "com.varnel.dictation")},
        {"malformed incident", withHeader("incident_id", "6F9619FF")},
        {"incidents that disagree", withBody("incident", crashIncident(2))},
        {"body incident that is no text", withBody("incident", 1)},
        {"header line that is an array", "[\"bug_type\",\"309\"]\n" + crashReportFor(1).body.dump()},
        {"no line feed", crashReportFor(1).header.dump()},
        {"malformed body", crashReportFor(1).header.dump() + "\n{\"bundleInfo\":"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is cleared before each case, so the previous case's report 1 cannot leak into
        // this one.
        std::filesystem::remove_all(folder_);
        place("Tavrin-1.ips", c.contents, kCrashNow - 1h);
        place("Tavrin-2.ips", crashReportFor(2).text(), kCrashNow - 2h);
        const auto result = scan();
        EXPECT_EQ(result.status, CrashScanStatus::partial);
        ASSERT_EQ(result.crashes.size(), 1u);
        EXPECT_EQ(result.crashes[0].incidentID.upperString(), crashIncident(2));
    }
}

// An unrecognised exception type and a lower-case namespace both become "unknown", because labels
// must match their vocabulary exactly. A known signal such as SIGKILL is kept. A lower-case body
// incident still matches the upper-case header incident.
TEST_F(CrashReportScanTest, LabelsComeFromTheirVocabulariesAndIncidentsAreMatchedInEitherCase) {
    auto lower = crashReportFor(1);
    lower.body["incident"] = "6f9619ff-8b86-4011-b42d-000000000001";
    lower.body["exception"] = {{"type", "EXC_SOMETHING_NEW"}, {"signal", "SIGKILL"}};
    lower.body["termination"] = {{"namespace", "signal"}};
    auto bare = crashReportFor(2);
    bare.body.erase("incident");
    bare.body.erase("exception");
    // With no body incident and no exception, and with termination given as a string instead of an
    // object, the report is still accepted. Every label falls back to "unknown".
    bare.body["termination"] = "CODESIGNING";
    // An empty byte span gives no summary.
    EXPECT_FALSE(parseCrashReport({}, kCrashBundle, kCrashNow)) << "no bytes, no report";

    const std::string lowerText = lower.text();
    const auto lowerSummary = parseCrashReport(
        std::span(reinterpret_cast<const std::uint8_t*>(lowerText.data()), lowerText.size()), kCrashBundle, kCrashNow);
    ASSERT_TRUE(lowerSummary);
    EXPECT_EQ(lowerSummary->exception, "unknown");
    EXPECT_EQ(lowerSummary->signal, "SIGKILL");
    EXPECT_EQ(lowerSummary->namespaceLabel, "unknown") << "labels are case-sensitive";

    const std::string bareText = bare.text();
    const auto bareSummary = parseCrashReport(
        std::span(reinterpret_cast<const std::uint8_t*>(bareText.data()), bareText.size()), kCrashBundle, kCrashNow);
    ASSERT_TRUE(bareSummary);
    EXPECT_EQ(bareSummary->exception, "unknown");
    EXPECT_EQ(bareSummary->signal, "unknown");
    EXPECT_EQ(bareSummary->namespaceLabel, "unknown");
    // parseCrashReport has no file time to use, so observedAt is the instant passed in.
    EXPECT_EQ(bareSummary->observedAt, kCrashNow);
}

// Both files carry incident 1, and only the summary from the more recently modified file is kept.
// That file's exception and time win over the older report's EXC_CRASH.
TEST_F(CrashReportScanTest, TwoReportsOfOneIncidentGiveOneSummaryFromTheNewerFile) {
    auto older = crashReportFor(1);
    older.body["exception"] = {{"type", "EXC_CRASH"}, {"signal", "SIGABRT"}};
    place("Tavrin-older.ips", older.text(), kCrashNow - 3h);
    place("Tavrin-newer.ips", crashReportFor(1).text(), kCrashNow - 1h);
    const auto result = scan();
    EXPECT_EQ(result.status, CrashScanStatus::found);
    ASSERT_EQ(result.crashes.size(), 1u);
    EXPECT_EQ(result.crashes[0].exception, "EXC_BAD_ACCESS");
    EXPECT_EQ(result.crashes[0].observedAt, kCrashNow - 1h);
}

TEST_F(CrashReportScanTest, AReportOfExactlyTwoMebibytesIsReadAndOneByteMoreIsNot) {
    // Spaces are inserted just before the body's final closing brace, which keeps the JSON valid
    // while growing the text to exactly the requested byte count.
    const auto padded = [](std::size_t size) {
        std::string text = crashReportFor(1).text();
        text.insert(text.size() - 1, size - text.size(), ' '); // white space before the body's closing brace
        return text;
    };
    // The size limit is inclusive at 2097152 bytes. One byte more makes the file unreadable, which
    // counts as a failed candidate and makes the scan partial with no summaries.
    place("Tavrin-1.ips", padded(2'097'152), kCrashNow - 1h);
    EXPECT_EQ(scan().status, CrashScanStatus::found);
    place("Tavrin-1.ips", padded(2'097'153), kCrashNow - 1h);
    const auto result = scan();
    EXPECT_EQ(result.status, CrashScanStatus::partial);
    EXPECT_TRUE(result.crashes.empty());
}

// Decoding needs all five keys with string values and ignores extra keys such as "x". Removing any
// one key, or setting it to a number, fails the decode. Encoding the decoded summary gives back
// the same observedAt text.
TEST(DiagnosticCrashSummary, DecodingRequiresAllFiveKeysWithTheirTypes) {
    const auto full = nlohmann::json::parse(R"({"incidentID":"6F9619FF-8B86-4011-B42D-000000000001",
        "observedAt":"2026-03-12T08:00:00Z","exception":"EXC_CRASH","signal":"SIGABRT","namespace":"DYLD","x":1})");
    const auto summary = crashSummaryFromJson(full);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->namespaceLabel, "DYLD");
    EXPECT_EQ(crashSummaryJson(*summary)["observedAt"], "2026-03-12T08:00:00Z");
    for (const char* key : {"incidentID", "observedAt", "exception", "signal", "namespace"}) {
        auto missing = full;
        missing.erase(key);
        EXPECT_FALSE(crashSummaryFromJson(missing)) << key;
        auto mistyped = full;
        mistyped[key] = 7;
        EXPECT_FALSE(crashSummaryFromJson(mistyped)) << key;
    }
}

} // namespace
} // namespace orvane
