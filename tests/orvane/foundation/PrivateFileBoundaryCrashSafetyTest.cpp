/*
 * Tests how PrivateFileBoundary behaves around crashes. Each file it creates has mode 0600 at the
 * creating open, and folders it makes are synced into their parents. Atomic writes sync only when
 * power-loss durability is asked for, and temporaries left by crashed writes are removed under
 * narrow conditions. The fixture sets the simulated process start one minute back, and planted
 * leftovers are dated an hour before that, since an item changed after the start is kept. A
 * SystemCallRecording captures the calls of each operation for checking afterwards.
 */
#include "PrivateFileBoundaryTestSupport.h"
#include "tests/support/system_calls/SystemCallRecording.h"

#include <chrono>
#include <functional>

using Code = orvane::PrivateFileBoundaryErrorCode;
using namespace orvane::testsupport;
using orvane::testsupport::SystemCallRecording;

namespace {

using Clock = std::chrono::system_clock;

// The prefix, a lower-case UUID and .tmp. The removal test shows that upper-case hex or a non-UUID
// middle is not treated as a leftover.
constexpr const char* kLeftoverName = ".tavrin-atomic-0f8e2c1a-3b4d-4e5f-8a9b-0c1d2e3f4a5b.tmp";

// Sets access and modification time to nanosecond precision. AT_SYMLINK_NOFOLLOW dates a symlink
// itself rather than its target.
void setModificationTime(const fs::path& path, Clock::time_point time) {
    const auto sinceEpoch = time.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds);
    // Entry 0 is the access time and entry 1 the modification time, and both get the same value.
    const struct ::timespec times[2] = {{seconds.count(), nanoseconds.count()}, {seconds.count(), nanoseconds.count()}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// What a crash, and the next run, leave the boundary to deal with: creation, durability of new folders, leftovers.
class PrivateFileBoundaryCrashSafety : public BoundaryFixture {
protected:
    // The start time is set before any boundary call so every leftover check compares against it.
    PrivateFileBoundaryCrashSafety() { process_.setStartTime(processStart_); }

    // A temporary of an atomic write cut short by a crash before this process started.
    void plantLeftover(const fs::path& path, std::string_view contents = "a copy of private data") {
        writeRaw(path, contents);
        setModificationTime(path, processStart_ - std::chrono::hours(1));
    }

    // One minute back, so files written during the test are newer than the start while planted
    // leftovers are older.
    const Clock::time_point processStart_ = Clock::now() - std::chrono::minutes(1);
};

TEST_F(PrivateFileBoundaryCrashSafety, EveryFileIsCreatedWithThePrivateModeFromItsFirstInstant) {
    writeRaw(root_ / "existing", "old");
    // Covers a new file, replacing an existing file and exclusive creation. Each must make at
    // least one creating open, and every such open must pass mode 0600.
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"atomic write of a new file",
         [&] { boundary_.writeFileAtomically(std::string_view("x"), root_ / "new", root_); }},
        {"atomic write over a file",
         [&] { boundary_.writeFileAtomically(std::string_view("x"), root_ / "existing", root_); }},
        {"exclusive creation", [&] { boundary_.createFileForWriting(root_ / "spool", root_); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        SystemCallRecording recording;
        operation();
        const auto creations = orvane::testsupport::creatingOpens(recording.calls());
        ASSERT_FALSE(creations.empty());
        for (const auto& creation : creations) {
            // The mode is printed in octal so a failure reads like file permissions.
            EXPECT_EQ(creation.mode, 0600u) << creation.path << " created with mode " << std::oct << creation.mode;
        }
    }
}

TEST_F(PrivateFileBoundaryCrashSafety, FoldersMadeOnTheWayAreMadeDurableInTheirParents) {
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"atomic write", [&] { boundary_.writeFileAtomically(std::string_view("x"), root_ / "a" / "b" / "f", root_); }},
        {"exclusive creation", [&] { boundary_.createFileForWriting(root_ / "c" / "d" / "f", root_); }},
        {"folder creation", [&] { boundary_.ensureDirectory(root_ / "e" / "f", root_, true); }},
        {"missing root", [&] { boundary_.ensureDirectory(base_ / "new-root" / "g", base_ / "new-root", true); }},
    };
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        SystemCallRecording recording;
        operation();
        const auto calls = recording.calls();
        // Each case makes exactly two folders, and each must be synced in its parent. In the
        // missing-root case the root itself is one of the two.
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const auto& call) {
                                    return call.kind == orvane::testsupport::SystemCallKind::mkdirat && call.succeeded;
                                }),
                  2);
        EXPECT_EQ(orvane::testsupport::foldersNotMadeDurable(calls), std::vector<fs::path>{});
    }
}

