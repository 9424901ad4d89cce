/*
 * Runs one set of supervisor IPC contract tests against three worlds: a simulated machine driven
 * by virtual time, the same simulation delivering from a real foreign thread, and a Linux socket
 * pair with both ends in this process. Every world offers the same shape of members, so the
 * IpcPair template drives any of them unchanged. IpcPair first connects and activates the
 * application's end, then resumes the helper's listener. The listener configures the offered
 * connection, activates it and publishes it atomically. Handlers on both ends append strings to a
 * locked IpcEvents log, and the tests wait on that log and assert against it.
 */
#include "platform/ipc/SupervisorIpc.h"

#include "concurrency/VirtualTime.h"
#include "platform/linux/ipc/LinuxCodeIdentity.h"
#include "platform/linux/ipc/LinuxSupervisorIpc.h"
#include "platform/linux/ipc/LinuxTaskControl.h"
#include "platform/sim/SimScriptedSupervisorEndpoints.h"
#include "platform/sim/SimSupervisionWorld.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestExecutables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace orvane::platform {
namespace {

constexpr std::string_view kIpcTeam = "K3PD2WQ7LM";
constexpr std::string_view kIpcAppIdentifier = "com.varnel.dictation";

// The 32-byte hash is filled with hashByte, so the application (1) and the helper (2) get distinct
// hashes. The build identifier equals the one every bind request sends.
SigningInfo ipcSigningInfo(std::string identifier, std::filesystem::path executable, std::uint8_t hashByte) {
    return {std::move(identifier), std::string(kIpcTeam), std::move(executable),
            std::vector<std::uint8_t>(32, hashByte), "0123abcd"};
}

// The application (pid 4242) and its helper (pid 4300) on one simulated machine.
struct SimIpcWorld {
    static constexpr std::string_view kName = "Sim";
    static constexpr std::int32_t kAppPid = 4242;
    static constexpr std::int32_t kHelperPid = 4300;
    concurrency::VirtualTime time;
    // Declared after time, so it is constructed from a live clock and destroyed before it.
    sim::SimSupervisionWorld world{time};

    SimIpcWorld() {
        // Both executables get code identities before their processes start. The helper's pid is
        // then registered under the service name that IpcPair::connect asks for.
        world.installCode(ipcSigningInfo(std::string(kIpcAppIdentifier), "/Apps/Orvane/orvane", 1));
        world.installCode(ipcSigningInfo(std::string(kMemorySupervisorServiceName), "/Apps/Orvane/brannoch", 2));
        world.startProcess({.pid = kAppPid, .executable = "/Apps/Orvane/orvane"});
        world.startProcess({.pid = kHelperPid, .executable = "/Apps/Orvane/brannoch"});
        world.registerService(std::string(kMemorySupervisorServiceName), kHelperPid);
    }
    SupervisorIpc& appIpc() { return world.supervisorIpc(kAppPid); }
    SupervisorIpc& helperIpc() { return world.supervisorIpc(kHelperPid); }
    TaskControl& appTasks() { return world.taskControl(kAppPid); }
    CodeIdentity& codeIdentity() { return world.codeIdentity(); }
    std::int32_t appPid() const { return kAppPid; }
    std::int32_t helperPid() const { return kHelperPid; }
    std::uint32_t uid() const { return world.uid(); }
    // Before connecting: the helper runs as another user.
    void runHelperAsAnotherUser() {
        // Adding one always gives a uid different from the application's world uid.
        world.changeProcess(kHelperPid, [](sim::SimSupervisedProcess& process) { process.uid += 1; });
    }
    // The helper process ends abruptly.
    void helperGoesAway(SupervisorHelperConnection&) { world.exitProcess(kHelperPid); }
    bool runUntil(const std::function<bool()>& done) { return testsupport::runVirtualTimeUntil(time, done); }
    // Lets whatever is already on its way arrive.
    void settle() { time.runUntilIdle(); }
    // Lets the connections deliver their ends before the test goes away.
    void quiesce() { time.runUntilIdle(); }
};

// The same, with every delivery made from a real thread of the simulated system, as the platform does.
struct SimForeignThreadIpcWorld : SimIpcWorld {
    static constexpr std::string_view kName = "SimForeignThread";

