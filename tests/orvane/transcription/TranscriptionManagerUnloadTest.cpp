#include "orvane/transcription/TranscriptionManager.h"

#include "tests/orvane/transcription/ManagerTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::managertest;
using namespace std::chrono_literals;

namespace {

class TranscriptionManagerUnloadTest : public ManagerRig {};

// The application quits while the manager is still preparing: the unload must not return before the preparation has
// unwound, or the keep-alive it started is left running after everything else stopped.
TEST_F(TranscriptionManagerUnloadTest, AnUnloadDuringAPreparationEndsOnlyOnceThePreparationHasUnwound) {
    build();
    bool preparationUnwoundFirst = false;
    std::optional<concurrency::TaskHandle<void>> unloading;
    // The unload is asked for while the preparation builds its endpoint selector, and runs as soon as the
    // preparation next waits.
    onSelectorQueue = [&] {
        if (unloading)
            return;
        unloading = start([](TranscriptionManager& manager, platform::sim::SimLog& log,
                             bool& unwoundFirst) -> concurrency::Task<void> {
            co_await manager.unload();
            // The preparation stopped its selector and its client's keep-alive as it gave up.
            unwoundFirst = log.contains("transcription_resolution_abandoned");
        }(*manager, log, preparationUnwoundFirst));
    };
    auto preload = start(manager->preload());
    time.runUntilIdle();
    ASSERT_TRUE(unloading);
    settle(*unloading);
    ASSERT_TRUE(unloading->isDone());
    EXPECT_TRUE(preparationUnwoundFirst);
    EXPECT_TRUE(preload.isDone());
    EXPECT_FALSE(manager->client());
    EXPECT_EQ(manager->state()->kind, TranscriptionManager::StateKind::notLoaded);

    // Nothing of the abandoned preparation pings the backend afterwards.
    const auto before = network.requestCount();
    time.advance(5min);
    EXPECT_EQ(network.requestCount(), before);
}

} // namespace
