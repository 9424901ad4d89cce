/*
 * Runs one typed suite against a simulated supervision world and the Linux code identity. Each
 * world installs executables with given Info values, starts and stops processes, reads the digest
 * of the image a process really runs and waits for events. Tests compare a file's static code
 * information with what a running process reports, check replacement on disk, ended processes and
 * team-and-identifier requirements, and launch checked code. The fixture's launch turns the
 * callback completion into a returned value and hands each launched process to the world so the
 * Linux world can end it.
 */
#include "platform/ipc/CodeIdentity.h"

#include "concurrency/VirtualTime.h"
#include "platform/linux/ipc/LinuxCodeIdentity.h"
#include "platform/sim/SimSupervisionWorld.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/BuildLocations.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestExecutables.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace orvane::platform {
namespace {

// What a test puts on disk: an executable with its Info values. Executables of the same `content` are identical.
struct CodeFixture {
    // Info values written with the executable and read back through signingInfo.
    std::string identifier;
    std::string team;
    std::string build;
    // Equal values give identical executables, and so equal digests; the simulated world uses it
    // as each byte of a 32-byte digest.
    int content = 0;
};

// Code on a simulated disk; its digest stands in for the content.
struct SimCodeWorld {
    static constexpr std::string_view kName = "Sim";
    concurrency::VirtualTime time;
    sim::SimSupervisionWorld world{time};
    // Each start takes the next pid: 6000, 6001 and so on.
    std::int32_t nextPid = 6000;

    CodeIdentity& identity() { return world.codeIdentity(); }
    std::filesystem::path install(const std::string& name, const CodeFixture& code) {
        const std::filesystem::path path = "/Apps/Orvane/" + name;
        // Installing again at an existing path replaces its code, which the replacement tests rely
        // on. Content 1 gives a digest of 32 bytes each 0x01.
        world.installCode({code.identifier, code.team, path,
                           std::vector<std::uint8_t>(32, static_cast<std::uint8_t>(code.content)), code.build});
        return path;
    }
    std::filesystem::path missing() { return "/Apps/Orvane/nothing-here"; }
    std::int32_t start(const std::filesystem::path& executable) {
        const auto pid = nextPid++;
        world.startProcess({.pid = pid, .executable = executable});
        return pid;
    }
    void stop(std::int32_t pid) { world.exitProcess(pid); }
    // The digest of the image the process really runs.
    std::vector<std::uint8_t> imageDigest(std::int32_t pid) { return world.process(pid)->runningCode->codeHash; }
    bool runUntil(const std::function<bool()>& done) { return testsupport::runVirtualTimeUntil(time, done); }
    // Simulated processes need nothing ended at teardown.
    void track(std::int32_t) {}
};

// Copies of the test sleeper with their Info values in a temporary folder; processes really started and launched.
struct LinuxCodeWorld {
    static constexpr std::string_view kName = "Linux";
    testsupport::TemporaryDirectory directory;
    platform::linux_host::LinuxCodeIdentity codeIdentity;
    // Every process started or launched here, ended by the destructor.
    std::vector<std::int32_t> processes;

    ~LinuxCodeWorld() {
        for (auto pid : processes)
            testsupport::endTestProcess(pid);
    }
    CodeIdentity& identity() { return codeIdentity; }
    std::filesystem::path install(const std::string& name, const CodeFixture& code) {
        const auto path = directory.path() / name;
        // A copy of the test sleeper whose contents vary with `content`, carrying the Info values;
        // the last field stays empty.
        testsupport::installTestExecutable(testsupport::kSleeperExecutable, path, code.content,
                                           {code.identifier, code.team, code.build, {}});
        return path;
    }
    std::filesystem::path missing() { return directory.path() / "nothing-here"; }
    std::int32_t start(const std::filesystem::path& executable) {
        const auto pid = testsupport::startTestProcess(executable);
        processes.push_back(pid);
        return pid;
    }
    void stop(std::int32_t pid) { testsupport::endTestProcess(pid); }
    std::vector<std::uint8_t> imageDigest(std::int32_t pid) { return testsupport::runningImageDigest(pid); }
    // Polls by yielding until `done` holds or kRealWaitLimit passes; `done` may depend on a
    // callback from another thread.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::kRealWaitLimit;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return done();
    }
    // Launched processes are ended at teardown, like started ones.
    void track(std::int32_t pid) { processes.push_back(pid); }
};

