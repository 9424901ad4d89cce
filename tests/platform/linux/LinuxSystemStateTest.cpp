/*
 * Tests LinuxSystemState's parsers on fixed text and its live readings against the real /proc,
 * then again with procRoot and sysRoot pointed at a temporary directory. pressureLevel turns
 * pressure-stall text into a MemoryPressure level or nullopt, and footprintFromStatus adds RssAnon
 * and VmSwap from a status text. observeMemoryPressure takes a serial queue from VirtualTime and
 * gives a token only when the pressure file exists and parses. Resetting that token disconnects
 * it. Available capacity is asked of a real directory and of a missing one.
 */
#include "platform/linux/LinuxSystemState.h"

#include "concurrency/VirtualTime.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane::platform::linux_host {
namespace {

using orvane::testsupport::TemporaryDirectory;
using namespace std::chrono_literals;

TEST(LinuxSystemState, PressureTextMapsToLevels) {
    struct Case {
        const char* text;
        std::optional<MemoryPressure> level;
    };
    // Levels rise with the avg10 figures: zeros are normal, 12.50 is warning and 40.00 is
    // critical, while a lone "some" line at 9.99 is still normal. Text without such lines, or
    // empty text, gives nullopt.
    const Case cases[] = {
        {"some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n",
         MemoryPressure::normal},
        {"some avg10=12.50 avg60=1.00 avg300=0.00 total=5\nfull avg10=1.00 avg60=0.00 avg300=0.00 total=1\n",
         MemoryPressure::warning},
        {"some avg10=40.00 avg60=1.00 avg300=0.00 total=5\nfull avg10=5.00 avg60=0.00 avg300=0.00 total=1\n",
         MemoryPressure::critical},
        {"some avg10=9.99 avg60=0 avg300=0 total=0\n", MemoryPressure::normal},
        {"garbage", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LinuxSystemState::pressureLevel(c.text, {}), c.level) << c.text;
}

TEST(LinuxSystemState, FootprintIsAnonymousResidentPlusSwap) {
    // 1000 kB resident plus 24 kB swap is 1024 kB, which is 1024 × 1024 bytes.
    EXPECT_EQ(LinuxSystemState::footprintFromStatus("Name:\tx\nRssAnon:\t  1000 kB\nVmSwap:\t    24 kB\n"),
              1024u * 1024u);
    // Without a VmSwap line the result is nullopt, not just the resident part.
    EXPECT_EQ(LinuxSystemState::footprintFromStatus("RssAnon:\t1000 kB\n"), std::nullopt);
    LinuxSystemState real;
    auto footprint = real.physicalFootprint();
    ASSERT_TRUE(footprint);
    EXPECT_GT(*footprint, 0u);
    EXPECT_GT(real.physicalMemory(), 0u);
    auto vm = real.taskVmInfo();
    ASSERT_TRUE(vm);
    EXPECT_EQ(vm->wordCount, 32u);
    EXPECT_GT(vm->regionCount, 0);
    EXPECT_TRUE(real.mallocStatistics().sizeInUse);
}

TEST(LinuxSystemState, MissingProcFilesReadAsUnknown) {
    TemporaryDirectory dir;
    // Both roots point at an empty directory, so every file read under them is missing.
    LinuxSystemState state({.procRoot = dir.path(), .sysRoot = dir.path()});
    EXPECT_EQ(state.physicalFootprint(), std::nullopt);
    EXPECT_EQ(state.taskVmInfo(), std::nullopt);
    concurrency::VirtualTime time;
    auto queue = time.makeSerialQueue("memory");
    // Without a pressure file, observing gives an empty token instead of starting a watch.
    EXPECT_FALSE(state.observeMemoryPressure(*queue, [](MemoryPressure) {}));
    // Without power information, low-power mode reads as off.
    EXPECT_FALSE(state.isLowPowerModeEnabled());
}

TEST(LinuxSystemState, PressureTriggersRegisterOnTheRealPressureFile) {
    // Skipped rather than failed on kernels that lack pressure files.
    if (!std::filesystem::exists("/proc/pressure/memory"))
        GTEST_SKIP() << "this kernel offers no pressure-stall information";
    LinuxSystemState state;
    concurrency::VirtualTime time;
    auto queue = time.makeSerialQueue("memory");
    auto token = state.observeMemoryPressure(*queue, [](MemoryPressure) {});
    ASSERT_TRUE(token) << "the kernel refused the warning or the critical trigger";
    token->reset(); // ends the watch thread at once, whatever it was waiting for
    EXPECT_FALSE(token->isConnected());
}

TEST(LinuxSystemState, AFileThatIsNotPressureStallInformationGivesNoSource) {
    TemporaryDirectory dir;
    std::filesystem::create_directories(dir.path() / "pressure");
    // The file exists, but its content does not parse as pressure information.
    std::ofstream(dir.path() / "pressure" / "memory") << "not pressure information\n";
    LinuxSystemState state({.procRoot = dir.path()});
    concurrency::VirtualTime time;
    auto queue = time.makeSerialQueue("memory");
    EXPECT_FALSE(state.observeMemoryPressure(*queue, [](MemoryPressure) {}));
}

TEST(LinuxSystemState, CapacityOfARealVolumeIsPositiveAndOfAMissingPathUnknown) {
    TemporaryDirectory dir;
    LinuxSystemState state;
    // value_or(0) turns an unknown capacity into a failure of the greater-than-zero check.
    EXPECT_GT(state.availableCapacityForImportantUsage(dir.path()).value_or(0), 0);
    EXPECT_EQ(state.availableCapacityForImportantUsage(dir.path() / "missing"), std::nullopt);
}

} // namespace
} // namespace orvane::platform::linux_host
