// The application's main thread reads the helper's answer to its heartbeat itself for a moment, so that the answer of
// a helper that is not starved wakes no other thread. Both ends are the real Linux connection, in this process: the
// application's end starts "the helper" by handing one end of its socket pair to a helper's end made here.
#include "platform/linux/ipc/LinuxCodeIdentity.h"
#include "platform/linux/ipc/LinuxSupervisorIpc.h"
#include "platform/sim/SimScriptedSupervisorEndpoints.h"
#include "tests/platform/linux/ipc/WaitForFlag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace orvane::platform::linux_host {
namespace {

using namespace std::chrono_literals;

// The helper's service for these tests: the scripted one, which may also call the application before it answers a
// heartbeat, or drop the connection instead of answering.
class HelperService final : public SupervisorService {
public:
    // Written by the tests and read inside heartbeat, which may run on another thread, hence
    // atomic.
    enum class OnHeartbeat { answer, callTheApplicationThenAnswer, dropTheConnection };

    void bindTask(SupervisorBindRequest request, SupervisorTextReply reply) override {
        scripted.bindTask(std::move(request), std::move(reply));
    }
    void heartbeat(SupervisorHeartbeat heartbeat, SupervisorTextReply reply) override {
        // The connection is copied out under the mutex that the listener in ConnectedEnds also
        // takes to store it. It is stored before helperAccepted is set, and the constructor waits
        // for that flag, so it is set by the time a test sends a heartbeat.
        std::shared_ptr<SupervisorHelperConnection> connection;
        {
            std::lock_guard lock(mutex);
            connection = helperConnection;
        }
        // Invalidating instead of answering means the reply callback is never called; the
        // application's end sees its connection end.
        if (onHeartbeat == OnHeartbeat::dropTheConnection) {
            connection->invalidate();
            return;
        }
        // The call to the application goes out before the answer, so the application's end
        // receives a call from the helper while it is still waiting for its reply.
        if (onHeartbeat == OnHeartbeat::callTheApplicationThenAnswer)
            connection->remoteApp([](const SupervisorIpcError&) {})->applyPressure(2, "g", [](bool) {});
        scripted.heartbeat(std::move(heartbeat), std::move(reply));
    }

    sim::SimScriptedSupervisorService scripted;
    std::atomic<OnHeartbeat> onHeartbeat{OnHeartbeat::answer};
    std::mutex mutex;
    std::shared_ptr<SupervisorHelperConnection> helperConnection;
};

// The application's end, connected to a helper's end in this process.
struct ConnectedEnds {
    // Declared first so it outlives both ends built from it. Members are destroyed in reverse
    // order, so applicationIpc goes before helperIpc.
    LinuxCodeIdentity identity;
    std::shared_ptr<HelperService> service = std::make_shared<HelperService>();
    std::shared_ptr<sim::SimScriptedSupervisorApp> application = std::make_shared<sim::SimScriptedSupervisorApp>();
    std::optional<LinuxSupervisorIpc> helperIpc;
    std::optional<LinuxSupervisorIpc> applicationIpc;
    std::shared_ptr<SupervisorClientConnection> connection;
    // Set by the helper end's listener once it has stored, and activated the accepted connection.
    std::atomic<bool> helperAccepted{false};
    std::atomic<bool> interrupted{false};
    std::atomic<bool> invalidated{false};

    explicit ConnectedEnds(std::chrono::microseconds heartbeatReplyReading) {
        LinuxSupervisorIpc::Options options;
        options.heartbeatReplyReading = heartbeatReplyReading;
        // Instead of starting a process, this builds the helper's end here on a duplicate of the
        // descriptor it is handed, so the helper's end holds a descriptor of its own. CLOEXEC
        // keeps that duplicate out of any child process started later.
        options.startHelper = [this](int descriptor) -> std::expected<std::int32_t, int> {
            LinuxSupervisorIpc::Options helperOptions;
            helperOptions.inheritedDescriptor = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
            helperIpc.emplace(identity, std::move(helperOptions));
            auto listening = helperIpc->resumeListener([this](std::shared_ptr<SupervisorHelperConnection> offered) {
                offered->setExportedObject(service);
                {
                    std::lock_guard lock(service->mutex);
                    service->helperConnection = offered;
                }
                offered->activate();
                helperAccepted = true;
                return true;
            });
            if (!listening)
                return std::unexpected(EIO);
            return ::getpid(); // the helper's end runs in this process
        };
        applicationIpc.emplace(identity, std::move(options));
        connection = *applicationIpc->connectToService(kMemorySupervisorServiceName);
        connection->setExportedObject(application);
        connection->setInterruptionHandler([this] { interrupted = true; });
        connection->setInvalidationHandler([this] { invalidated = true; });
        connection->activate();
        // The constructor returns only after the helper's listener has accepted, so each test
        // starts with both ends connected.
        EXPECT_TRUE(waitForFlag(helperAccepted));
    }
    // Both ends are invalidated, and the helper's connection is moved out of the service under its
    // mutex. Each IPC object must then report its connections ended within 5 s.
    ~ConnectedEnds() {
        connection->invalidate();
        std::shared_ptr<SupervisorHelperConnection> helperConnection;
        {
            std::lock_guard lock(service->mutex);
            helperConnection = std::move(service->helperConnection);
        }
        if (helperConnection)
            helperConnection->invalidate();
        EXPECT_TRUE(applicationIpc->waitUntilConnectionsEnded(5s));
        EXPECT_TRUE(helperIpc->waitUntilConnectionsEnded(5s));
    }

