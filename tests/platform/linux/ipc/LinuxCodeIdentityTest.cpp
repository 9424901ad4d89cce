/*
 * Exercises LinuxCodeIdentity on test executables installed with their Info values in a file
 * beside them. Opening code yields the build identifier or refuses incomplete values. A running
 * process is hashed once per file status, and an impostor's process never matches the
 * application's code. Launching refuses code that changed on disk or was not opened by this
 * implementation, and making a requirement refuses malformed identifiers.
 */
#include "platform/linux/ipc/LinuxCodeIdentity.h"

#include "tests/support/BuildLocations.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestExecutables.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace orvane::platform::linux_host {
namespace {

constexpr const char* kIdentityTeam = "K3PD2WQ7LM";

// Ends each started process when the test's scope closes, even when an ASSERT returns early.
struct IdentityProcesses {
    std::vector<std::int32_t> pids;
    ~IdentityProcesses() {
        for (auto pid : pids)
            testsupport::endTestProcess(pid);
    }
    std::int32_t start(const std::filesystem::path& executable) {
        pids.push_back(testsupport::startTestProcess(executable));
        return pids.back();
    }
};

// Turns the asynchronous launch into a result. The completion callback may run on another thread,
// so result is polled under the mutex, yielding between checks. After 30 s the function gives
// launchFailed with "no completion".
std::expected<std::int32_t, CodeIdentityError> launchAndWait(CodeIdentity& identity, const StaticCode& code) {
    std::mutex mutex;
    std::optional<std::expected<std::int32_t, CodeIdentityError>> result;
    identity.launch(code, [&](std::expected<std::int32_t, CodeIdentityError> outcome) {
        std::lock_guard lock(mutex);
        result = std::move(outcome);
    });
    // A guard against a hang, not a measure: a sanitized child starts slowly on a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (result)
                return *result;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected(CodeIdentityError(CodeIdentityErrorCode::launchFailed, "no completion"));
        std::this_thread::yield();
    }
}

TEST(LinuxCodeIdentity, TheBuildIdentifierIsTheSourceRevisionElseTheBundleVersionWithinItsLength) {
    // Each case installs the sleeper with the given identifier, team, source revision and bundle
    // version. A case with no build must fail to open with error, which is invalid in every case
    // here.
    struct Case {
        const char* name;
        testsupport::TestExecutableInfo info;
        std::optional<std::string> build; // none: the read fails
        CodeIdentityErrorCode error = CodeIdentityErrorCode::invalid;
    };
    const std::string longest(128, 'a');
    // The source revision wins over the bundle version, and an empty one fails rather than falling
    // back. 128 characters is the longest accepted build identifier, and a missing identifier or
    // team fails.
    const Case cases[] = {
        {"source revision", {"com.varnel.dictation", kIdentityTeam, "0123abcd", "17"}, "0123abcd"},
        {"bundle version without a source revision", {"com.varnel.dictation", kIdentityTeam, {}, "17"}, "17"},
        {"neither", {"com.varnel.dictation", kIdentityTeam, {}, {}}, std::nullopt},
        {"empty source revision", {"com.varnel.dictation", kIdentityTeam, "", "17"}, std::nullopt},
        {"128 characters", {"com.varnel.dictation", kIdentityTeam, longest, {}}, longest},
        {"129 characters", {"com.varnel.dictation", kIdentityTeam, longest + "a", {}}, std::nullopt},
        {"no identifier", {{}, kIdentityTeam, "0123abcd", {}}, std::nullopt},
        {"no team", {"com.varnel.dictation", {}, "0123abcd", {}}, std::nullopt},
    };
    testsupport::TemporaryDirectory directory;
    LinuxCodeIdentity identity;
    const auto path = directory.path() / "orvane";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same path before opening it.
        testsupport::installTestExecutable(testsupport::kSleeperExecutable, path, 1, c.info);
        auto code = identity.openStaticCode(path);
        // Opening succeeds exactly when a build is expected.
        ASSERT_EQ(code.has_value(), c.build.has_value());
        if (code) {
            EXPECT_EQ((*code)->signingInfo().buildIdentifier, *c.build);
        } else {
            EXPECT_EQ(code.error().code(), c.error);
        }
    }
}

TEST(LinuxCodeIdentity, AnExecutableWithoutInfoValuesIsUnreadable) {
    testsupport::TemporaryDirectory directory;
    const auto path = directory.path() / "orvane";
    testsupport::installTestExecutable(testsupport::kSleeperExecutable, path, 1,
                                       {"com.varnel.dictation", kIdentityTeam, "1", {}});
    // With the Info file beside the executable removed, the code is unreadable rather than
    // invalid.
    std::filesystem::remove(path.string() + ".info.json");
    LinuxCodeIdentity identity;
    auto code = identity.openStaticCode(path);
    ASSERT_FALSE(code.has_value());
    EXPECT_EQ(code.error().code(), CodeIdentityErrorCode::unreadable);
}