    // Because IpcPair uses the world's static type, the runUntil, settle and quiesce below hide
    // the base ones. They poll in real time instead of advancing virtual time.
    SimForeignThreadIpcWorld() { world.setDelivery(sim::SimSupervisorDelivery::foreignThread); }
    bool runUntil(const std::function<bool()>& done) {
        // Polls with yields until the condition holds or the real wait limit passes. It then
        // checks once more, so a condition met right at the deadline still counts.
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kRealWaitLimit;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return done();
    }
    // Waiting for foreign deliveries is both the settle and the quiesce step, because virtual time
    // no longer carries them.
    void settle() { world.waitForForeignDeliveries(); }
    void quiesce() { world.waitForForeignDeliveries(); }
};

// Both ends in this process, on a real socket pair: the application's end "starts the helper" by handing its
// descriptor to the helper's listener in this same process, so each end's expected peer is this process. The code
// identity of each end reads this process as the other executable (each from Info values of its own).
struct LinuxIpcIdentities {
    testsupport::TemporaryDirectory directory;
    // Every executable path maps to one fixed info file, so this process reads as the application
    // or the helper depending on the view asked. The directory is declared first, so it exists
    // before either view.
    platform::linux_host::LinuxCodeIdentity asApplication{
        {.infoFileOf = [this](const std::filesystem::path&) { return directory.path() / "application.info.json"; }}};
    platform::linux_host::LinuxCodeIdentity asHelper{
        {.infoFileOf = [this](const std::filesystem::path&) { return directory.path() / "helper.info.json"; }}};

    // The two info files share team and build identifier and differ only in identifier.
    // Requirements can therefore tell the ends apart by identifier alone.
    LinuxIpcIdentities() {
        testsupport::writeTestInfoFile(directory.path() / "application.info.json",
                                       {std::string(kIpcAppIdentifier), std::string(kIpcTeam), "0123abcd", {}});
        testsupport::writeTestInfoFile(
            directory.path() / "helper.info.json",
            {std::string(kMemorySupervisorServiceName), std::string(kIpcTeam), "0123abcd", {}});
    }
    // One for the whole run: reading this process hashes the test executable once per view.
    static LinuxIpcIdentities& shared() {
        // A function-local static, built once on first use and kept until the program exits, so
        // each view hashes the executable only once.
        static LinuxIpcIdentities identities;
        return identities;
    }
};

// Both ends are built lazily. The application's end checks its peer through the helper view, and
// the helper's end through the application view.
struct LinuxIpcWorld {
    static constexpr std::string_view kName = "Linux";
    std::optional<platform::linux_host::LinuxSupervisorIpc> app;
    std::optional<platform::linux_host::LinuxSupervisorIpc> helper;
    platform::linux_host::LinuxTaskControl tasks;
    // Holds the descriptor the application's end hands over when it starts the helper; it stays -1
    // until then.
    int helperDescriptor = -1;
    bool helperOfAnotherUser = false;

