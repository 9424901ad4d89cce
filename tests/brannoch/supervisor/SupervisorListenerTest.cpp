/*
 * Checks which peers SupervisorListener accepts, using SupervisorTestWorld's simulated processes
 * and installed code. A session is created only for the application process whose user,
 * executable, code hash and team match what the world installed. A refused connection is
 * invalidated, and applicationInvalidations counts these. Once a session exists, no later
 * connection replaces it, even after it ends, while a refused peer leaves the place free for the
 * application. The requirement is checked again on every message, so a peer whose running code
 * stops matching after it connects loses its connection.
 */
#include "brannoch/supervisor/SupervisorListener.h"

#include "SupervisorTestWorld.h"

#include <gtest/gtest.h>

using brannoch::testing::applicationCode;
using brannoch::testing::kApplicationExecutable;
using brannoch::testing::SupervisorTestWorld;

TEST(SupervisorListener, AcceptsTheApplicationOnceAndNoOtherConnectionEver) {
    SupervisorTestWorld world;
    auto first = world.connect();
    ASSERT_NE(world.listener().session(), nullptr);
    EXPECT_EQ(world.listener().session()->peerIdentity().pid, brannoch::testing::kApplicationPid);
    // The accepted connection has not been invalidated by the listener.
    EXPECT_EQ(world.applicationInvalidations(), 0);
    // The test ends the first connection itself, which makes invalidation 1; the refused second
    // connection makes it 2.
    first->invalidate();
    world.time().runUntilIdle();
    const auto session = world.listener().session();
    world.world().startProcess({.pid = 4243, .executable = kApplicationExecutable});
    world.connect(4243);
    // The later peer runs the same executable but gets no new session; the old session pointer
    // stays.
    EXPECT_EQ(world.listener().session(), session);
    EXPECT_EQ(world.applicationInvalidations(), 2) << "the second connection was refused";
}

TEST(SupervisorListener, RefusesPeersThatAreNotTheApplicationShippingThisHelper) {
    struct PeerCase {
        const char* name;
        std::function<std::int32_t(SupervisorTestWorld&)> startPeer;
    };
    const PeerCase cases[] = {
        {"another user",
         [](SupervisorTestWorld& world) {
             // Same executable, but uid 502 is not the world's user.
             world.world().startProcess({.pid = 5001, .executable = kApplicationExecutable, .uid = 502});
             return 5001;
         }},
        {"pid 1",
         [](SupervisorTestWorld& world) {
             // pid 1 is refused even though it runs the application's executable.
             world.world().startProcess({.pid = 1, .executable = kApplicationExecutable});
             return 1;
         }},
        {"another build elsewhere",
         [](SupervisorTestWorld& world) {
             auto other = applicationCode();
             other.executable = "/tmp/Orvane copy/orvane";
             // Both the location and the 32-byte code hash differ from the installed application.
             other.codeHash.assign(32, 0x01);
             world.world().installCode(other);
             world.world().startProcess({.pid = 5002, .executable = other.executable});
             return 5002;
         }},
        {"another team",
         [](SupervisorTestWorld& world) {
             auto other = applicationCode();
             other.executable = "/tmp/Other/orvane";
             // Only the executable location and the signing team differ here.
             other.teamIdentifier = "ZZZZZZZZZZ";
             world.world().installCode(other);
             world.world().startProcess({.pid = 5003, .executable = other.executable});
             return 5003;
         }},
        {"the application changed on disk since it started",
         [](SupervisorTestWorld& world) {
             // The installed code changes after the application started, so its running code no
             // longer matches what is on disk.
             world.world().installCode(applicationCode("com.varnel.dictation", 0x02));
             return brannoch::testing::kApplicationPid;
         }},
    };
    for (const PeerCase& c : cases) {
        SupervisorTestWorld world;
        const std::int32_t pid = c.startPeer(world);
        world.connect(pid);
        EXPECT_EQ(world.listener().session(), nullptr) << c.name;
        EXPECT_EQ(world.applicationInvalidations(), 1) << c.name;
        // Only when the refused peer was some other process can the real application still
        // connect; in the changed-on-disk case the application itself is the refused peer.
        if (pid != brannoch::testing::kApplicationPid) {
            world.connect();
            EXPECT_NE(world.listener().session(), nullptr) << c.name << ": a refused peer does not use up the one";
        }
    }
}

TEST(SupervisorListener, RefusesABuildTheHelperDoesNotServe) {
    // A build identifier that the helper does not serve gets no session even though it is
    // otherwise the application.
    SupervisorTestWorld world(applicationCode("com.varnel.dictation.bt"));
    world.connect();
    EXPECT_EQ(world.listener().session(), nullptr);
}

TEST(SupervisorListener, AHelperOutsideItsApplicationsBundleRefusesEveryone) {
    // When the helper itself lies outside the application's bundle, every peer is refused.
    SupervisorTestWorld world(applicationCode(), "/opt/elsewhere");
    world.connect();
    EXPECT_EQ(world.listener().session(), nullptr);
}

TEST(SupervisorListener, ThePeerRequirementGuardsEveryLaterMessage) {
    SupervisorTestWorld world;
    world.connect();
    ASSERT_NE(world.listener().session(), nullptr);
    // Once the running application no longer meets the requirement its messages are refused and the connection ends.
    world.world().changeProcess(brannoch::testing::kApplicationPid,
                                [](auto& process) { process.runningCode->teamIdentifier = "ZZZZZZZZZZ"; });
    // bind returns nullopt because no reply came: the message was refused.
    EXPECT_EQ(world.bind(), std::nullopt);
    world.time().runUntilIdle();
    EXPECT_EQ(world.exitStatus(), 0) << "the connection was lost before any containment";
}
