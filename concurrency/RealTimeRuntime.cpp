/*
 * Builds the real-time runtime: the main executor is the caller's or its own loop, every queue
 * shares one timer thread, and the worker pool is made under a mutex by the first serial queue.
 * Teardown follows a fixed order.
 */
#include "concurrency/RealTimeRuntime.h"

#include "concurrency/PooledSerialQueue.h"
#include "concurrency/RealMainLoop.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/TimerThread.h"
#include "concurrency/WorkerPool.h"

namespace orvane::concurrency {

RealTimeRuntime::RealTimeRuntime() : RealTimeRuntime(RealTimeRuntimeOptions{}) {}

// `clocks_` is declared before `main_`, so it exists when the runtime's own loop takes it. A
// `workerThreads` of 0 picks the pool's default count.
RealTimeRuntime::RealTimeRuntime(RealTimeRuntimeOptions options)
    : main_(options.main ? std::move(options.main) : std::make_unique<RealMainLoop>(clocks_)),
      workerThreads_(options.workerThreads > 0 ? options.workerThreads : WorkerPool::defaultThreadCount()),
      timers_(std::make_shared<TimerThread>()), scope_(std::make_unique<ServiceScope>(*this)) {}

RealTimeRuntime::~RealTimeRuntime() {
    // The scope goes first, cancelling its tasks while the timers and pool still run.
    scope_.reset();
    timers_->shutdown();
    std::shared_ptr<WorkerPool> pool;
    {
        std::lock_guard lock(poolMutex_);
        // Copied under the lock, shut down outside it.
        pool = pool_;
    }
    if (pool)
        pool->shutdown();
}

MainExecutor& RealTimeRuntime::main() {
    return *main_;
}

std::shared_ptr<SerialQueue> RealTimeRuntime::makeSerialQueue(std::string label) {
    std::shared_ptr<WorkerPool> pool;
    {
        std::lock_guard lock(poolMutex_);
        if (!pool_)
            pool_ = std::make_shared<WorkerPool>(workerThreads_);
        pool = pool_;
    }
    return std::make_shared<PooledSerialQueue>(std::move(pool), timers_, std::move(label));
}

} // namespace orvane::concurrency
