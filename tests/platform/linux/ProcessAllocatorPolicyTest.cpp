// The process's allocator policy, measured in a real process of the C library's allocator (the probe program): the
// arenas it allows, and the memory that worker threads freed, which stays resident until it is handed back.
#include "platform/linux/ProcessAllocatorPolicy.h"

#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace {

using orvane::platform::linux_host::kProcessMallocArenaLimit;

// The probe's "name value" lines.
std::map<std::string, long> probeFigures(const std::string& mode) {
    orvane::testsupport::TemporaryDirectory scratch;
    auto output =
        orvane::testsupport::runProgram(orvane::testsupport::kWorkerHeapProbeExecutable, {mode}, {}, scratch.path());
    EXPECT_TRUE(output.has_value()) << output.error();
    std::map<std::string, long> figures;
    if (!output)
        return figures;
    std::istringstream lines(*output);
    std::string name;
    long value = 0;
    while (lines >> name >> value)
        figures[name] = value;
    return figures;
}

TEST(ProcessAllocatorPolicy, BoundsTheArenasThatWorkerThreadsAllocateFrom) {
    const auto withPolicy = probeFigures("with-policy");
    const auto defaults = probeFigures("defaults");
    ASSERT_TRUE(withPolicy.contains("arenas") && defaults.contains("arenas"));
    EXPECT_LE(withPolicy.at("arenas"), kProcessMallocArenaLimit);
    // The control: without the policy every worker that allocates gets an arena of its own.
    EXPECT_GT(defaults.at("arenas"), kProcessMallocArenaLimit);
}

TEST(ProcessAllocatorPolicy, HandsBackWhatWorkerThreadsFreed) {
    for (const std::string mode : {"with-policy", "defaults"}) {
        SCOPED_TRACE(mode);
        const auto figures = probeFigures(mode);
        ASSERT_TRUE(figures.contains("worker_set_kb") && figures.contains("workers") &&
                    figures.contains("resident_kb") && figures.contains("returned_resident_kb"));
        const long workerSet = figures.at("worker_set_kb");
        // Freed, the workers' memory is still resident: at least one working set, in every arena they used.
        EXPECT_GE(figures.at("resident_kb"), workerSet);
        // Handed back, less than one working set is left of all of them.
        EXPECT_LT(figures.at("returned_resident_kb"), workerSet);
    }
    // Without the policy the arenas keep the most: about every worker's working set until it is handed back.
    const auto defaults = probeFigures("defaults");
    ASSERT_TRUE(defaults.contains("resident_kb"));
    EXPECT_GE(defaults.at("resident_kb"), defaults.at("workers") * defaults.at("worker_set_kb") / 2);
}

} // namespace
