/*
 * Instantiates the shared main-executor contract suite for RealMainLoop, built on real clocks.
 */
#include "tests/concurrency/MainExecutorContract.h"
#include "concurrency/RealClocks.h"
#include "concurrency/RealMainLoop.h"

namespace orvane::concurrency::contract {
namespace {

struct RealMainLoopWorld {
    // This is declared before loop, so it is built first and outlives the loop that takes it.
    RealClocks clocks;
    RealMainLoop loop{clocks};
    MainExecutor& main() { return loop; }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(RealMainLoop, MainExecutorContract, RealMainLoopWorld);

} // namespace orvane::concurrency::contract