TEST(LinuxCodeIdentity, ARunningExecutableIsHashedAgainOnlyWhenItsFileChanged) {
    testsupport::TemporaryDirectory directory;
    const auto path = directory.path() / "orvane";
    testsupport::installTestExecutable(testsupport::kSleeperExecutable, path, 1,
                                       {"com.varnel.dictation", kIdentityTeam, "1", {}});
    IdentityProcesses processes;
    const auto pid = processes.start(path);
    LinuxCodeIdentity identity;

    // The second lookup of the same unchanged process reuses the first hash, so hashCount stays 1.
    ASSERT_TRUE(identity.runningCode(pid).has_value());
    ASSERT_TRUE(identity.runningCode(pid).has_value());
    EXPECT_EQ(identity.hashCount(), 1u);
    // A running executable cannot be written; a new modification time is a change of its status all the same.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    ASSERT_TRUE(identity.runningCode(pid).has_value());
    // The changed status alone forces a second hash.
    EXPECT_EQ(identity.hashCount(), 2u);
}

TEST(LinuxCodeIdentity, AProcessOfAnotherExecutableDoesNotPassForTheApplication) {
    testsupport::TemporaryDirectory directory;
    const auto application = directory.path() / "orvane";
    const auto impostor = directory.path() / "impostor";
    testsupport::installTestExecutable(testsupport::kSleeperExecutable, application, 1,
                                       {"com.varnel.dictation", kIdentityTeam, "1", {}});
    // The same Info values beside other content.
    testsupport::installTestExecutable(testsupport::kSleeperExecutable, impostor, 2,
                                       {"com.varnel.dictation", kIdentityTeam, "1", {}});
    IdentityProcesses processes;
    // The running process is the impostor, while expected is opened from the application's path.
    // Equal Info values must not make the two match.
    const auto pid = processes.start(impostor);
    LinuxCodeIdentity identity;
    auto expected = identity.openStaticCode(application);
    auto running = identity.runningCode(pid);
    ASSERT_TRUE(expected && running);
    // The impostor's different content gives a different hash, and its executable path differs
    // too.
    EXPECT_NE(running->codeHash, (*expected)->signingInfo().codeHash);
    EXPECT_NE(running->executable, (*expected)->signingInfo().executable);
}

TEST(LinuxCodeIdentity, AnExecutableChangedOnDiskAfterItWasCheckedIsNotLaunched) {
    testsupport::TemporaryDirectory directory;
    const auto path = directory.path() / "orvane";
    testsupport::installTestExecutable(testsupport::kSleeperExecutable, path, 1,
                                       {"com.varnel.dictation", kIdentityTeam, "1", {}});
    LinuxCodeIdentity identity;
    auto code = identity.openStaticCode(path);
    ASSERT_TRUE(code.has_value());
    {
        // Appending after openStaticCode changes the file that the opened code describes, so
        // launch must refuse it.
        std::ofstream rewrite(path, std::ios::binary | std::ios::app);
        rewrite << "changed";
    }
    auto pid = launchAndWait(identity, **code);
    ASSERT_FALSE(pid.has_value());
    EXPECT_EQ(pid.error().code(), CodeIdentityErrorCode::launchFailed);
}

TEST(LinuxCodeIdentity, CodeOpenedByAnotherImplementationIsNotLaunched) {
    // Carries signing values like the application's, but it is not a StaticCode made by
    // LinuxCodeIdentity, so launch refuses it.
    struct ForeignCode final : StaticCode {
        SigningInfo info{"com.varnel.dictation", kIdentityTeam, testsupport::kSleeperExecutable,
                         std::vector<std::uint8_t>(32), "1"};
        const SigningInfo& signingInfo() const override { return info; }
    };
    LinuxCodeIdentity identity;
    auto pid = launchAndWait(identity, ForeignCode{});
    ASSERT_FALSE(pid.has_value());
    EXPECT_EQ(pid.error().code(), CodeIdentityErrorCode::launchFailed);
}

TEST(LinuxCodeIdentity, RequirementsWithQuotesOrControlCharactersAreRefused) {
    LinuxCodeIdentity identity;
    // A double quote, a control character and an empty identifier are each refused; the plain
    // identifier below passes.
    for (auto identifier : {"com.varnel\"dictation", "com.varnel\ndictation", ""})
        EXPECT_FALSE(identity.makeRequirement(kIdentityTeam, identifier).has_value()) << identifier;
    EXPECT_TRUE(identity.makeRequirement(kIdentityTeam, "com.varnel.dictation").has_value());
}

} // namespace
} // namespace orvane::platform::linux_host