// Same identifier and team as kCodeApp but another build and content, so the two digests differ.
const CodeFixture kCodeApp{"com.varnel.dictation", "K3PD2WQ7LM", "0123abcd", 1};
const CodeFixture kCodeOtherBuild{"com.varnel.dictation", "K3PD2WQ7LM", "4567ef01", 2};

template <class World>
class CodeIdentityContract : public ::testing::Test {
protected:
    World world;

    // Launches `code` and waits for the completion (from whatever thread it comes).
    std::expected<std::int32_t, CodeIdentityError> launch(const StaticCode& code) {
        // Shared so the callback can still write after launch has returned on a timeout; the mutex
        // guards the result because the completion may arrive on any thread.
        auto state =
            std::make_shared<std::pair<std::mutex, std::optional<std::expected<std::int32_t, CodeIdentityError>>>>();
        world.identity().launch(code, [state](std::expected<std::int32_t, CodeIdentityError> result) {
            std::lock_guard lock(state->first);
            state->second = std::move(result);
        });
        // EXPECT rather than ASSERT, because the function must return a value; without a
        // completion it answers launchFailed with "no completion".
        EXPECT_TRUE(world.runUntil([&] {
            std::lock_guard lock(state->first);
            return state->second.has_value();
        }));
        std::lock_guard lock(state->first);
        if (!state->second)
            return std::unexpected(CodeIdentityError(CodeIdentityErrorCode::launchFailed, "no completion"));
        // Only a successful launch yields a pid to track.
        if (*state->second)
            world.track(**state->second);
        return *state->second;
    }
};

using CodeIdentityImplementations = ::testing::Types<SimCodeWorld, LinuxCodeWorld>;
TYPED_TEST_SUITE(CodeIdentityContract, CodeIdentityImplementations, testsupport::ImplementationName);

TYPED_TEST(CodeIdentityContract, StaticCodeCarriesTheIdentityOfTheExecutableAndTheDigestOfItsContent) {
    const auto first = this->world.install("orvane", kCodeApp);
    // The same content under another name must give the same digest.
    const auto copy = this->world.install("orvane-copy", kCodeApp);
    const auto other = this->world.install("orvane-other", kCodeOtherBuild);
    auto code = this->world.identity().openStaticCode(first);
    auto sameContent = this->world.identity().openStaticCode(copy);
    auto otherContent = this->world.identity().openStaticCode(other);
    ASSERT_TRUE(code && sameContent && otherContent);

    const auto& info = (*code)->signingInfo();
    EXPECT_EQ(info.identifier, "com.varnel.dictation");
    EXPECT_EQ(info.teamIdentifier, "K3PD2WQ7LM");
    EXPECT_EQ(info.buildIdentifier, "0123abcd");
    EXPECT_EQ(info.executable.filename(), "orvane");
    // The digest must be at least kMinimumCodeHashBytes long.
    EXPECT_GE(info.codeHash.size(), kMinimumCodeHashBytes);
    EXPECT_EQ(info.codeHash, (*sameContent)->signingInfo().codeHash);
    EXPECT_NE(info.codeHash, (*otherContent)->signingInfo().codeHash);
    EXPECT_EQ((*otherContent)->signingInfo().buildIdentifier, "4567ef01");
}

TYPED_TEST(CodeIdentityContract, OpeningAMissingExecutableFailsWithNotFound) {
    auto code = this->world.identity().openStaticCode(this->world.missing());
    ASSERT_FALSE(code.has_value());
    EXPECT_EQ(code.error().code(), CodeIdentityErrorCode::notFound);
}

TYPED_TEST(CodeIdentityContract, RunningCodeOfAProcessIsTheCodeItWasStartedFrom) {
    const auto path = this->world.install("orvane", kCodeApp);
    const auto pid = this->world.start(path);
    auto running = this->world.identity().runningCode(pid);
    auto onDisk = this->world.identity().openStaticCode(path);
    ASSERT_TRUE(running.has_value());
    ASSERT_TRUE(onDisk.has_value());
    // The whole signing information must match, not just the digest.
    EXPECT_EQ(*running, (*onDisk)->signingInfo());
}

