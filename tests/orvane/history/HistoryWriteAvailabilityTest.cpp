/*
 * Checks equality of HistoryWriteAvailability values: the default equals writable, two values are
 * equal only when they hold the same case with the same numbers, and caseName reports the case's
 * name.
 */
#include "orvane/history/HistoryWriteAvailability.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(HistoryWriteAvailability, ValuesAreEqualOnlyInTheSameCaseWithTheSameValues) {
    EXPECT_EQ(HistoryWriteAvailability(), HistoryWriteAvailability::writable());
    EXPECT_EQ(HistoryWriteAvailability::pausedLowDisk(10, 20), HistoryWriteAvailability::pausedLowDisk(10, 20));
    EXPECT_NE(HistoryWriteAvailability::pausedLowDisk(10, 20), HistoryWriteAvailability::pausedLowDisk(10, 21));
    // The same number in two different cases still compares unequal.
    EXPECT_NE(HistoryWriteAvailability::pausedCapacityUnavailable(20),
              HistoryWriteAvailability(HistoryWriteAvailability::PausedArchiveBudget{20}));
    EXPECT_NE(HistoryWriteAvailability(HistoryWriteAvailability::PausedMemoryBudget{}),
              HistoryWriteAvailability(HistoryWriteAvailability::PausedArchiveAccounting{}));
    EXPECT_EQ(HistoryWriteAvailability(HistoryWriteAvailability::PausedInventoryLimit{128}).caseName(),
              "pausedInventoryLimit");
}

} // namespace
} // namespace orvane