    // Once a helper end was built on the descriptor, it is left to that end; only a duplicate no
    // end used is closed here.
    ~LinuxIpcWorld() {
        if (helperDescriptor >= 0 && !helper)
            ::close(helperDescriptor);
    }
    SupervisorIpc& appIpc() {
        if (!app) {
            platform::linux_host::LinuxSupervisorIpc::Options options;
            // The application's end then accepts only a uid one above the real one. A helper that
            // actually runs as this user looks like another user to it.
            if (helperOfAnotherUser)
                options.acceptedUid = static_cast<std::uint32_t>(::getuid()) + 1;
            options.startHelper = [this](int descriptor) -> std::expected<std::int32_t, int> {
                // Duplicates the handed descriptor to the lowest free number at or above 100, with
                // close-on-exec set. The pid returned is this process, which the application then
                // expects as its peer.
                helperDescriptor = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 100);
                return static_cast<std::int32_t>(::getpid());
            };
            app.emplace(LinuxIpcIdentities::shared().asHelper, std::move(options));
        }
        return *app;
    }
    // Available once the application's end was activated (the helper "starts" then).
    SupervisorIpc& helperIpc() {
        if (!helper) {
            platform::linux_host::LinuxSupervisorIpc::Options options;
            // Must run after the application's end was activated, or the descriptor is still -1.
            // IpcPair::connect calls activate before helperIpc for this reason.
            options.inheritedDescriptor = helperDescriptor;
            helper.emplace(LinuxIpcIdentities::shared().asApplication, std::move(options));
        }
        return *helper;
    }
    TaskControl& appTasks() { return tasks; }
    CodeIdentity& codeIdentity() { return LinuxIpcIdentities::shared().asApplication; }
    std::int32_t appPid() const { return static_cast<std::int32_t>(::getpid()); }
    std::int32_t helperPid() const { return static_cast<std::int32_t>(::getpid()); }
    std::uint32_t uid() const { return static_cast<std::uint32_t>(::getuid()); }
    // The application accepts only another user, which is what it sees of a helper running as another user.
    void runHelperAsAnotherUser() { helperOfAnotherUser = true; }
    // The helper's socket closes, as when its process ends.
    void helperGoesAway(SupervisorHelperConnection& connection) { connection.invalidate(); }
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kRealWaitLimit;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return done();
    }
    // Real deliveries land as they come; nothing to drive.
    void settle() {}
    void quiesce() {
        // An end that was never built counts as ended. A timeout on either end is recorded as a
        // non-fatal failure.
        const bool appEnded = !app || app->waitUntilConnectionsEnded(testsupport::kRealWaitLimit);
        const bool helperEnded = !helper || helper->waitUntilConnectionsEnded(testsupport::kRealWaitLimit);
        EXPECT_TRUE(appEnded && helperEnded);
    }
};

// What the two ends saw, from whichever thread delivered it.
class IpcEvents {
public:
    // Handlers may run on delivery threads, so every access takes the mutex.
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Returns a copy, so callers can iterate without holding the lock.
    std::vector<std::string> all() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::size_t count(const std::string& event) const {
        std::lock_guard lock(mutex_);
        return std::ranges::count(events_, event);
    }
    bool has(const std::string& event) const { return count(event) > 0; }

private:
    // Mutable so the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

// Both ends of one connection on one world, with scripted endpoints and what each end saw.
template <class World>
struct IpcPair {
    World world;
    IpcEvents events;
    // The scripted endpoints are shared because each is also handed to a connection as its
    // exported object. The tests read their recorded calls afterwards.
    std::shared_ptr<sim::SimScriptedSupervisorService> service = std::make_shared<sim::SimScriptedSupervisorService>();
    std::shared_ptr<sim::SimScriptedSupervisorApp> app = std::make_shared<sim::SimScriptedSupervisorApp>();
    std::shared_ptr<SupervisorClientConnection> client;
    // Written by the listener callback, which may run on another thread, so it is read with
    // atomic_load and written with atomic_store.
    std::shared_ptr<SupervisorHelperConnection> helper;
    // When set, each requirement is applied to its end before that end is activated.
    std::optional<CodeRequirement> clientRequirement;
    std::optional<CodeRequirement> helperRequirement;
    bool acceptConnections = true;

    // Both ends are invalidated and the world quiesced before any member is destroyed. This stops
    // handlers that capture this from touching a destroyed events log.
    ~IpcPair() {
        if (client)
            client->invalidate();
        if (auto accepted = std::atomic_load(&helper))
            accepted->invalidate();
        world.quiesce();
    }

