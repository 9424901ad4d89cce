/*
 * Tests how CodeIdentityAuthority records a peer process and later checks it, in a simulated
 * supervision world on virtual time. Each test builds a fresh world with the application code
 * installed and its process running, and establishes the peer. It then changes the installed code,
 * the recorded executable or the process, and checks which failure code each check returns.
 */
#include "brannoch/supervisor/CodeIdentityAuthority.h"

#include "SupervisorTestWorld.h"

#include <gtest/gtest.h>

using brannoch::CodeIdentityAuthority;
using brannoch::SupervisorFailureCode;
using brannoch::testing::applicationCode;
using brannoch::testing::kApplicationPid;
using orvane::platform::SigningInfo;

namespace {

// Member order matters: world is built from time and identities from world, and members are
// initialised in declaration order.
struct AuthorityWorld {
    orvane::concurrency::VirtualTime time;
    orvane::platform::sim::SimSupervisionWorld world{time};
    CodeIdentityAuthority identities{world.codeIdentity(), brannoch::testing::kApplicationBundleFolder, world.uid()};

    // Every test starts from the same state: the application code installed and its process
    // running under kApplicationPid.
    AuthorityWorld() {
        world.installCode(applicationCode());
        world.startProcess({.pid = kApplicationPid, .executable = brannoch::testing::kApplicationExecutable});
    }
};

} // namespace

TEST(CodeIdentityAuthority, RecordsThePeerAsTheCodeItRuns) {
    AuthorityWorld authority;
    const auto peer = authority.identities.establishPeer(kApplicationPid, authority.world.uid());
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->bundleIdentifier, "com.varnel.dictation");
    EXPECT_EQ(peer->buildIdentifier, brannoch::testing::kApplicationBuild);
    EXPECT_EQ(peer->executable, brannoch::testing::kApplicationExecutable);
    EXPECT_EQ(peer->cdHash, applicationCode().codeHash);
    EXPECT_TRUE(authority.identities.revalidateRunningPeer(*peer));
    EXPECT_TRUE(authority.identities.verifyRelaunchTarget(*peer));
}

TEST(CodeIdentityAuthority, ARelaunchTargetThatNoLongerReadsAsTheRecordedCodeIsRefused) {
    // Each case alters one signing field of the installed code: identifier, team, build or code
    // hash. For the same change, the relaunch check reports invalidIdentity while the running-peer
    // check reports targetImageChanged.
    const std::vector<std::pair<const char*, std::function<void(SigningInfo&)>>> cases{
        {"identifier", [](SigningInfo& info) { info.identifier = "com.varnel.dictation.prod"; }},
        {"team", [](SigningInfo& info) { info.teamIdentifier = "ZZZZZZZZZZ"; }},
        {"build", [](SigningInfo& info) { info.buildIdentifier = "feedface"; }},
        {"content", [](SigningInfo& info) { info.codeHash.assign(32, 0x11); }},
    };
    for (const auto& [name, change] : cases) {
        // A fresh world per case keeps one altered install from carrying into the next case.
        AuthorityWorld authority;
        const auto peer = authority.identities.establishPeer(kApplicationPid, authority.world.uid());
        ASSERT_TRUE(peer) << name;
        auto replaced = applicationCode();
        change(replaced);
        authority.world.installCode(replaced);
        const auto target = authority.identities.verifyRelaunchTarget(*peer);
        ASSERT_FALSE(target) << name;
        EXPECT_EQ(target.error().code(), SupervisorFailureCode::invalidIdentity) << name;
        const auto running = authority.identities.revalidateRunningPeer(*peer);
        ASSERT_FALSE(running) << name;
        EXPECT_EQ(running.error().code(), SupervisorFailureCode::targetImageChanged) << name;
    }
}

TEST(CodeIdentityAuthority, AnApplicationMissingFromTheRecordedPlaceIsAChangedImage) {
    AuthorityWorld authority;
    auto peer = authority.identities.establishPeer(kApplicationPid, authority.world.uid());
    ASSERT_TRUE(peer);
    // Only the recorded path changes and the installed code is untouched, yet the relaunch check
    // reports targetImageChanged rather than invalidIdentity.
    peer->executable = "/Applications/Elsewhere/orvane";
    const auto target = authority.identities.verifyRelaunchTarget(*peer);
    ASSERT_FALSE(target);
    EXPECT_EQ(target.error().code(), SupervisorFailureCode::targetImageChanged);
}

TEST(CodeIdentityAuthority, AProcessThatIsGoneCannotBeEstablishedOrRevalidated) {
    AuthorityWorld authority;
    const auto peer = authority.identities.establishPeer(kApplicationPid, authority.world.uid());
    ASSERT_TRUE(peer);
    // After the exit, revalidating the recorded peer gives invalidIdentity, while a new
    // establishPeer for the same pid gives peerEnded, a separate code.
    authority.world.exitProcess(kApplicationPid);
    const auto running = authority.identities.revalidateRunningPeer(*peer);
    ASSERT_FALSE(running);
    EXPECT_EQ(running.error().code(), SupervisorFailureCode::invalidIdentity);
    const auto ended = authority.identities.establishPeer(kApplicationPid, authority.world.uid());
    ASSERT_FALSE(ended);
    EXPECT_EQ(ended.error().code(), SupervisorFailureCode::peerEnded) << "told apart from code that is not ours";
}
