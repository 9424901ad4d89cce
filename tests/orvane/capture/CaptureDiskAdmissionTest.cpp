/*
 * Pins down how free disk space becomes a capture admission. forAvailableCapacity sorts a byte
 * count into blocked, warning, available or unavailable. evaluateCaptureDiskAdmission asks a
 * system-state source for the capacity at the folder holding the private root and classifies that
 * reading. A simulated system lets tests set capacities per path, and the Linux one reads a real
 * temporary volume.
 */
#include "orvane/capture/CaptureDiskAdmission.h"

#include "platform/linux/LinuxSystemState.h"
#include "platform/sim/SimSystemState.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(CaptureDiskAdmission, FloorsDecideAtTheirExactBoundaries) {
    struct Case {
        std::optional<std::int64_t> available;
        CaptureDiskAdmission expected;
    };
    // Below 536,870,912 bytes is blocked, from there through 1,610,612,735 is a warning, and
    // 1,610,612,736 or more is available. A negative or unknown count is unavailable, while zero
    // is a real reading and blocks.
    const Case cases[] = {
        {536'870'911, CaptureDiskAdmission::blocked(536'870'911)},
        {536'870'912, CaptureDiskAdmission::warning(536'870'912)},
        {1'610'612'735, CaptureDiskAdmission::warning(1'610'612'735)},
        {1'610'612'736, CaptureDiskAdmission::available()},
        {0, CaptureDiskAdmission::blocked(0)},
        {-1, CaptureDiskAdmission::unavailable()},
        {std::nullopt, CaptureDiskAdmission::unavailable()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CaptureDiskAdmission::forAvailableCapacity(c.available), c.expected) << c.available.value_or(-99);
    // floorBytes is the floor of the kind, independent of the byte count passed in.
    EXPECT_EQ(CaptureDiskAdmission::blocked(1).floorBytes, 536'870'912);
    EXPECT_EQ(CaptureDiskAdmission::warning(1).floorBytes, 1'610'612'736);
}

TEST(CaptureDiskAdmission, TwoWarningsAreEqualOnlyWithEqualAvailableBytes) {
    EXPECT_EQ(CaptureDiskAdmission::warning(600'000'000), CaptureDiskAdmission::warning(600'000'000));
    EXPECT_NE(CaptureDiskAdmission::warning(600'000'000), CaptureDiskAdmission::warning(600'000'001));
    EXPECT_NE(CaptureDiskAdmission::warning(600'000'000), CaptureDiskAdmission::blocked(600'000'000));
}

TEST(CaptureDiskAdmission, AsksTheVolumeOfTheFolderAboveThePrivateRoot) {
    platform::sim::SimSystemState system;
    system.setAvailableCapacity("/home/u/.local/share", 700'000'000);
    system.setAvailableCapacity("/home/u/.local/share/Orvane", 5'000'000'000);
    // The root's own 5,000,000,000-byte reading is ignored and only its parent's 700,000,000 bytes
    // count, with or without a trailing slash.
    EXPECT_EQ(evaluateCaptureDiskAdmission(system, "/home/u/.local/share/Orvane"),
              CaptureDiskAdmission::warning(700'000'000));
    EXPECT_EQ(evaluateCaptureDiskAdmission(system, "/home/u/.local/share/Orvane/"),
              CaptureDiskAdmission::warning(700'000'000));
    system.setAvailableCapacity("/home/u/.local/share", std::nullopt);
    EXPECT_EQ(evaluateCaptureDiskAdmission(system, "/home/u/.local/share/Orvane"), CaptureDiskAdmission::unavailable());
}

TEST(CaptureDiskAdmission, ARealVolumeIsReadAndAMissingFolderIsUnavailable) {
    testsupport::TemporaryDirectory directory;
    platform::linux_host::LinuxSystemState system;
    // The private root folder is not created here. Its parent, the temporary directory, exists and
    // gives a reading, whereas a missing parent yields unavailable.
    const auto admission = evaluateCaptureDiskAdmission(system, directory.path() / "Orvane");
    EXPECT_NE(admission.kind, CaptureDiskAdmission::Kind::unavailable);
    EXPECT_EQ(evaluateCaptureDiskAdmission(system, directory.path() / "missing" / "Orvane"),
              CaptureDiskAdmission::unavailable());
}

} // namespace
} // namespace orvane