    // The application connects and activates (which starts the helper); the helper listens and accepts, configured
    // like the real helper.
    void connect() {
        // The exported object, peer requirement and handlers are set before activate, so no
        // message arrives on a half-configured end. On Linux, activate is what starts the helper,
        // which helperIpc needs.
        auto made = world.appIpc().connectToService(kMemorySupervisorServiceName);
        ASSERT_TRUE(made.has_value());
        client = std::move(*made);
        client->setExportedObject(app);
        if (clientRequirement)
            client->setPeerRequirement(*clientRequirement);
        client->setInterruptionHandler([this] { events.add("client interrupted"); });
        client->setInvalidationHandler([this] { events.add("client invalidated"); });
        client->activate();
        // Returning false refuses the offer. An accepted connection is published only after it is
        // configured and active, so accepted() never sees it half-configured.
        auto listening = world.helperIpc().resumeListener([this](std::shared_ptr<SupervisorHelperConnection> offered) {
            events.add("offered");
            if (!acceptConnections)
                return false;
            offered->setExportedObject(service);
            if (helperRequirement)
                offered->setPeerRequirement(*helperRequirement);
            offered->setInterruptionHandler([this] { events.add("helper interrupted"); });
            offered->setInvalidationHandler([this] { events.add("helper invalidated"); });
            offered->activate();
            std::atomic_store(&helper, std::move(offered));
            return true;
        });
        ASSERT_TRUE(listening.has_value());
    }

    bool accepted() { return std::atomic_load(&helper) != nullptr; }

    // With withTask, the application's own task rides along. A failure to obtain it is recorded,
    // and the request then goes without a task.
    SupervisorBindRequest bindRequest(bool withTask) {
        SupervisorBindRequest request;
        if (withTask) {
            auto task = world.appTasks().ownTask();
            EXPECT_TRUE(task.has_value());
            if (task)
                request.task = std::move(*task);
        }
        request.bundleIdentifier = std::string(kIpcAppIdentifier);
        request.buildIdentifier = "0123abcd";
        request.generation = "8a0d3b9e-5a4c-4f0e-9a57-0c1b2d3e4f50";
        request.launchNonce = "f1e2d3c4-b5a6-4978-8a9b-0c1d2e3f4a5b";
        return request;
    }

    // A transport error is logged as "bind failed"; the reply is logged with its text, for example
    // "bind replied ready".
    void bind(bool withTask = true) {
        client->remoteService([this](const SupervisorIpcError&) { events.add("bind failed"); })
            ->bindTask(bindRequest(withTask), [this](std::string reply) { events.add("bind replied " + reply); });
    }

    // Callers must have seen accepted() first, since the loaded pointer is dereferenced directly.
    // Interruption is logged apart from other failures.
    std::shared_ptr<SupervisorApp> remoteApp() {
        return std::atomic_load(&helper)->remoteApp([this](const SupervisorIpcError& error) {
            events.add(error.code() == SupervisorIpcErrorCode::interrupted ? "app call interrupted"
                                                                           : "app call failed");
        });
    }

    bool runUntil(const std::function<bool()>& done) { return world.runUntil(done); }
    bool runUntilEvent(const std::string& event) {
        return world.runUntil([&] { return events.has(event); });
    }
};

template <class World>
class SupervisorIpcContract : public ::testing::Test {
protected:
    // Each test gets a fresh pair, so no events, scripts or connections carry over between tests.
    IpcPair<World> pair;
};

using SupervisorIpcImplementations = ::testing::Types<SimIpcWorld, SimForeignThreadIpcWorld, LinuxIpcWorld>;
TYPED_TEST_SUITE(SupervisorIpcContract, SupervisorIpcImplementations, testsupport::ImplementationName);

TYPED_TEST(SupervisorIpcContract, BindCarriesTheApplicationsTaskAndItsReplyComesBack) {
    auto& p = this->pair;
    p.connect();
    p.bind();
    // On Linux, appPid and helperPid are both this process, so the peer checks below compare
    // getpid() on both sides.
    ASSERT_TRUE(p.world.runUntil([&] { return p.events.has("bind replied ready"); }));

    auto calls = p.service->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].selector, "bindTask");
    EXPECT_EQ(calls[0].bundleIdentifier, kIpcAppIdentifier);
    EXPECT_EQ(calls[0].buildIdentifier, "0123abcd");
    EXPECT_EQ(calls[0].generation, "8a0d3b9e-5a4c-4f0e-9a57-0c1b2d3e4f50");
    EXPECT_EQ(calls[0].launchNonce, "f1e2d3c4-b5a6-4978-8a9b-0c1d2e3f4a5b");
    EXPECT_EQ(calls[0].taskPid, p.world.appPid());
    auto tasks = p.service->takeTasks();
    ASSERT_EQ(tasks.size(), 1u);
    // The port the service received must name the application's pid, not just carry a pid field.
    EXPECT_EQ(tasks[0]->processId().value_or(0), p.world.appPid());
    ASSERT_TRUE(p.accepted());
    EXPECT_EQ(p.helper->peer(), (SupervisorPeer{p.world.appPid(), p.world.uid()}));
    EXPECT_EQ(p.client->peer(), (SupervisorPeer{p.world.helperPid(), p.world.uid()}));
}

