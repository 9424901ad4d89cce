/*
 * Tests how ReadyResultOutboxLock opens an account's outbox. It creates the outbox private on
 * first staging, refuses a damaged lock file, linked paths and bad account names, waits on an
 * advisory lock held elsewhere, and clears leftover temporaries. ForeignOutboxLock takes the flock
 * through its own descriptor, and ReleasingClocks drops that lock after a second of virtual sleep,
 * so waits run on virtual time without real delay. everyOperation lists the entry points that open
 * the outbox, so one test can check each of them.
 */
#include "ReadyResultOutboxTestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orvane::testsupport {
namespace {

using Code = ReadyResultOutboxErrorCode;

// Another holder of the outbox's advisory lock: a second open file description, as another process would have.
class ForeignOutboxLock {
public:
    // flock locks belong to an open file description, so this separate open conflicts with the
    // outbox's own lock even within one process. Read-only access is enough for LOCK_EX.
    explicit ForeignOutboxLock(const fs::path& lockFile) : descriptor_(::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC)) {
        EXPECT_GE(descriptor_, 0);
        // LOCK_NB makes the constructor fail at once instead of waiting if the lock is already
        // taken.
        EXPECT_EQ(::flock(descriptor_, LOCK_EX | LOCK_NB), 0);
    }
    ~ForeignOutboxLock() { release(); }
    void release() {
        // Closing the descriptor drops the lock, and resetting it to -1 makes a second release,
        // such as the destructor's, do nothing.
        if (descriptor_ >= 0) {
            ::close(descriptor_);
            descriptor_ = -1;
        }
    }

private:
    int descriptor_;
};

class ReadyResultOutboxLockTest : public OutboxFixture {
protected:
    // Every operation that opens the outbox, named for the failure messages.
    std::vector<std::pair<const char*, std::function<void()>>> everyOperation() {
        // The listed operations target request 1, the record that each test commits first.
        const ReadyResultOutboxPayload payload = outboxPayload(1);
        return {
            {"commit", [this, payload] { commit(payload); }},
            {"load", [this] { outbox().loadStaged(outboxRequestID(1), accountRoot_, kNamespace); }},
            {"inventory", [this] { inventory(); }},
            {"remove", [this, payload] { outbox().remove(payload, accountRoot_, kNamespace); }},
            {"remove all", [this] { maintenance().removeAll(accountRoot_, kNamespace); }},
            {"strip audio", [this] { maintenance().stripAudio({outboxRequestID(1)}, accountRoot_, kNamespace); }},
            {"measure", [this] { maintenance().measureBytes({outboxRequestID(1)}, {}, accountRoot_, kNamespace); }},
        };
    }
};

TEST_F(ReadyResultOutboxLockTest, CreatingOpenOfAFreshAccountMakesThePrivateOutbox) {
    EXPECT_EQ(commit(outboxPayload(1)), ReadyResultOutboxStage::committed);
    // The outbox folder has mode 0700, and its lock and marker files are empty with mode 0600.
    EXPECT_EQ(outboxModeOf(outboxDirectory()), 0700u);
    for (const char* name : {".outbox.lock", ".metadata_never_index"}) {
        EXPECT_EQ(outboxModeOf(outboxDirectory() / name), 0600u) << name;
        EXPECT_EQ(fs::file_size(outboxDirectory() / name), 0u) << name;
    }
}

TEST_F(ReadyResultOutboxLockTest, OpeningWithoutCreatingAMissingAccountCreatesNothingAndFindsNothingStaged) {
    // Removing the account folder checks that readers and removers open without creating anything.
    // They report nothing staged, succeed, and leave no folder behind.
    fs::remove_all(accountDirectory());
    EXPECT_EQ(inventory(), ReadyResultOutboxInventory{});
    EXPECT_EQ(outbox().loadStaged(outboxRequestID(1), accountRoot_, kNamespace), std::nullopt);
    EXPECT_NO_THROW(outbox().remove(outboxPayload(1), accountRoot_, kNamespace));
    EXPECT_NO_THROW(maintenance().removeAll(accountRoot_, kNamespace));
    EXPECT_EQ(maintenance().measureBytes({outboxRequestID(1)}, {}, accountRoot_, kNamespace), 0u);
    EXPECT_FALSE(outboxItemPresent(accountDirectory()));
}

