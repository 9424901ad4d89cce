/*
 * Tests the tracefiles naming helpers: the fixed names of the active file, its backup, the archive
 * folder and the overview file; firstFreeArchiveFileName, which builds an archive name from a
 * timestamp text and a predicate that reports taken names; and archiveFileNameIsOlder, the order
 * used to sort archives oldest first.
 */
#include "orvane/diagnostics/trace/TraceFileLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace orvane {
namespace {

TEST(TraceFileLayout, NamesTheTraceFiles) {
    EXPECT_EQ(tracefiles::kActiveTraceFileName, "phase4-structural-trace-v2.jsonl");
    // The backup name is the active name with ".1" appended.
    EXPECT_EQ(tracefiles::backupFileName(), "phase4-structural-trace-v2.jsonl.1");
    EXPECT_EQ(tracefiles::kArchiveDirectoryName, "archive");
    EXPECT_EQ(tracefiles::kOverviewFileName, "phase4-structural-overview-v2.json");
}

TEST(TraceFileLayout, RotationsWithinOneSecondTakeNumberedNames) {
    std::set<std::string> taken;
    // The predicate stands in for the file system, so name selection can be tested alone.
    const auto isTaken = [&](const std::string& name) { return taken.contains(name); };
    std::vector<std::string> names;
    // Each name is marked taken before the next call, so one stamp yields the plain name, then -1,
    // then -2.
    for (int i = 0; i < 3; ++i) {
        names.push_back(tracefiles::firstFreeArchiveFileName("20260305-110327", isTaken));
        taken.insert(names.back());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"active-20260305-110327.jsonl", "active-20260305-110327-1.jsonl",
                                               "active-20260305-110327-2.jsonl"}));
}

TEST(TraceFileLayout, ArchivesSortInTheOrderTheyWereWritten) {
    std::vector<std::string> names = {
        "active-20260305-110327-10.jsonl", "notes.txt",
        "active-20260305-110327-2.jsonl",  "active-20260306-000000.jsonl",
        "active-20260305-110327.jsonl",    "active-20260305-110327-1.jsonl",
        "active-20260101-235959.jsonl",
    };
    // Names with the same stamp sort by their numeric suffix (plain, then 1, 2, 10), and the name
    // that is not an archive sorts last.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return tracefiles::archiveFileNameIsOlder(a, b); });
    EXPECT_EQ(names, (std::vector<std::string>{"active-20260101-235959.jsonl", "active-20260305-110327.jsonl",
                                               "active-20260305-110327-1.jsonl", "active-20260305-110327-2.jsonl",
                                               "active-20260305-110327-10.jsonl", "active-20260306-000000.jsonl",
                                               "notes.txt"}));
}

} // namespace
} // namespace orvane