// Checks that, without a task, neither the call record nor the service's task list shows one.
TYPED_TEST(SupervisorIpcContract, ABindWithoutATaskArrivesWithoutOne) {
    auto& p = this->pair;
    p.connect();
    p.bind(false);
    ASSERT_TRUE(p.world.runUntil([&] { return p.events.has("bind replied ready"); }));
    ASSERT_EQ(p.service->calls().size(), 1u);
    EXPECT_FALSE(p.service->calls()[0].taskPid.has_value());
    EXPECT_TRUE(p.service->takeTasks().empty());
}

TYPED_TEST(SupervisorIpcContract, HeartbeatsArriveInOrderWithTheirValues) {
    auto& p = this->pair;
    p.connect();
    auto service = p.client->remoteService([&p](const SupervisorIpcError&) { p.events.add("failed"); });
    for (std::uint64_t ordinal = 1; ordinal <= 3; ++ordinal)
        service->heartbeat({"g", "n", ordinal, ordinal * 5'000'000'000ull}, [&p, ordinal](std::string reply) {
            p.events.add("heartbeat " + std::to_string(ordinal) + " " + reply);
        });
    ASSERT_TRUE(p.world.runUntil([&] { return p.events.has("heartbeat 3 accepted"); }));
    auto calls = p.service->calls();
    ASSERT_EQ(calls.size(), 3u);
    for (std::uint64_t index = 0; index < 3; ++index) {
        EXPECT_EQ(calls[index].ordinal, index + 1);
        EXPECT_EQ(calls[index].monotonicNanoseconds, (index + 1) * 5'000'000'000ull);
    }
    // The exact list also proves "offered" came first and that nothing failed or was interrupted.
    EXPECT_EQ(p.events.all(), (std::vector<std::string>{"offered", "heartbeat 1 accepted", "heartbeat 2 accepted",
                                                        "heartbeat 3 accepted"}));
}

TYPED_TEST(SupervisorIpcContract, CallsOfTheHelperReachTheApplicationWithTheirArgumentsAsSent) {
    auto& p = this->pair;
    p.connect();
    p.bind();
    ASSERT_TRUE(p.world.runUntil([&] { return p.accepted(); }));
    // Only applyPressure is scripted to answer false at once. This makes "pressure no"
    // distinguishable from the yes answers of the other two calls.
    p.app->script("applyPressure", sim::SimAnswerMode::immediately, false);
    auto remote = p.remoteApp();
    remote->applyPressure(7, "stale", [&p](bool ok) { p.events.add(ok ? "pressure yes" : "pressure no"); });
    remote->reportMonitorHealth("helper_sampler_degraded", "g",
                                [&p](bool ok) { p.events.add(ok ? "health yes" : "health no"); });
    remote->prepareForTermination("g", true, [&p](bool ok) { p.events.add(ok ? "prepare yes" : "prepare no"); });
    // Only the last reply is awaited. Checking the earlier two right after relies on replies
    // arriving in call order.
    ASSERT_TRUE(p.world.runUntil([&] { return p.events.has("prepare yes"); }));

    EXPECT_TRUE(p.events.has("pressure no"));
    EXPECT_TRUE(p.events.has("health yes"));
    auto calls = p.app->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].level, 7);
    EXPECT_EQ(calls[0].generation, "stale");
    EXPECT_EQ(calls[1].event, "helper_sampler_degraded");
    EXPECT_TRUE(calls[2].enforceDeadline);
}

