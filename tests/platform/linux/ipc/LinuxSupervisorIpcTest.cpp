/*
 * Tests LinuxSupervisorIpc over real sockets. HelperEndFixture puts the helper's end on one side
 * of a sequenced-packet pair, and the test writes raw protocol packets with sendWireBytes and
 * reads the replies. This shows which senders and packets reach the scripted service and which end
 * the connection undelivered. Other tests let the application's end start a helper process, then
 * check that it is detached, which descriptors it holds, and how its end or its failure to start
 * reaches the application's handlers.
 */
#include "platform/linux/ipc/LinuxSupervisorIpc.h"

#include "platform/linux/ScopedDescriptor.h"
#include "platform/linux/ipc/LinuxCodeIdentity.h"
#include "platform/linux/ipc/LinuxTaskControl.h"
#include "platform/linux/ipc/LinuxTaskPort.h"
#include "platform/linux/ipc/SupervisorWire.h"
#include "platform/sim/SimScriptedSupervisorEndpoints.h"
#include "tests/platform/linux/ipc/WaitForFlag.h"
#include "tests/support/BuildLocations.h"
#include "tests/support/TestExecutables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::platform::linux_host {
namespace {

namespace wire = supervisor_wire;

// The descriptors `pid` holds once it has finished starting: the dynamic loader and the sanitizer runtime open files
// for a moment while a program starts, so the list is read again until nothing above 3 is left, or 10 s have passed.
std::vector<int> settledDescriptors(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::vector<int> descriptors;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
            descriptors.push_back(std::stoi(entry.path().filename().string()));
        std::ranges::sort(descriptors);
        // An empty list keeps the loop waiting. It ends on a list whose highest descriptor is 3 or
        // lower, or at the deadline, when the list is returned as it stands.
        if ((!descriptors.empty() && descriptors.back() <= 3) || std::chrono::steady_clock::now() > deadline)
            return descriptors;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Sends bytes as one packet, with any descriptors attached as SCM_RIGHTS; the control buffer has
// room for at most four. The send counts as done only when the whole packet went out. MSG_NOSIGNAL
// turns a closed peer into a failed send instead of SIGPIPE.
bool sendWireBytes(int fd, const std::vector<std::uint8_t>& bytes, std::vector<int> descriptors = {}) {
    iovec data{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
    msghdr header{};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    std::array<char, CMSG_SPACE(sizeof(int) * 4)> control{};
    if (!descriptors.empty()) {
        header.msg_control = control.data();
        header.msg_controllen = CMSG_SPACE(sizeof(int) * descriptors.size());
        auto* part = CMSG_FIRSTHDR(&header);
        part->cmsg_level = SOL_SOCKET;
        part->cmsg_type = SCM_RIGHTS;
        part->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
        std::memcpy(CMSG_DATA(part), descriptors.data(), sizeof(int) * descriptors.size());
    }
    return ::sendmsg(fd, &header, MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// The helper's end on one side of a socket pair made by this test, which plays the application on the other side.
struct HelperEndFixture {
    ScopedDescriptor application;
    int inherited = -1;
    LinuxCodeIdentity identity;
    std::optional<LinuxSupervisorIpc> ipc;
    std::shared_ptr<sim::SimScriptedSupervisorService> service = std::make_shared<sim::SimScriptedSupervisorService>();
    std::shared_ptr<SupervisorHelperConnection> connection;
    std::atomic<bool> invalidated{false};

    HelperEndFixture() {
        int pair[2];
        // A sequenced-packet pair keeps message boundaries, so each sendmsg arrives at the
        // helper's end as one message.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
        const int on = 1;
        ::setsockopt(pair[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
        ::setsockopt(pair[1], SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
        application = ScopedDescriptor(pair[0]);
        // pair[1] is handed to the helper's end as its inherited descriptor; the test keeps
        // pair[0] and plays the application on it.
        inherited = pair[1];
        LinuxSupervisorIpc::Options options;
        options.inheritedDescriptor = inherited;
        ipc.emplace(identity, std::move(options));
        // The constructor waits until the listener has set the invalidation handler, activated and
        // stored the connection.
        std::atomic<bool> accepted{false};
        EXPECT_TRUE(ipc->resumeListener([&](std::shared_ptr<SupervisorHelperConnection> offered) {
                           offered->setExportedObject(service);
                           offered->setInvalidationHandler([this] { invalidated = true; });
                           offered->activate();
                           connection = offered;
                           accepted = true;
                           return true;
                       })
                        .has_value());
        EXPECT_TRUE(waitForFlag(accepted));
    }
    // Invalidates the accepted connection, if any, and requires the IPC object to report its
    // connections ended within 5 s.
    ~HelperEndFixture() {
        if (connection)
            connection->invalidate();
        EXPECT_TRUE(ipc->waitUntilConnectionsEnded(std::chrono::seconds(5)));
    }
    // The reply the helper sent to this test, if one comes.
    std::optional<wire::Message> readReply() {
        // Waits up to 5 s for a packet. A timeout, an error or a closed socket (recv gives 0) each
        // give no reply.
        pollfd entry{application.get(), POLLIN, 0};
        if (::poll(&entry, 1, 5000) != 1)
            return std::nullopt;
        // A buffer of the largest message size takes any valid packet whole.
        std::vector<std::uint8_t> buffer(wire::kMaximumMessageBytes);
        const auto n = ::recv(application.get(), buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return std::nullopt;
        return wire::decode(std::span(buffer.data(), static_cast<std::size_t>(n)));
    }
};

std::vector<std::uint8_t> heartbeatBytes(std::uint64_t ordinal) {
    // The call id is the ordinal, which also fills one field of the heartbeat.
    return *wire::encode({ordinal, wire::Heartbeat{"g", "n", ordinal, 1}});
}

// Sends `bytes` from a child process, as the user `uid` when given; waits for it.
void sendFromChild(int fd, const std::vector<std::uint8_t>& bytes, std::optional<uid_t> uid) {
    // The child sends on the descriptor it inherits across fork, so its message comes from another
    // pid on the same connection.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit status 2 means the change of user failed and 1 that the send failed; the parent
        // requires 0.
        if (uid && ::setresuid(*uid, *uid, *uid) != 0)
            ::_exit(2);
        ::_exit(sendWireBytes(fd, bytes) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
}

TEST(LinuxSupervisorIpc, TheHelperHearsTheProcessThatMadeTheConnectionAndAnswersIt) {
    HelperEndFixture fixture;
    ASSERT_TRUE(sendWireBytes(fixture.application.get(), heartbeatBytes(1)));
    auto reply = fixture.readReply();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->callId, 1u);
    EXPECT_EQ(reply->body, wire::Body(wire::TextReply{"accepted"}));
    // This process sent the message itself, so the peer is its own pid and user.
    EXPECT_EQ(fixture.connection->peer(), (SupervisorPeer{::getpid(), static_cast<std::uint32_t>(::getuid())}));
}

TEST(LinuxSupervisorIpc, AMessageFromAnotherProcessOfTheSameUserEndsTheConnectionUndelivered) {
    HelperEndFixture fixture;
    // The sender has the same user but another pid, so the helper's end must end the connection
    // before the service sees anything.
    sendFromChild(fixture.application.get(), heartbeatBytes(1), std::nullopt);
    ASSERT_TRUE(waitForFlag(fixture.invalidated));
    EXPECT_TRUE(fixture.service->calls().empty());
}

TEST(LinuxSupervisorIpc, AMessageFromAnotherUserEndsTheConnectionUndelivered) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can send as another user; the contract suite covers the check with an injected user";
    HelperEndFixture fixture;
    // The child changes to another user before sending, which needs root.
    sendFromChild(fixture.application.get(), heartbeatBytes(1), 65534);
    ASSERT_TRUE(waitForFlag(fixture.invalidated));
    EXPECT_TRUE(fixture.service->calls().empty());
}

TEST(LinuxSupervisorIpc, SomethingThatIsNotAMessageOfTheProtocolEndsTheConnectionUndelivered) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        int descriptors;
    };
    const auto bindWithoutTask = *wire::encode({1, wire::BindTask{false, "a", "b", "g", "n"}});
    const auto bindWithTask = *wire::encode({1, wire::BindTask{true, "a", "b", "g", "n"}});
    // Each packet is sent with the given number of descriptors, all copies of one /dev/null
    // descriptor. A BindTask whose flag announces a task must carry exactly one, and one whose
    // flag does not must carry none. Garbage, a reply with no call awaiting it and a call meant
    // for the application are refused as well.
    const Case cases[] = {
        {"garbage", {1, 2, 3}, 0},
        {"a reply to nothing asked", *wire::encode({5, wire::BoolReply{true}}), 0},
        {"a call meant for the application", *wire::encode({1, wire::ApplyPressure{1, "g"}}), 0},
        {"a bind whose task is missing", bindWithTask, 0},
        {"a bind with a descriptor it did not announce", bindWithoutTask, 1},
        {"a bind with two tasks", bindWithTask, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case ends its connection, so each one gets a fresh fixture.
        HelperEndFixture fixture;
        ScopedDescriptor nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        std::vector<int> descriptors(static_cast<std::size_t>(c.descriptors), nothing.get());
        ASSERT_TRUE(sendWireBytes(fixture.application.get(), c.bytes, descriptors));
        ASSERT_TRUE(waitForFlag(fixture.invalidated));
        EXPECT_TRUE(fixture.service->calls().empty());
    }
}

TEST(LinuxSupervisorIpc, ABindCarriesAPidfdThatNamesTheApplication) {
    HelperEndFixture fixture;
    auto task = LinuxTaskControl().ownTask();
    ASSERT_TRUE(task.has_value());
    // This process's own pidfd goes with the bind, and the service must see this process's pid as
    // the task's.
    const int pidfd = dynamic_cast<LinuxTaskPort&>(**task).descriptor();
    ASSERT_TRUE(sendWireBytes(fixture.application.get(),
                              *wire::encode({1, wire::BindTask{true, "com.varnel.dictation", "1", "g", "n"}}),
                              {pidfd}));
    auto reply = fixture.readReply();
    ASSERT_TRUE(reply.has_value());
    auto calls = fixture.service->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].taskPid, ::getpid());
}

TEST(LinuxSupervisorIpc, TheApplicationStartsTheHelperDetachedWithOnlyItsConnectionAsDescriptor3) {
    LinuxCodeIdentity identity;
    LinuxSupervisorIpc::Options options;
    // The sleeper runs as the helper, so nothing answers on the connection; only the process
    // itself is inspected.
    options.helperExecutable = testsupport::kSleeperExecutable;
    LinuxSupervisorIpc ipc(identity, std::move(options));
    auto connection = ipc.connectToService(kMemorySupervisorServiceName);
    ASSERT_TRUE(connection.has_value());
    std::atomic<bool> interrupted{false};
    std::atomic<bool> invalidated{false};
    (*connection)->setInterruptionHandler([&] { interrupted = true; });
    (*connection)->setInvalidationHandler([&] { invalidated = true; });
    (*connection)->activate();
    auto peer = (*connection)->peer();
    ASSERT_TRUE(peer.has_value());
    const auto helper = peer->pid;

    std::ifstream status("/proc/" + std::to_string(helper) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // Detached: its parent is not this process, and it runs in another session.
        if (line.starts_with("PPid:")) {
            EXPECT_NE(std::stoi(line.substr(5)), ::getpid());
        }
    }
    EXPECT_NE(::getsid(helper), ::getsid(0));
    // Once the loader and runtime have settled, descriptor 3 is the highest the helper holds, and
    // it must be a socket.
    const auto descriptors = settledDescriptors(helper);
    ASSERT_FALSE(descriptors.empty());
    EXPECT_EQ(descriptors.back(), 3);
    EXPECT_TRUE(
        std::filesystem::read_symlink("/proc/" + std::to_string(helper) + "/fd/3").string().starts_with("socket:"));

    // The helper's end closes when it ends: the application's end is interrupted, then invalidated.
    testsupport::endTestProcess(helper);
    ASSERT_TRUE(waitForFlag(invalidated));
    EXPECT_TRUE(interrupted.load());
    EXPECT_TRUE(ipc.waitUntilConnectionsEnded(std::chrono::seconds(5)));
}

TEST(LinuxSupervisorIpc, AHelperThatCannotBeStartedEndsTheConnectionAndFailsItsCalls) {
    LinuxCodeIdentity identity;
    LinuxSupervisorIpc::Options options;
    // A path that does not exist makes the start fail.
    options.helperExecutable = "/nonexistent/brannoch";
    LinuxSupervisorIpc ipc(identity, std::move(options));
    auto connection = ipc.connectToService(kMemorySupervisorServiceName);
    ASSERT_TRUE(connection.has_value());
    std::atomic<bool> interrupted{false};
    std::atomic<bool> invalidated{false};
    (*connection)->setInterruptionHandler([&] { interrupted = true; });
    (*connection)->setInvalidationHandler([&] { invalidated = true; });
    (*connection)->activate();
    // No helper ever ran, so the connection is invalidated without being interrupted first.
    ASSERT_TRUE(waitForFlag(invalidated));
    EXPECT_FALSE(interrupted.load());
    std::atomic<bool> failed{false};
    (*connection)
        ->remoteService([&](const SupervisorIpcError&) { failed = true; })
        ->heartbeat({"g", "n", 1, 1}, [](std::string) { ADD_FAILURE() << "a reply from no helper"; });
    // failed is read at once: a call on an invalidated connection fails before heartbeat returns,
    // and its reply handler never runs.
    EXPECT_TRUE(failed.load());
    EXPECT_TRUE(ipc.waitUntilConnectionsEnded(std::chrono::seconds(5)));
}

TEST(LinuxSupervisorIpc, AProcessNotStartedAsTheServiceHasNoListener) {
    LinuxCodeIdentity identity;
    LinuxSupervisorIpc::Options options;
    // Standard input is not a connection handed over by the application, so resuming the listener
    // reports unavailable.
    options.inheritedDescriptor = STDIN_FILENO;
    LinuxSupervisorIpc ipc(identity, std::move(options));
    auto listening = ipc.resumeListener([](std::shared_ptr<SupervisorHelperConnection>) { return true; });
    ASSERT_FALSE(listening.has_value());
    EXPECT_EQ(listening.error().code(), SupervisorIpcErrorCode::unavailable);
}

TEST(LinuxSupervisorIpc, OnlyTheNamedServiceCanBeConnectedTo) {
    LinuxCodeIdentity identity;
    LinuxSupervisorIpc ipc(identity);
    // A name other than kMemorySupervisorServiceName is refused as unavailable, and no connection
    // is made.
    auto connection = ipc.connectToService("com.example.other");
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error().code(), SupervisorIpcErrorCode::unavailable);
}

} // namespace
} // namespace orvane::platform::linux_host
