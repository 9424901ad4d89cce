#include "platform/linux/LinuxSystemState.h"

#include "concurrency/VirtualTime.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace orvane::platform::linux_host {
namespace {

using orvane::testsupport::TemporaryDirectory;
using namespace std::chrono_literals;

TEST(LinuxSystemState, PressureTextMapsToLevels) {
    struct Case {
        const char* text;
        std::optional<MemoryPressure> level;
    };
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
    EXPECT_EQ(LinuxSystemState::footprintFromStatus("Name:\tx\nRssAnon:\t  1000 kB\nVmSwap:\t    24 kB\n"),
              1024u * 1024u);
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
    LinuxSystemState state({.procRoot = dir.path(), .sysRoot = dir.path()});
    EXPECT_EQ(state.physicalFootprint(), std::nullopt);
    EXPECT_EQ(state.taskVmInfo(), std::nullopt);
    concurrency::VirtualTime time;
    auto queue = time.makeSerialQueue("memory");
    EXPECT_FALSE(state.observeMemoryPressure(*queue, [](MemoryPressure) {}));
    EXPECT_FALSE(state.isLowPowerModeEnabled());
}

TEST(LinuxSystemState, PressureChangesArriveOnTheQueueOncePerChange) {
    TemporaryDirectory dir;
    std::filesystem::create_directories(dir.path() / "pressure");
    auto file = dir.path() / "pressure" / "memory";
    auto writePressure = [&](double some, double full) {
        std::ofstream(file) << "some avg10=" << some << " avg60=0 avg300=0 total=0\nfull avg10=" << full
                            << " avg60=0 avg300=0 total=0\n";
    };
    writePressure(0, 0);
    LinuxSystemState state({.procRoot = dir.path(), .pressurePollInterval = 5ms});
    concurrency::VirtualTime time;
    auto queue = time.makeSerialQueue("memory");
    std::vector<MemoryPressure> levels;
    auto token = state.observeMemoryPressure(*queue, [&](MemoryPressure level) { levels.push_back(level); });
    ASSERT_TRUE(token);
    auto waitFor = [&](std::size_t count) {
        for (int i = 0; i < 200 && levels.size() < count; ++i) {
            std::this_thread::sleep_for(2ms);
            time.runUntilIdle();
        }
    };
    writePressure(50, 10);
    waitFor(1);
    writePressure(15, 0);
    waitFor(2);
    token->reset();
    time.runUntilIdle();
    EXPECT_EQ(levels, (std::vector<MemoryPressure>{MemoryPressure::critical, MemoryPressure::warning}));
}

TEST(LinuxSystemState, CapacityOfARealVolumeIsPositiveAndOfAMissingPathUnknown) {
    TemporaryDirectory dir;
    LinuxSystemState state;
    EXPECT_GT(state.availableCapacityForImportantUsage(dir.path()).value_or(0), 0);
    EXPECT_EQ(state.availableCapacityForImportantUsage(dir.path() / "missing"), std::nullopt);
}

} // namespace
} // namespace orvane::platform::linux_host
