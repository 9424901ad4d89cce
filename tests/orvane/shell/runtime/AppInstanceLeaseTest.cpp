/*
 * Tests the single-instance lease: AppInstanceLease::lock on a file, and InstanceLeaseHolder,
 * which names the lease file by a hash of the bundle identifier, keeps it in an owner-only folder
 * and writes a trace event. Contention between processes comes from a forked child that locks the
 * file, reports over a pipe and then waits to be killed. The lock tests cover a fresh private
 * file, a lease freed when its holder dies or releases it, and files whose mode, link count or
 * type make lock answer unavailable without locking.
 */
#include "orvane/shell/runtime/AppInstanceLease.h"

#include "concurrency/VirtualTime.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/shell/runtime/InstanceLeaseHolder.h"
#include "orvane/shell/runtime/LaunchTrace.h"
#include "platform/sim/SimDesktop.h"
#include "tests/orvane/shell/runtime/LaunchTestWorld.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Outcome = AppInstanceLease::Outcome;
using Disposition = AppInstallationPolicy::LeaseDisposition;

// A child process that takes the lease and keeps it until it is killed.
class LeaseHoldingChild {
public:
    // The pipe makes the parent block until the child has tried to lock, so the test knows the
    // child's outcome before it checks its own.
    explicit LeaseHoldingChild(const fs::path& file) {
        int ready[2];
        if (::pipe(ready) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        // In the child: lock the file, write a one-byte answer, then pause forever, so the child
        // never goes back into the test body and only a kill ends it.
        if (pid_ == 0) {
            ::close(ready[0]);
            auto result = AppInstanceLease::lock(file);
            const char answer = result.outcome == Outcome::acquired ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        // A short read, for example when the child died before writing, counts as not locked.
        locked_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~LeaseHoldingChild() { stop(); }
    // SIGKILL followed by waitpid reaps the child; resetting pid_ makes any later stop, including
    // the destructor's, do nothing.
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    bool locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    bool locked_ = false;
};

class AppInstanceLeaseTest : public ::testing::Test {
protected:
    testsupport::TemporaryDirectory folder;
    // The lease path does not exist yet; each test plants what it needs.
    fs::path file = folder.path() / "lease";
};

TEST_F(AppInstanceLeaseTest, AFreshFileIsCreatedPrivateAndLocked) {
    auto result = AppInstanceLease::lock(file);
    ASSERT_EQ(result.outcome, Outcome::acquired);
    ASSERT_NE(result.lease, nullptr);
    // The new file gets mode 0600 (owner read and write only) and stays empty.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(AppInstanceLeaseTest, ALeaseHeldByAnotherProcessIsReportedHeldAndFreedWhenThatProcessEnds) {
    LeaseHoldingChild child(file);
    ASSERT_TRUE(child.locked());
    EXPECT_EQ(AppInstanceLease::lock(file).outcome, Outcome::held);
    child.stop(); // a crashed holder: its lock ends with it, the file stays
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(AppInstanceLease::lock(file).outcome, Outcome::acquired);
}

TEST_F(AppInstanceLeaseTest, ReleasingTheLeaseLetsTheNextCopyLock) {
    auto first = AppInstanceLease::lock(file);
    ASSERT_EQ(first.outcome, Outcome::acquired);
    // Even inside the same process, a second lock answers held while the first lease is alive.
    EXPECT_EQ(AppInstanceLease::lock(file).outcome, Outcome::held);
    // Releasing the lease object drops its lock, so the next lock succeeds.
    first.lease.reset();
    EXPECT_EQ(AppInstanceLease::lock(file).outcome, Outcome::acquired);
}

TEST_F(AppInstanceLeaseTest, AFileThatFailsItsChecksIsNeverLockedAndIsUnavailableNotHeld) {
    struct Case {
        const char* label;
        std::function<void()> plant;
    };
    // Each plant leaves something lock must refuse: group or other permission bits, a link count
    // of two, a symbolic link, or a folder.
    const Case cases[] = {
        {"mode 0644",
         [&] {
             testsupport::writeFile(file, "");
             ::chmod(file.c_str(), 0644);
         }},
        {"mode 0602",
         [&] {
             testsupport::writeFile(file, "");
             ::chmod(file.c_str(), 0602);
         }},
        {"a second hard link",
         [&] {
             testsupport::writeFile(folder.path() / "other", "");
             ::chmod((folder.path() / "other").c_str(), 0600);
             fs::create_hard_link(folder.path() / "other", file);
         }},
        {"a symbolic link", [&] { fs::create_symlink(folder.path() / "elsewhere", file); }},
        {"a folder", [&] { fs::create_directory(file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Both paths are cleared so each case starts with neither the file nor its hard-link
        // partner.
        fs::remove_all(file);
        fs::remove_all(folder.path() / "other");
        c.plant();
        EXPECT_EQ(AppInstanceLease::lock(file).outcome, Outcome::unavailable);
        // The link target never appears, so lock neither followed the link nor created a file
        // through it.
        EXPECT_FALSE(fs::exists(folder.path() / "elsewhere"));
    }
}

class InstanceLeaseHolderTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    testsupport::TemporaryDirectory folder;
    platform::sim::SimDesktop desktop{time, {.fileSystemRoot = folder.path()}};
    LaunchTrace trace{folder.path() / "trace.log", time};
    PrivateFileBoundary privateFiles{desktop.fileSystem(), desktop.process(), desktop.crypto()};
    InstanceLeaseHolder holder{desktop.fileSystem(), desktop.crypto(), privateFiles, trace};

    // Where acquire puts leases when it is given no folder: a fixed subfolder of the user's
    // temporary directory.
    fs::path defaultLeaseFolder() { return *desktop.fileSystem().userTemporaryDirectory() / "tavrin-instance-leases"; }
    std::vector<std::string> events() { return testsupport::traceEvents(folder.path() / "trace.log"); }
};

TEST_F(InstanceLeaseHolderTest, TheLeaseFileIsNamedByTheSha256OfTheBundleIdentifier) {
    EXPECT_EQ(InstanceLeaseHolder::leaseFileName(desktop.crypto(), "abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(InstanceLeaseHolderTest, AcquiresOnceInThePrivateFolderAndAnswersAcquiredWhileHeld) {
    EXPECT_EQ(holder.acquire("com.varnel.dictation"), Disposition::acquired);
    const auto leaseFile =
        defaultLeaseFolder() / InstanceLeaseHolder::leaseFileName(desktop.crypto(), "com.varnel.dictation");
    EXPECT_TRUE(fs::exists(leaseFile));
    // The holder creates the default lease folder with owner-only mode 0700.
    EXPECT_EQ(fs::status(defaultLeaseFolder()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(holder.acquire("com.varnel.dictation"), Disposition::acquired);
    EXPECT_EQ(events(), std::vector<std::string>{"ensureSingleInstance"}); // the second answer touches nothing
    // A separate lock on the same file sees the lease held until the holder releases it.
    EXPECT_EQ(AppInstanceLease::lock(leaseFile).outcome, AppInstanceLease::Outcome::held);
    holder.release();
    EXPECT_EQ(AppInstanceLease::lock(leaseFile).outcome, AppInstanceLease::Outcome::acquired);
}

TEST_F(InstanceLeaseHolderTest, AMissingOrEmptyIdentifierIsUnavailableWithoutATrace) {
    // A missing or empty identifier is rejected before any trace is written.
    EXPECT_EQ(holder.acquire(std::nullopt), Disposition::unavailable);
    EXPECT_EQ(holder.acquire(""), Disposition::unavailable);
    EXPECT_TRUE(events().empty());
}

TEST_F(InstanceLeaseHolderTest, AHolderInAnotherProcessMakesTheLeaseHeld) {
    const auto leaseFolder = folder.path() / "leases";
    fs::create_directories(leaseFolder);
    ::chmod(leaseFolder.c_str(), 0700);
    LeaseHoldingChild child(leaseFolder / InstanceLeaseHolder::leaseFileName(desktop.crypto(), "com.varnel.dictation"));
    ASSERT_TRUE(child.locked());
    // While another process holds the lease, acquire answers held and keeps nothing; after that
    // process dies, the same call acquires it.
    EXPECT_EQ(holder.acquire("com.varnel.dictation", leaseFolder), Disposition::held);
    EXPECT_FALSE(holder.holdsLease());
    child.stop();
    EXPECT_EQ(holder.acquire("com.varnel.dictation", leaseFolder), Disposition::acquired);
}

TEST_F(InstanceLeaseHolderTest, ALeaseFolderThatCannotBeMadeFailsOpen) {
    const auto temporary = desktop.fileSystem().userTemporaryDirectory();
    ASSERT_TRUE(temporary);
    // A plain file sits where the folder should be, so acquire cannot make the folder. It answers
    // unavailable rather than held, after writing its trace event.
    testsupport::writeFile(*temporary / "tavrin-instance-leases", "a file in the way");
    EXPECT_EQ(holder.acquire("com.varnel.dictation"), Disposition::unavailable);
    EXPECT_FALSE(holder.holdsLease());
    EXPECT_EQ(events(), std::vector<std::string>{"ensureSingleInstance"});
}

} // namespace
} // namespace orvane
