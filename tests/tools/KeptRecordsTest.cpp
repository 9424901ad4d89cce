/*
 * Checks KeptRecords, which numbers each added record from zero and holds either all of them or
 * only the newest up to a capacity. all() and iteration give the held records oldest first,
 * total() counts every add ever made, kept() counts what is held, and from(n) gives the held
 * records numbered n or later.
 */
#include "tests/support/KeptRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using orvane::testsupport::KeptRecords;

// Adds 0 … count-1, so each record's value equals its number and from(n) results read as numbers;
// returns all() once every add is done.
std::vector<int> numbersUpTo(int count, KeptRecords<int>& records) {
    for (int number = 0; number < count; ++number) {
        records.add(number);
    }
    return records.all();
}

TEST(KeptRecords, KeepsEveryRecordWithoutACapacity) {
    KeptRecords<int> records;
    EXPECT_EQ(numbersUpTo(5, records), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(records.total(), 5u);
    EXPECT_EQ(records.from(3), (std::vector<int>{3, 4}));
    EXPECT_TRUE(records.from(9).empty());
}

TEST(KeptRecords, ForgetsTheOldestBeyondItsCapacity) {
    // With capacity 3, adding 0…6 forgets 0 through 3: kept() is 3, while total() still counts all
    // 7 adds.
    KeptRecords<int> records(3);
    EXPECT_EQ(numbersUpTo(7, records), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(records.kept(), 3u);
    EXPECT_EQ(records.total(), 7u);
}

// Numbers keep counting the forgotten records: from(0) cannot reach the dropped 0–3 and yields
// 4–6, and from(7), equal to total(), yields nothing.
TEST(KeptRecords, ReadsFromANumberAcrossForgottenRecords) {
    struct Case {
        std::size_t first;
        std::vector<int> expected;
    };
    const std::vector<Case> cases{
        {0, {4, 5, 6}}, // some forgotten: the kept ones
        {4, {4, 5, 6}}, // the oldest kept
        {6, {6}},       // the latest
        {7, {}},        // nothing new yet
        {50, {}},       // beyond anything received
    };
    KeptRecords<int> records(3);
    numbersUpTo(7, records);
    for (const auto& c : cases) {
        EXPECT_EQ(records.from(c.first), c.expected) << "from " << c.first;
    }
}

TEST(KeptRecords, ZeroCapacityKeepsNothingButCounts) {
    // Capacity 0 is a real limit, unlike the default constructor: each add is forgotten at once
    // but still counted.
    KeptRecords<int> records(0);
    EXPECT_TRUE(numbersUpTo(4, records).empty());
    EXPECT_EQ(records.total(), 4u);
}

// A long-running server's requests with their bodies: the memory held stays that of the capacity, whatever arrives.
TEST(KeptRecords, HoldsOnlyItsCapacityOfALongRunsBodies) {
    constexpr std::size_t kCapacity = 16;
    constexpr std::size_t kReceived = 50'000;
    KeptRecords<std::string> records(kCapacity);
    std::size_t largestHeld = 0;
    // The held size is summed through iteration after every single add, so any momentary excess
    // over the capacity would raise largestHeld.
    for (std::size_t number = 0; number < kReceived; ++number) {
        records.add(std::string(1024, static_cast<char>('a' + number % 26)));
        std::size_t held = 0;
        for (const auto& body : records) {
            held += body.size();
        }
        largestHeld = std::max(largestHeld, held);
    }
    EXPECT_EQ(records.kept(), kCapacity);
    EXPECT_EQ(records.total(), kReceived);
    // 16 bodies of 1024 bytes, 16384 bytes, is the most ever held across all 50,000 adds.
    EXPECT_EQ(largestHeld, kCapacity * 1024);
    // The newest body is the 50,000th, number 49,999; 49,999 % 26 is 1, so it is made of 'b'.
    EXPECT_EQ(records.all().back(), std::string(1024, static_cast<char>('a' + (kReceived - 1) % 26)));
}

} // namespace