TEST_F(PrivateFileBoundaryCrashSafety, AtomicWriteSyncsTheNewFileAndItsFolderOnlyWhenItMustSurviveAPowerFailure) {
    using Durability = orvane::PrivateFileBoundary::Durability;
    writeRaw(root_ / "entry", "old");
    // powerLoss syncs the temporary and then the folder, in that order, while processCrash syncs
    // nothing.
    const std::pair<Durability, std::vector<std::string>> cases[] = {
        {Durability::powerLoss, {"temporary", "folder"}},
        {Durability::processCrash, {}},
    };
    for (const auto& [durability, synced] : cases) {
        SCOPED_TRACE(durability == Durability::powerLoss ? "power loss" : "process crash");
        const std::string contents = synced.empty() ? "rebuilt at start" : "durable";
        SystemCallRecording recording;
        boundary_.writeFileAtomically(std::string_view(contents), root_ / "entry", root_, durability);
        std::vector<std::string> syncedItems;
        for (const auto& call : recording.calls()) {
            if (call.kind != orvane::testsupport::SystemCallKind::fsync) {
                continue;
            }
            const bool temporary =
                call.path.filename().string().starts_with(orvane::PrivateFileBoundary::kAtomicTemporaryPrefix);
            // A sync is named temporary by its prefix and folder by its path. Any other sync keeps
            // its full path so that an unexpected one shows in the failure.
            syncedItems.push_back(temporary ? "temporary" : call.path == root_ ? "folder" : call.path.string());
        }
        EXPECT_EQ(syncedItems, synced);
        EXPECT_EQ(readFile(root_ / "entry"), contents);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_)) {
            names.push_back(entry.path().filename().string());
        }
        // A single entry shows the temporary was renamed into place with nothing left behind.
        EXPECT_EQ(names, std::vector<std::string>{"entry"}) << "no temporary is left behind";
    }
}

TEST_F(PrivateFileBoundaryCrashSafety, AtomicWriteRemovesLeftoversOfCrashedWritesAndNothingElse) {
    makeDirectory(base_ / "outside");
    writeRaw(base_ / "outside" / "victim", "not ours to remove");
    const std::string uuid = "6a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    // Only the regular file with a lower-case UUID name dated before the start may be removed. The
    // back-dated symlink with a valid name is kept and its target outside root is untouched. A
    // fresh temporary, upper-case hex, a non-UUID name and a folder are kept as well.
    const fs::path leftover = root_ / kLeftoverName;
    const fs::path link = root_ / (".tavrin-atomic-" + uuid + ".tmp");
    const fs::path underWay = root_ / ".tavrin-atomic-11111111-2222-4333-8444-555555555555.tmp";
    const fs::path upperCase = root_ / ".tavrin-atomic-6A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D.tmp";
    const fs::path otherName = root_ / ".tavrin-atomic-notes.tmp";
    const fs::path folder = root_ / ".tavrin-atomic-77777777-8888-4999-8aaa-bbbbbbbbbbbb.tmp";
    plantLeftover(leftover);
    fs::create_symlink(base_ / "outside" / "victim", link);
    // AT_SYMLINK_NOFOLLOW back-dates the link itself, not the victim it points to.
    setModificationTime(link, processStart_ - std::chrono::hours(1));
    writeRaw(underWay, "written by a process running now"); // changed after this process started
    plantLeftover(upperCase);
    plantLeftover(otherName);
    makeDirectory(folder);
    setModificationTime(folder, processStart_ - std::chrono::hours(1));

    boundary_.writeFileAtomically(std::string_view("new"), root_ / "entry", root_);

    EXPECT_FALSE(itemPresent(leftover));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(base_ / "outside" / "victim"), "not ours to remove");
    for (const fs::path& kept : {underWay, upperCase, otherName, folder}) {
        EXPECT_TRUE(itemPresent(kept)) << kept;
    }
    EXPECT_EQ(readFile(root_ / "entry"), "new");
}

TEST_F(PrivateFileBoundaryCrashSafety, LeftoverOfAnotherUserIsLeftAlone) {
    plantLeftover(root_ / kLeftoverName);
    // Changing the owner needs the superuser, so the test skips otherwise. With another owner the
    // leftover must stay.
    if (!giveToAnotherUser(root_ / kLeftoverName)) {
        GTEST_SKIP() << "giving a file to another user needs the superuser";
    }
    boundary_.writeFileAtomically(std::string_view("new"), root_ / "entry", root_);
    EXPECT_TRUE(itemPresent(root_ / kLeftoverName));
}

TEST_F(PrivateFileBoundaryCrashSafety, WithoutAKnownProcessStartNoLeftoverIsTouched) {
    // With no start time there is nothing to compare ages against, so the leftover stays.
    process_.setStartTime(std::nullopt);
    plantLeftover(root_ / kLeftoverName);
    boundary_.writeFileAtomically(std::string_view("new"), root_ / "entry", root_);
    EXPECT_TRUE(itemPresent(root_ / kLeftoverName));
}

TEST_F(PrivateFileBoundaryCrashSafety, LeftoversAreRemovedOnlyWhereTheWriterWrites) {
    makeDirectory(root_ / "other");
    // The first write goes to root, so the leftover in other is kept until a write lands in other
    // itself.
    plantLeftover(root_ / "other" / kLeftoverName);
    plantLeftover(root_ / kLeftoverName);
    boundary_.writeFileAtomically(std::string_view("new"), root_ / "entry", root_);
    EXPECT_TRUE(itemPresent(root_ / "other" / kLeftoverName));
    boundary_.writeFileAtomically(std::string_view("new"), root_ / "other" / "entry", root_);
    EXPECT_FALSE(itemPresent(root_ / "other" / kLeftoverName));
}

} // namespace