TYPED_TEST(SupervisorIpcContract, AReplyGivenTwiceArrivesOnceAndMayComeFromAnotherThread) {
    auto& p = this->pair;
    p.connect();
    // The held mode keeps the application's answer back until answerHeld is called.
    p.app->script("prepareForTermination", sim::SimAnswerMode::held);
    p.bind();
    ASSERT_TRUE(p.world.runUntil([&] { return p.accepted(); }));
    p.remoteApp()->prepareForTermination("g", false,
                                         [&p](bool ok) { p.events.add(ok ? "prepare yes" : "prepare no"); });
    ASSERT_TRUE(p.world.runUntil([&] { return p.app->calls().size() == 1; }));

    // The answer is given from a separate thread that is joined before waiting. Settling
    // afterwards lets any second delivery show up before counting.
    std::thread([&] { EXPECT_TRUE(p.app->answerHeld("prepareForTermination", true)); }).join();
    ASSERT_TRUE(p.world.runUntil([&] { return p.events.has("prepare yes"); }));
    p.world.settle();
    EXPECT_EQ(p.events.count("prepare yes"), 1u);
    EXPECT_FALSE(p.events.has("prepare no"));
}

TYPED_TEST(SupervisorIpcContract, RepliesNeverRunInsideTheCallersOwnCall) {
    auto& p = this->pair;
    p.connect();
    const auto caller = std::this_thread::get_id();
    // Stays true until bindTask has returned. A reply run synchronously on the caller's thread
    // during the call would therefore be logged as "replied inside the call".
    std::atomic<bool> inCall{true};
    p.client->remoteService([&p](const SupervisorIpcError&) { p.events.add("bind failed"); })
        ->bindTask(p.bindRequest(true), [&p, &inCall, caller](std::string reply) {
            const bool inside = inCall.load() && std::this_thread::get_id() == caller;
            p.events.add(inside ? "replied inside the call" : "replied " + reply);
        });
    inCall = false;
    ASSERT_TRUE(p.runUntilEvent("replied ready"));
    EXPECT_FALSE(p.events.has("replied inside the call"));
}

TYPED_TEST(SupervisorIpcContract, WhenTheHelperGoesAwayAnOpenCallFailsAndTheApplicationIsInterruptedThenInvalidated) {
    auto& p = this->pair;
    // The bind is held at the service, so the call is still open when the helper goes away.
    p.service->script("bindTask", sim::SimAnswerMode::held, "");
    p.connect();
    p.bind();
    ASSERT_TRUE(p.world.runUntil([&] { return p.service->calls().size() == 1; }));
    p.world.helperGoesAway(*std::atomic_load(&p.helper));
    ASSERT_TRUE(p.world.runUntil([&] { return p.events.has("client invalidated"); }));
    p.world.settle();

    auto seen = p.events.all();
    std::vector<std::string> clientSide;
    // Helper-side events and "offered" are filtered out. What remains must show the failed call,
    // then the interruption, then the invalidation, in that order.
    std::ranges::copy_if(seen, std::back_inserter(clientSide),
                         [](const std::string& event) { return !event.starts_with("helper") && event != "offered"; });
    EXPECT_EQ(clientSide, (std::vector<std::string>{"bind failed", "client interrupted", "client invalidated"}));
    // A reply given after the end is not delivered.
    p.service->answerHeld("bindTask", "ready");
    p.world.settle();
    EXPECT_FALSE(p.events.has("bind replied ready"));
}

