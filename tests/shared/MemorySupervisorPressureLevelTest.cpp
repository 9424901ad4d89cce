/*
 * Checks that raw integers 0 to 3 map to the four pressure levels in order, and that every other
 * tried value maps to no level. It also checks that the levels compare in the order of their raw
 * values.
 */
#include "shared/MemorySupervisorPressureLevel.h"

#include <gtest/gtest.h>

using orvane::MemorySupervisorPressureLevel;
using orvane::memorySupervisorPressureLevelFromRaw;

TEST(MemorySupervisorPressureLevel, RawValuesZeroToThreeNameTheFourLevelsAndNothingElseDoes) {
    EXPECT_EQ(memorySupervisorPressureLevelFromRaw(0), MemorySupervisorPressureLevel::normal);
    EXPECT_EQ(memorySupervisorPressureLevelFromRaw(1), MemorySupervisorPressureLevel::warning);
    EXPECT_EQ(memorySupervisorPressureLevelFromRaw(2), MemorySupervisorPressureLevel::critical);
    EXPECT_EQ(memorySupervisorPressureLevelFromRaw(3), MemorySupervisorPressureLevel::hardLimit);
    // Values just outside both ends of the range and at the int64 extremes catch a conversion that
    // wraps or truncates before it checks the range.
    for (std::int64_t raw : {std::int64_t{-1}, std::int64_t{4}, std::int64_t{7}, INT64_MIN, INT64_MAX})
        EXPECT_EQ(memorySupervisorPressureLevelFromRaw(raw), std::nullopt) << raw;
}

TEST(MemorySupervisorPressureLevel, LevelsAreOrderedByTheirRawValue) {
    EXPECT_LT(MemorySupervisorPressureLevel::normal, MemorySupervisorPressureLevel::warning);
    EXPECT_LT(MemorySupervisorPressureLevel::warning, MemorySupervisorPressureLevel::critical);
    EXPECT_LT(MemorySupervisorPressureLevel::critical, MemorySupervisorPressureLevel::hardLimit);
    // A level compares equal to itself, so ordering by raw value gives a total order.
    EXPECT_GE(MemorySupervisorPressureLevel::hardLimit, MemorySupervisorPressureLevel::hardLimit);
}
