#include "orvane/transcription/CloudDictationSubmitBudget.h"

#include "concurrency/TaskGroup.h"
#include "tests/orvane/transcription/WireTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::wiretest;
using Budget = CloudDictationWire::SubmitBudget;

namespace {

concurrency::Task<int> reserve(std::shared_ptr<Budget> budget) {
    co_return co_await budget->reserve();
}

concurrency::Task<int> count(std::shared_ptr<Budget> budget) {
    co_return co_await budget->count();
}

std::optional<CloudDictationWire::Failure::Case> failureOf(const concurrency::TaskHandle<int>& handle) {
    auto failure = errorAs<CloudDictationWire::Failure>(handle.error());
    return failure ? std::optional(failure->errorCase()) : std::nullopt;
}

TEST(CloudDictationSubmitBudget, TwoPlacesAreNumberedAndTheThirdIsRefused) {
    concurrency::VirtualTime time;
    auto budget = std::make_shared<Budget>(time.makeSerialQueue("budget"));
    EXPECT_EQ(runToIdle(time, reserve(budget)).get(), 1);
    EXPECT_EQ(runToIdle(time, reserve(budget)).get(), 2);
    const auto third = runToIdle(time, reserve(budget));
    EXPECT_EQ(failureOf(third), CloudDictationWire::Failure::Case::finished);
    EXPECT_EQ(runToIdle(time, count(budget)).get(), 2);
}

TEST(CloudDictationSubmitBudget, ACancelledTaskIsRefusedAndTakesNoPlace) {
    concurrency::VirtualTime time;
    auto budget = std::make_shared<Budget>(time.makeSerialQueue("budget"));
    auto cancelled = concurrency::spawn(time.main(), reserve(budget));
    cancelled.cancel();
    time.runUntilIdle();
    EXPECT_EQ(failureOf(cancelled), CloudDictationWire::Failure::Case::finished);
    EXPECT_EQ(runToIdle(time, count(budget)).get(), 0);
}

TEST(CloudDictationSubmitBudget, ConcurrentReservationsGetDistinctNumbers) {
    concurrency::VirtualTime time;
    auto budget = std::make_shared<Budget>(time.makeSerialQueue("budget"));
    auto reserveThree = [](std::shared_ptr<Budget> budget) -> concurrency::Task<std::vector<int>> {
        concurrency::TaskGroup<int> group;
        for (int i = 0; i < 3; ++i) {
            group.add(reserve(budget));
        }
        std::vector<int> numbers;
        while (auto outcome = co_await group.nextOutcome()) {
            numbers.push_back(outcome->error ? 0 : *outcome->value);
        }
        std::sort(numbers.begin(), numbers.end());
        co_return numbers;
    };
    EXPECT_EQ(runToIdle(time, reserveThree(budget)).get(), (std::vector<int>{0, 1, 2}));
}

} // namespace