TEST_F(ReadyResultOutboxLockTest, StagingCreatesTheAccountFolderButNeverTheAccountDataRoot) {
    fs::remove_all(accountDirectory());
    EXPECT_EQ(commit(outboxPayload(1)), ReadyResultOutboxStage::committed);
    // Staging recreates a missing account folder. With the account data root gone, however, it
    // fails with accountDirectoryMissing and creates nothing.
    fs::remove_all(accountRoot_);
    expectOutboxError(Code::accountDirectoryMissing, [&] { commit(outboxPayload(1)); });
    EXPECT_FALSE(outboxItemPresent(accountRoot_));
}

TEST_F(ReadyResultOutboxLockTest, AnOutboxWithoutItsLockFileHoldsNothingForReaders) {
    commit(outboxPayload(1));
    // Readers do not recreate a deleted lock file; they treat the outbox as empty.
    fs::remove(outboxDirectory() / ".outbox.lock");
    EXPECT_EQ(inventory(), ReadyResultOutboxInventory{});
    EXPECT_FALSE(outboxItemPresent(outboxDirectory() / ".outbox.lock"));
}

TEST_F(ReadyResultOutboxLockTest, ALockFileWithContentBlocksEveryOperationAndIsLeftAsItIs) {
    commit(outboxPayload(1));
    // Every operation treats a non-empty lock file as corrupt and never rewrites it.
    outboxWriteRaw(outboxDirectory() / ".outbox.lock", "x");
    for (const auto& [name, operation] : everyOperation()) {
        SCOPED_TRACE(name);
        expectOutboxError(Code::corruptRecord, operation);
    }
    EXPECT_EQ(orvane::testsupport::readFile(outboxDirectory() / ".outbox.lock"), "x");
}

