/*
 * Tests that the terminate function from makeTerminateForMemory records the lifecycle reason
 * before the application's should-terminate handler runs, ends the application, and logs a
 * fault-level controlled_exit line with reason memory_controller.
 */
#include "orvane/shell/memory/MemoryTermination.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimApplication.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimLog.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(MemoryTermination, LogsRecordsTheReasonAndTerminatesThroughTheNormalPath) {
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop(time);
    platform::sim::SimApplication application(desktop);
    platform::sim::SimLog log;
    std::vector<std::string> order;
    application.setShouldTerminateHandler([&] {
        order.push_back("should_terminate");
        // Answering terminateNow lets termination complete inside the call without a deferred
        // reply.
        return platform::TerminateReply::terminateNow;
    });
    auto terminate = makeTerminateForMemory(application, platform::Logger(log, "com.varnel.dictation", "app"),
                                            [&] { order.push_back("lifecycle_reason"); });
    terminate();
    // The reason must be recorded before the application is asked to terminate.
    EXPECT_EQ(order, (std::vector<std::string>{"lifecycle_reason", "should_terminate"}));
    EXPECT_TRUE(application.isTerminated());
    auto line = log.last("memory_safety controlled_exit");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->level, platform::LogLevel::fault);
    EXPECT_EQ(line->field("reason"), "memory_controller");
}

} // namespace
} // namespace orvane
