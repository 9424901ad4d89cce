#include "concurrency/WorkerPool.h"
#include "concurrency/Sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

using namespace orvane::concurrency;
using namespace std::chrono_literals;

// The pool's threads, on real threads on purpose (these also run under ThreadSanitizer). Each case holds its work at a
// gate while it counts the threads, so the count does not depend on how fast the workers run.

namespace {

struct StartCase {
    const char* name;
    std::size_t maximum;
    int queues;
    int itemsPerQueue;
    std::size_t expectedThreads;
};

class WorkerPoolStarts : public testing::TestWithParam<StartCase> {};

} // namespace

// A thread starts only for work that finds no worker free, and never beyond the maximum: a queue with a long run of
// work keeps to the one thread it has, and work beyond the maximum waits for a worker instead.
TEST_P(WorkerPoolStarts, AThreadOnlyForWorkThatFindsNoWorkerFreeUpToTheMaximum) {
    const auto& c = GetParam();
    auto pool = std::make_shared<WorkerPool>(c.maximum);
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    std::atomic<int> ran{0};
    std::promise<void> allRan;
    const int total = c.queues * c.itemsPerQueue;
    std::vector<std::shared_ptr<Sequence>> sequences;
    std::vector<std::vector<int>> seen(static_cast<std::size_t>(c.queues)); // each touched only by its sequence
    for (int q = 0; q < c.queues; ++q) {
        auto sequence = std::make_shared<Sequence>(pool);
        for (int i = 0; i < c.itemsPerQueue; ++i) {
            sequence->post([&, q, i] {
                if (i == 0)
                    gate.wait();
                seen[static_cast<std::size_t>(q)].push_back(i);
                if (++ran == total)
                    allRan.set_value();
            });
        }
        sequences.push_back(std::move(sequence));
    }
    EXPECT_EQ(pool->startedThreadCount(), c.expectedThreads) << "while the work waits at the gate";
    open.set_value();
    if (total > 0) {
        ASSERT_EQ(allRan.get_future().wait_for(30s), std::future_status::ready);
    }
    EXPECT_EQ(pool->startedThreadCount(), c.expectedThreads) << "after the work ran";
    for (const auto& perQueue : seen) {
        ASSERT_EQ(perQueue.size(), static_cast<std::size_t>(c.itemsPerQueue));
        EXPECT_TRUE(std::is_sorted(perQueue.begin(), perQueue.end()));
    }
    pool->shutdown();
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerPoolStarts,
                         testing::Values(StartCase{"NoWork", 4, 0, 0, 0}, StartCase{"OneQueueManyItems", 4, 1, 200, 1},
                                         StartCase{"FewerQueuesThanTheMaximum", 4, 3, 1, 3},
                                         StartCase{"MoreQueuesThanTheMaximum", 2, 5, 1, 2}),
                         [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(WorkerPool, ShutdownJoinsTheStartedWorkersAndStartsNoneAfter) {
    auto pool = std::make_shared<WorkerPool>(4);
    auto sequence = std::make_shared<Sequence>(pool);
    std::promise<void> ran;
    sequence->post([&] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(30s), std::future_status::ready);
    pool->shutdown();
    std::atomic<bool> ranAfter{false};
    auto later = std::make_shared<Sequence>(pool);
    later->post([&] { ranAfter = true; });
    EXPECT_EQ(pool->startedThreadCount(), 1u);
    EXPECT_FALSE(ranAfter.load());
}
