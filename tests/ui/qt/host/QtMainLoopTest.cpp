/*
 * Tests the Qt-backed main loop: it runs the shared MainExecutorContract suite against it, then
 * checks behaviour particular to Qt. Work posted to the loop keeps running, in post order, inside
 * a nested QEventLoop. It stays queued while someone else spins Qt's events outside run(). Every
 * return to main from a RealTimeRuntime lands on the Qt loop. All tests share the one application
 * object registered for the binary.
 */
#include "ui/qt/host/QtMainLoop.h"
#include "concurrency/RealTimeRuntime.h"
#include "concurrency/Sleep.h"
#include "concurrency/Spawn.h"
#include "tests/concurrency/MainExecutorContract.h"
#include "tests/ui/qt/host/QtTestApplication.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace orvane::concurrency::contract {
namespace {

// Registered once for the whole binary: every test of the folder runs inside one Qt application.
[[maybe_unused]] ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(std::make_unique<ui::testing::QtTestApplicationEnvironment>().release());

// The world the typed contract suite builds per test; main() hands out the loop as the
// MainExecutor under test.
struct QtMainLoopWorld {
    ui::QtMainLoop loop;
    MainExecutor& main() { return loop; }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(QtMainLoop, MainExecutorContract, QtMainLoopWorld);

namespace {

using namespace std::chrono_literals;

TEST(QtMainLoop, WorkKeepsRunningInOrderInsideANestedEventLoopSuchAsAModalDialogs) {
    ui::QtMainLoop loop;
    std::vector<std::string> order;
    // This task opens a modal loop and posts from inside it, so the recorded order shows which
    // queued work ran inside the modal loop and which ran after it closed.
    loop.post([&] {
        order.push_back("opens modal");
        QEventLoop modal;
        loop.post([&] {
            order.push_back("inside modal");
            modal.exit();
        });
        // Blocks this task until the inner task calls exit(); "queued earlier" and then "inside
        // modal" run meanwhile.
        modal.exec();
        order.push_back("modal closed");
        loop.post([&] {
            order.push_back("after");
            // Stopping from the last task lets run() return only after every entry has been
            // recorded.
            loop.stop();
        });
    });
    // Queued before the modal opened: it runs inside the modal loop, ahead of the work posted there.
    loop.post([&] { order.push_back("queued earlier"); });
    loop.run();
    EXPECT_EQ(order,
              (std::vector<std::string>{"opens modal", "queued earlier", "inside modal", "modal closed", "after"}));
}

TEST(QtMainLoop, WorkWaitsWhileQtSpinsOutsideRunAndRunsFirstAtTheNextRun) {
    ui::QtMainLoop loop;
    std::vector<std::string> order;
    loop.post([&] { order.push_back("posted before run"); });
    // Someone else turns Qt's event loop (a test helper, a library): the executor's work does not run there.
    QCoreApplication::processEvents();
    EXPECT_TRUE(order.empty());
    loop.post([&] {
        order.push_back("posted later");
        loop.stop();
    });
    // The item queued before the processEvents call runs first, ahead of the later one.
    loop.run();
    EXPECT_EQ(order, (std::vector<std::string>{"posted before run", "posted later"}));
}

TEST(QtMainLoop, CarriesEveryReturnToMainOfTheRuntime) {
    // The runtime takes ownership of the loop; the raw pointer is kept only to ask isCurrent() and
    // stays valid while the runtime lives.
    auto owned = std::make_unique<ui::QtMainLoop>();
    ui::QtMainLoop* qtLoop = owned.get();
    RealTimeRuntimeOptions options;
    options.main = std::move(owned);
    RealTimeRuntime runtime(std::move(options));
    auto queue = runtime.makeSerialQueue("worker");
    std::vector<std::string> where;
    // Each hop records where the coroutine resumed: on the serial queue, then back on main, and
    // again on main after the sleep's wake.
    auto trip = [&]() -> Task<void> {
        co_await hopTo(*queue);
        where.push_back(queue->isCurrent() ? "queue" : "elsewhere");
        co_await hopTo(runtime.main());
        where.push_back(qtLoop->isCurrent() ? "main" : "elsewhere");
        co_await sleepFor(1ms);
        where.push_back(qtLoop->isCurrent() ? "main" : "elsewhere");
        runtime.main().stop();
    };
    // run() drives the spawned task until trip itself calls stop(), so isDone() holds once it
    // returns.
    auto handle = spawn(runtime.main(), trip());
    runtime.main().run();
    EXPECT_TRUE(handle.isDone());
    EXPECT_EQ(where, (std::vector<std::string>{"queue", "main", "main"}));
}

} // namespace
} // namespace orvane::concurrency::contract