TYPED_TEST(CodeIdentityContract, RunningCodeIsRefusedOnceItsExecutableWasReplacedOnDisk) {
    const auto path = this->world.install("orvane", kCodeApp);
    const auto pid = this->world.start(path);
    // Replaces the file under the running process's path with other content.
    this->world.install("orvane", kCodeOtherBuild);
    auto running = this->world.identity().runningCode(pid);
    ASSERT_FALSE(running.has_value());
    EXPECT_EQ(running.error().code(), CodeIdentityErrorCode::deleted);
}

TYPED_TEST(CodeIdentityContract, RunningCodeOfAnEndedProcessIsNotFound) {
    const auto pid = this->world.start(this->world.install("orvane", kCodeApp));
    // After the process has ended, its pid names no running code.
    this->world.stop(pid);
    auto running = this->world.identity().runningCode(pid);
    ASSERT_FALSE(running.has_value());
    EXPECT_EQ(running.error().code(), CodeIdentityErrorCode::notFound);
}

TYPED_TEST(CodeIdentityContract, RunningCodeMeetsOnlyARequirementOfItsOwnTeamAndIdentifier) {
    struct Case {
        const char* team;
        const char* identifier;
        bool met;
    };
    // Only the exact team and identifier pass: a team differing in one character, an identifier
    // with a suffix or one missing its last character all fail.
    const Case cases[] = {
        {"K3PD2WQ7LM", "com.varnel.dictation", true},
        {"K3PD2WQ7LX", "com.varnel.dictation", false},
        {"K3PD2WQ7LM", "com.varnel.dictation.dev", false},
        {"K3PD2WQ7LM", "com.varnel.dictatio", false},
    };
    // One process is checked against every case.
    const auto pid = this->world.start(this->world.install("orvane", kCodeApp));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.team) + " " + c.identifier);
        auto requirement = this->world.identity().makeRequirement(c.team, c.identifier);
        // Making a requirement succeeds for any non-empty pair; only checking decides.
        ASSERT_TRUE(requirement.has_value());
        auto checked = this->world.identity().checkRunningCode(pid, *requirement);
        EXPECT_EQ(checked.has_value(), c.met);
        if (!c.met) {
            EXPECT_EQ(checked.error().code(), CodeIdentityErrorCode::requirementNotMet);
        }
    }
}

TYPED_TEST(CodeIdentityContract, AnEmptyRequirementIsRefused) {
    // Either value empty makes the requirement itself fail to be made.
    for (auto [team, identifier] : {std::pair{"", "com.varnel.dictation"}, std::pair{"K3PD2WQ7LM", ""}}) {
        auto requirement = this->world.identity().makeRequirement(team, identifier);
        ASSERT_FALSE(requirement.has_value());
        EXPECT_EQ(requirement.error().code(), CodeIdentityErrorCode::requirementRefused);
    }
}

TYPED_TEST(CodeIdentityContract, LaunchStartsTheCheckedCodeInANewProcess) {
    const auto path = this->world.install("orvane", kCodeApp);
    auto code = this->world.identity().openStaticCode(path);
    ASSERT_TRUE(code.has_value());
    auto pid = this->launch(**code);
    ASSERT_TRUE(pid.has_value()) << pid.error().what();
    auto running = this->world.identity().runningCode(*pid);
    ASSERT_TRUE(running.has_value()) << running.error().what();
    EXPECT_EQ(*running, (*code)->signingInfo());
    // Ends the launched process; the Linux world also ends it again at teardown.
    this->world.stop(*pid);
}

// The check and the launch are split by a replacement: launch must run the image that was checked,
// not what the path names at launch time.
TYPED_TEST(CodeIdentityContract, LaunchRunsTheCheckedImageEvenWhenThePathWasGivenToAnotherFileAfterTheCheck) {
    const auto path = this->world.install("orvane", kCodeApp);
    auto code = this->world.identity().openStaticCode(path);
    ASSERT_TRUE(code.has_value());
    this->world.install("orvane", kCodeOtherBuild);

    auto pid = this->launch(**code);
    ASSERT_TRUE(pid.has_value()) << pid.error().what();
    // The running image's digest is compared with the checked one, independently of runningCode.
    EXPECT_EQ(this->world.imageDigest(*pid), (*code)->signingInfo().codeHash);
    // What now lies under the name is not what runs: the running code is refused.
    auto running = this->world.identity().runningCode(*pid);
    ASSERT_FALSE(running.has_value());
    EXPECT_EQ(running.error().code(), CodeIdentityErrorCode::deleted);
    this->world.stop(*pid);
}

} // namespace
} // namespace orvane::platform