TYPED_TEST(SupervisorIpcContract, InvalidatingOneEndInvalidatesItAndInterruptsThePeer) {
    auto& p = this->pair;
    p.connect();
    p.bind();
    ASSERT_TRUE(p.world.runUntil([&] { return p.events.has("bind replied ready"); }));
    // The end that invalidates itself is not interrupted; only its peer is, and each event arrives
    // exactly once.
    p.client->invalidate();
    ASSERT_TRUE(
        p.world.runUntil([&] { return p.events.has("client invalidated") && p.events.has("helper invalidated"); }));
    p.world.settle();
    EXPECT_FALSE(p.events.has("client interrupted"));
    EXPECT_EQ(p.events.count("client invalidated"), 1u);
    EXPECT_EQ(p.events.count("helper interrupted"), 1u);
    EXPECT_EQ(p.events.count("helper invalidated"), 1u);

    // Calls on an ended connection fail and reach nobody.
    p.bind();
    p.remoteApp()->applyPressure(1, "g", [&p](bool) { p.events.add("pressure replied"); });
    ASSERT_TRUE(p.world.runUntil([&] { return p.events.has("bind failed") && p.events.has("app call failed"); }));
    p.world.settle();
    // The one recorded call is the bind from before the invalidation. The later bind and the
    // pressure call reach neither endpoint.
    EXPECT_EQ(p.service->calls().size(), 1u);
    EXPECT_TRUE(p.app->calls().empty());
}

TYPED_TEST(SupervisorIpcContract, ARefusedConnectionEndsTheApplicationsEnd) {
    auto& p = this->pair;
    // The listener still logs "offered" but returns false, so the helper end is never configured
    // or published.
    p.acceptConnections = false;
    p.connect();
    p.bind();
    ASSERT_TRUE(p.world.runUntil([&] { return p.events.has("client invalidated"); }));
    p.world.settle();
    EXPECT_TRUE(p.events.has("bind failed"));
    EXPECT_TRUE(p.service->calls().empty());
}

TYPED_TEST(SupervisorIpcContract, MessagesFromAPeerThatDoesNotMeetTheRequirementAreNotDelivered) {
    struct Case {
        const char* name;
        // Names which side enforces the team and identifier below; the other side sets no
        // requirement.
        bool helperRequires; // the helper requires something of the application, or the application of the helper
        std::string team;
        std::string identifier;
        bool delivered;
    };
    const Case cases[] = {
        {"helper requires the application", true, std::string(kIpcTeam), std::string(kIpcAppIdentifier), true},
        {"helper requires another team", true, "ZZZZZZZZZZ", std::string(kIpcAppIdentifier), false},
        {"helper requires another identifier", true, std::string(kIpcTeam), "com.varnel.dictation.dev", false},
        {"application requires the helper", false, std::string(kIpcTeam), std::string(kMemorySupervisorServiceName),
         true},
        {"application requires another identifier", false, std::string(kIpcTeam), "com.example.helper", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pair per case, so one case's ended connection cannot affect the next.
        IpcPair<TypeParam> p;
        auto requirement = p.world.codeIdentity().makeRequirement(c.team, c.identifier);
        ASSERT_TRUE(requirement.has_value());
        (c.helperRequires ? p.helperRequirement : p.clientRequirement) = *requirement;
        p.connect();
        p.bind();
        ASSERT_TRUE(
            p.runUntil([&] { return p.events.has("bind replied ready") || p.events.has("client invalidated"); }));
        EXPECT_EQ(p.events.has("bind replied ready"), c.delivered);
        // Only when the helper enforces is the call checked not to reach the service. When the
        // application enforces, only the dropped reply is checked.
        if (c.helperRequires) {
            EXPECT_EQ(p.service->calls().size(), c.delivered ? 1u : 0u);
        }
        if (!c.delivered) {
            EXPECT_TRUE(
                p.runUntil([&] { return p.events.has("client invalidated") && p.events.has("helper invalidated"); }));
        }
    }
}

TYPED_TEST(SupervisorIpcContract, MessagesFromAnotherUserAreNotDelivered) {
    auto& p = this->pair;
    p.world.runHelperAsAnotherUser();
    // The service is scripted to answer "ready" at once, so a missing reply can only come from the
    // uid check.
    p.service->script("bindTask", sim::SimAnswerMode::immediately, "ready");
    p.connect();
    p.bind();
    ASSERT_TRUE(p.world.runUntil([&] { return p.events.has("client invalidated"); }));
    p.world.settle();
    EXPECT_FALSE(p.events.has("bind replied ready"));
}

} // namespace
} // namespace orvane::platform