TEST_F(ReadyResultOutboxLockTest, ALockHeldElsewhereForTheWholeWaitEndsInLockBusyAfterAboutAHundredAttempts) {
    commit(outboxPayload(1));
    ForeignOutboxLock foreign(outboxDirectory() / ".outbox.lock");
    const auto start = time_.uptime();
    // While the foreign lock is held, each operation gives up with lockBusy after exactly 2,000 ms
    // of virtual uptime.
    for (const auto& [name, operation] : everyOperation()) {
        SCOPED_TRACE(name);
        const auto before = time_.uptime();
        expectOutboxError(Code::lockBusy, operation);
        EXPECT_EQ(time_.uptime() - before, std::chrono::milliseconds(2'000));
    }
    EXPECT_GT(time_.uptime(), start);
}

// Releases the foreign lock once a second of waiting has passed on the clocks the outbox sleeps on.
class ReleasingClocks final : public concurrency::Clocks {
public:
    ReleasingClocks(concurrency::VirtualTime& time, ForeignOutboxLock& foreign) : time_(time), foreign_(foreign) {}
    concurrency::ContinuousInstant continuousNow() const override { return time_.continuousNow(); }
    concurrency::UptimeInstant uptime() const override { return time_.uptime(); }
    concurrency::WallInstant wallNow() const override { return time_.wallNow(); }
    void blockingSleep(concurrency::Duration duration) override {
        ++sleeps;
        time_.blockingSleep(duration);
        // The release happens on the first sleep that ends one second or more after construction.
        if (time_.uptime() - start_ >= std::chrono::seconds(1)) {
            foreign_.release();
        }
    }
    int sleeps = 0;

private:
    concurrency::VirtualTime& time_;
    ForeignOutboxLock& foreign_;
    // start_ is declared after time_, so time_ is already bound when this initialiser reads it.
    concurrency::UptimeInstant start_ = time_.uptime();
};

TEST_F(ReadyResultOutboxLockTest, ALockReleasedAfterOneSecondIsTakenOnTheNextAttempt) {
    commit(outboxPayload(1));
    ForeignOutboxLock foreign(outboxDirectory() / ".outbox.lock");
    ReleasingClocks clocks(time_, foreign);
    // Building the checks, merge, lock and I/O by hand makes the lock sleep on ReleasingClocks
    // instead of the fixture's clocks.
    ReadyResultOutboxFileChecks checks(boundary_, crypto_);
    LegacyOutboxMerge merge(boundary_, checks);
    ReadyResultOutboxLock lock(boundary_, checks, merge, clocks);
    ReadyResultOutboxIO io(boundary_, checks, lock);
    EXPECT_EQ(io.inventory(accountRoot_, kNamespace).committed.size(), 1u);
    // Fifty sleeps reach one second, which is 20 ms each if they are equal. The attempt after the
    // fiftieth sleep takes the lock and finds the one committed record.
    EXPECT_EQ(clocks.sleeps, 50);
}

TEST_F(ReadyResultOutboxLockTest, SixtyFiveTemporariesTakeTwoOpensToClear) {
    commit(outboxPayload(1));
    for (int i = 0; i < 65; ++i) {
        // Sixty-five leftover atomic-writer temporaries are one more than a single open clears.
        outboxWriteRaw(outboxDirectory() / (".tavrin-atomic-" + std::to_string(i) + ".tmp"), "partial");
    }
    // The first open removes all but one temporary and then fails with resourceLimit. The next
    // open clears the last one and succeeds, leaving only the marker, the lock and the record's
    // files.
    expectOutboxError(Code::resourceLimit, [&] { inventory(); });
    std::size_t left = 0;
    for (const std::string& name : outboxNames(outboxDirectory())) {
        left += name.starts_with(".tavrin-atomic-") ? 1 : 0;
    }
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(inventory().committed.size(), 1u);
    EXPECT_EQ(outboxNames(outboxDirectory()),
              (std::vector<std::string>{".metadata_never_index", ".outbox.lock", outboxName(1, ".json"),
                                        outboxName(1, ".m4a")}));
}

TEST_F(ReadyResultOutboxLockTest, ANonEmptyMarkerRefusesStagingButNotReading) {
    commit(outboxPayload(1));
    outboxWriteRaw(outboxDirectory() / ".metadata_never_index", "indexed");
    // A marker with content blocks staging with resourceLimit, while reading still lists the
    // record.
    expectOutboxError(Code::resourceLimit, [&] { commit(outboxPayload(2)); });
    EXPECT_EQ(inventory().committed.size(), 1u);
}

TEST_F(ReadyResultOutboxLockTest, LinksOnTheWayAreAnInsecureBoundary) {
    outboxMakeDirectory(temporary_.path() / "elsewhere");
    // The outbox path is a symbolic link to another folder; every operation refuses it, and
    // nothing is created in the link's target.
    fs::create_directory_symlink(temporary_.path() / "elsewhere", outboxDirectory());
    for (const auto& [name, operation] : everyOperation()) {
        SCOPED_TRACE(name);
        expectOutboxError(Code::insecureBoundary, operation);
    }
    EXPECT_TRUE(outboxNames(temporary_.path() / "elsewhere").empty());
}

TEST_F(ReadyResultOutboxLockTest, AnAccountNameThatIsNotOneFolderIsRefused) {
    // "..", a two-level path and an empty name are all refused, and the "a" folder of the
    // two-level path is never created.
    for (const char* name : {"..", "a/b", ""}) {
        expectOutboxError(Code::insecureBoundary, [&] {
            outbox().commit(outboxPayload(1), accountRoot_, name, outbox().atomicWriter(), capacity());
        });
    }
    EXPECT_FALSE(outboxItemPresent(accountRoot_ / "a"));
}

} // namespace
} // namespace orvane::testsupport
