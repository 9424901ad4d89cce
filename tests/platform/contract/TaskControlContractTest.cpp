/*
 * Checks the TaskControl contract against a simulated machine and real Linux child processes. Each
 * world offers a control for this process, its pid, a way to start a child that either ends on
 * SIGTERM or ignores it, and a wait until a task's process is gone. The tests cover the process's
 * own task and its footprint, SIGTERM versus terminate, and the processGone error that every
 * operation must report once the process has ended. A task is treated as gone when processId stops
 * returning a value.
 */
#include "platform/ipc/TaskControl.h"

#include "concurrency/VirtualTime.h"
#include "platform/linux/ipc/LinuxTaskControl.h"
#include "platform/linux/ipc/LinuxTaskPort.h"
#include "platform/sim/SimSupervisionWorld.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/BuildLocations.h"
#include "tests/support/TestExecutables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace orvane::platform {
namespace {

// This process (pid 4242) and the children it starts, on one simulated machine.
struct SimTaskWorld {
    static constexpr std::string_view kName = "Sim";
    concurrency::VirtualTime time;
    sim::SimSupervisionWorld world{time};
    // Each started child takes the next pid (5000, 5001, ...), so children never share one.
    std::int32_t nextChild = 5000;

    SimTaskWorld() { world.startProcess({.pid = 4242, .executable = "/Apps/Orvane/orvane"}); }
    TaskControl& control() { return world.taskControl(4242); }
    std::int32_t ownPid() const { return 4242; }
    // A child that ends on the termination signal, or one that ignores it.
    std::unique_ptr<TaskPort> startChild(bool ignoresTerminationSignal) {
        const auto pid = nextChild++;
        world.startProcess({.pid = pid, .executable = "/usr/bin/child"});
        world.changeProcess(pid, [&](sim::SimSupervisedProcess& process) {
            // A child that ignores the signal is one that does not exit on it.
            process.exitsOnTerminationSignal = !ignoresTerminationSignal;
        });
        // The child's port comes from the child's own control, just as a real process would hand
        // out its own task.
        return std::move(*world.taskControl(pid).ownTask());
    }
    // Waits until the child behind `task` has ended.
    bool waitUntilGone(const TaskPort& task) {
        return testsupport::runVirtualTimeUntil(time, [&] { return !task.processId().has_value(); });
    }
};

// This process and real children running the test sleeper.
struct LinuxTaskWorld {
    static constexpr std::string_view kName = "Linux";
    platform::linux_host::LinuxTaskControl tasks;
    std::vector<std::int32_t> children;

    // Every started child is ended, including ones a test already ended.
    ~LinuxTaskWorld() {
        for (auto pid : children)
            testsupport::endTestProcess(pid);
    }
    TaskControl& control() { return tasks; }
    std::int32_t ownPid() const { return static_cast<std::int32_t>(::getpid()); }
    std::unique_ptr<TaskPort> startChild(bool ignoresTerminationSignal) {
        const auto pid = testsupport::startTestProcess(
            testsupport::kSleeperExecutable,
            ignoresTerminationSignal ? std::vector<std::string>{"ignore-termination"} : std::vector<std::string>{});
        children.push_back(pid);
        // Waiting until the ignore is visible keeps the test's SIGTERM from arriving before the
        // child set it up, which would end a child meant to survive it.
        if (ignoresTerminationSignal && !waitUntilIgnoringTermination(pid))
            throw std::runtime_error("the child never set the termination signal to be ignored");
        // A child without its task fails the test here: handing the test an empty port crashed the whole shard.
        auto task = platform::linux_host::LinuxTaskPort::open(pid);
        if (!task)
            throw std::runtime_error("the child's task did not open: " + task.error().message());
        return std::move(*task);
    }
    bool waitUntilGone(const TaskPort& task) {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kRealWaitLimit;
        while (task.processId().has_value() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return !task.processId().has_value();
    }
    // The child has set SIGTERM to be ignored (the kernel shows it in the status's ignored-signal mask).
    static bool waitUntilIgnoringTermination(std::int32_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kRealWaitLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            // The status file is reopened on each pass so every read sees the current masks.
            std::ifstream status("/proc/" + std::to_string(pid) + "/status");
            std::string line;
            while (std::getline(status, line))
                if (line.starts_with("SigIgn:") && (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGTERM - 1))))
                    return true;
            std::this_thread::yield();
        }
        return false;
    }
};

template <class World>
class TaskControlContract : public ::testing::Test {
protected:
    World world;
};

using TaskControlImplementations = ::testing::Types<SimTaskWorld, LinuxTaskWorld>;
TYPED_TEST_SUITE(TaskControlContract, TaskControlImplementations, testsupport::ImplementationName);

TYPED_TEST(TaskControlContract, OwnTaskNamesThisProcessAndMeasuresItsFootprint) {
    auto task = this->world.control().ownTask();
    ASSERT_TRUE(task.has_value());
    EXPECT_EQ((*task)->processId().value_or(0), this->world.ownPid());
    auto footprint = (*task)->physicalFootprint();
    ASSERT_TRUE(footprint.has_value());
    // A running process always occupies some memory, so zero would mean the footprint was not
    // measured.
    EXPECT_GT(*footprint, 0u);
}

TYPED_TEST(TaskControlContract, TheTerminationSignalEndsAChildThatDoesNotHandleIt) {
    auto child = this->world.startChild(false);
    ASSERT_TRUE(child->processId().has_value());
    ASSERT_TRUE(child->sendTerminationSignal().has_value());
    ASSERT_TRUE(this->world.waitUntilGone(*child));
    EXPECT_EQ(child->processId().error().code(), TaskControlErrorCode::processGone);
}

TYPED_TEST(TaskControlContract, TerminateEndsAChildThatIgnoresTheTerminationSignal) {
    auto child = this->world.startChild(true);
    ASSERT_TRUE(child->sendTerminationSignal().has_value());
    // The child ignores SIGTERM, so it must still be there right after the signal.
    EXPECT_TRUE(child->processId().has_value());
    ASSERT_TRUE(child->terminate().has_value());
    ASSERT_TRUE(this->world.waitUntilGone(*child));
}

TYPED_TEST(TaskControlContract, EveryOperationOnTheTaskOfAnEndedProcessReportsItGone) {
    auto child = this->world.startChild(false);
    // terminate is used so the child ends whether or not it handles SIGTERM.
    ASSERT_TRUE(child->terminate().has_value());
    ASSERT_TRUE(this->world.waitUntilGone(*child));
    EXPECT_EQ(child->processId().error().code(), TaskControlErrorCode::processGone);
    EXPECT_EQ(child->physicalFootprint().error().code(), TaskControlErrorCode::processGone);
    EXPECT_EQ(child->sendTerminationSignal().error().code(), TaskControlErrorCode::processGone);
    EXPECT_EQ(child->terminate().error().code(), TaskControlErrorCode::processGone);
}

} // namespace
} // namespace orvane::platform