    // Filled by the reply callback. text and thread are stored under mutex before came is set, so
    // once came is seen they can be read under the same lock. thread records which thread
    // delivered the answer.
    struct Answer {
        std::atomic<bool> came{false};
        std::atomic<bool> failed{false};
        std::mutex mutex;
        std::string text;
        std::thread::id thread;
    };
    // Sends one heartbeat with ordinal in two of its fields. The error handler marks failed; the
    // reply handler stores the text and the delivering thread.
    void heartbeat(std::uint64_t ordinal, Answer& answer) {
        connection->remoteService([&answer](const SupervisorIpcError&) { answer.failed = true; })
            ->heartbeat({"g", "n", ordinal, ordinal}, [&answer](std::string text) {
                {
                    std::lock_guard lock(answer.mutex);
                    answer.text = std::move(text);
                    answer.thread = std::this_thread::get_id();
                }
                answer.came = true;
            });
    }
};

// Long enough for any answer of a helper that answers at once, even on a loaded machine with the sanitizers.
constexpr auto kReadingUntilTheAnswer = std::chrono::microseconds(30s);

TEST(HeartbeatReplyReading, TheAnswerOfAHelperThatAnswersAtOnceReachesTheSenderBeforeTheHeartbeatReturns) {
    ConnectedEnds ends(kReadingUntilTheAnswer);
    // Three heartbeats in a row check that each reply is read in turn, not only the first.
    for (std::uint64_t ordinal = 1; ordinal <= 3; ++ordinal) {
        ConnectedEnds::Answer answer;
        ends.heartbeat(ordinal, answer);
        // came is checked without waiting. With a 30 s reading window the reply must already have
        // been delivered, on this thread, by the time heartbeat returned.
        ASSERT_TRUE(answer.came.load()) << "heartbeat " << ordinal;
        std::lock_guard lock(answer.mutex);
        EXPECT_EQ(answer.text, "accepted");
        EXPECT_EQ(answer.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(ends.service->scripted.calls().size(), 3u);
    EXPECT_FALSE(ends.invalidated.load());
}

TEST(HeartbeatReplyReading, AnAnswerThatComesAfterTheSenderStoppedReadingReachesItFromTheReaderThread) {
    // A 1 µs window ends before any reply can come. The held script keeps the helper from
    // answering until answerHeld is called.
    ConnectedEnds ends(std::chrono::microseconds(1));
    ends.service->scripted.script("heartbeat", sim::SimAnswerMode::held, "");
    ConnectedEnds::Answer late;
    ends.heartbeat(1, late);
    EXPECT_FALSE(late.came.load());
    // answerHeld is called only once the call has reached the helper, so there is a held call for
    // it to answer.
    ASSERT_TRUE(waitUntil([&] { return ends.service->scripted.calls().size() == 1; }));
    ASSERT_TRUE(ends.service->scripted.answerHeld("heartbeat", "accepted"));
    ASSERT_TRUE(waitForFlag(late.came));
    {
        std::lock_guard lock(late.mutex);
        EXPECT_EQ(late.text, "accepted");
        // This thread stopped reading long before the answer came, so another thread delivered it.
        EXPECT_NE(late.thread, std::this_thread::get_id());
    }
    // The connection is still read after that: the next answer comes too.
    ends.service->scripted.script("heartbeat", sim::SimAnswerMode::immediately, "accepted");
    ConnectedEnds::Answer next;
    ends.heartbeat(2, next);
    EXPECT_TRUE(waitForFlag(next.came));
    EXPECT_FALSE(ends.invalidated.load());
}

TEST(HeartbeatReplyReading, ACallOfTheHelperThatComesBeforeTheAnswerIsDeliveredToo) {
    ConnectedEnds ends(kReadingUntilTheAnswer);
    // The helper calls applyPressure before it answers. Reading for the reply must also deliver
    // that call to the application object, with its level 2.
    ends.service->onHeartbeat = HelperService::OnHeartbeat::callTheApplicationThenAnswer;
    ConnectedEnds::Answer answer;
    ends.heartbeat(1, answer);
    EXPECT_TRUE(answer.came.load());
    const auto calls = ends.application->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].selector, "applyPressure");
    EXPECT_EQ(calls[0].level, 2);
}

TEST(HeartbeatReplyReading, AHelperThatGoesInsteadOfAnsweringFailsTheHeartbeatAndEndsTheConnection) {
    ConnectedEnds ends(kReadingUntilTheAnswer);
    // The helper invalidates its end inside heartbeat. The application's end must be both
    // interrupted and invalidated, and the pending call fails through its error handler, never its
    // reply handler.
    ends.service->onHeartbeat = HelperService::OnHeartbeat::dropTheConnection;
    ConnectedEnds::Answer answer;
    ends.heartbeat(1, answer);
    // Invalidation may come from another thread after heartbeat returns, so it is waited for; the
    // other flags are then read as they stand.
    ASSERT_TRUE(waitForFlag(ends.invalidated));
    EXPECT_TRUE(ends.interrupted.load());
    EXPECT_TRUE(answer.failed.load());
    EXPECT_FALSE(answer.came.load());
}

} // namespace
} // namespace orvane::platform::linux_host
