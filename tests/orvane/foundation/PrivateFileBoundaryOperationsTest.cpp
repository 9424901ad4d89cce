/*
 * Exercises each PrivateFileBoundary operation against a fixture tree under root_, checking what
 * succeeds and which error code each refusal carries, along with the errno for ioFailure. The
 * tests are grouped by fixture subclass: reads with size limits, atomic and exclusive writes,
 * inspection and listing, removal and setting aside, and moves. A recurring check is that a
 * refused operation leaves the target, any link's target and the folder unchanged, with no
 * atomic-write temporaries left behind. Cases that need a file owned by another user run only when
 * handing it over succeeds.
 */
#include "PrivateFileBoundaryTestSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

using orvane::PrivateFileBoundary;
using Code = orvane::PrivateFileBoundaryErrorCode;
using namespace orvane::testsupport;

namespace {

// Copies the returned bytes into a string so they can be compared with text literals.
std::string asText(const PrivateFileBoundary::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Scans a single folder level for names carrying the prefix expected on the atomic writer's
// temporaries; it returns on the first match, so any one leftover fails the caller's EXPECT_FALSE.
bool hasAtomicLeftovers(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with(".tavrin-atomic-")) {
            return true;
        }
    }
    return false;
}

class PrivateFileBoundaryRead : public BoundaryFixture {};

TEST_F(PrivateFileBoundaryRead, LimitsAreInclusiveAndCheckedBeforeReading) {
    writeRaw(root_ / "empty", "");
    writeRaw(root_ / "one", "x");
    writeRaw(root_ / "eight", "12345678");
    struct Case {
        const char* name;
        std::optional<std::size_t> limit;
        std::optional<std::string> contents; // none: resourceLimit
    };
    // The limit is inclusive: 8 bytes pass with limit 8 and fail with 7, and an empty file passes
    // with limit 0 while a one-byte file does not; with no limit the whole file comes back.
    const Case cases[] = {
        {"empty", 0, ""},
        {"one", 0, std::nullopt},
        {"eight", 8, "12345678"},
        {"eight", 7, std::nullopt},
        {"eight", std::nullopt, "12345678"},
        {"empty", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // Labels each iteration so a failure names the file and its limit, printing "none" when no
        // limit is set.
        SCOPED_TRACE(std::string(c.name) + " limit " + (c.limit ? std::to_string(*c.limit) : "none"));
        if (c.contents) {
            EXPECT_EQ(asText(boundary_.readFile(root_ / c.name, root_, c.limit)), *c.contents);
        } else {
            expectError(Code::resourceLimit, [&] { boundary_.readFile(root_ / c.name, root_, c.limit); });
        }
    }
}

TEST_F(PrivateFileBoundaryRead, ReadsLargerThanOneChunkArriveWhole) {
    // 200,000 bytes cycling through the alphabet, so any misplaced or dropped piece changes the
    // text; a limit equal to the size must still be accepted.
    std::string large(200'000, 'a');
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<char>('a' + i % 26);
    }
    writeRaw(root_ / "large", large);
    EXPECT_EQ(asText(boundary_.readFile(root_ / "large", root_, large.size())), large);
    EXPECT_EQ(boundary_.readTextFile(root_ / "large", root_, std::nullopt), large);
}

TEST_F(PrivateFileBoundaryRead, ReadsWithoutALimitAreStillBounded) {
    writeRaw(root_ / "huge", "");
    // A sparse file: huge by its size, cheap on disk.
    ASSERT_EQ(::truncate((root_ / "huge").c_str(), PrivateFileBoundary::kUnboundedReadCeiling + 1), 0);
    // Even with no caller limit, one byte over the ceiling must be refused with resourceLimit,
    // judged from the size alone, since the sparse file holds nothing worth reading.
    expectError(Code::resourceLimit, [&] { boundary_.readFile(root_ / "huge", root_, std::nullopt); });
}

TEST_F(PrivateFileBoundaryRead, FailuresNameWhatWasWrong) {
    writeRaw(root_ / "target", "secret");
    fs::create_symlink(root_ / "target", root_ / "alias");
    writeRaw(root_ / "loose", "x", 0644);
    makeDirectory(root_ / "folder");
    // A link as the final name comes back as an ioFailure carrying ELOOP, a missing file as
    // ENOENT, and a missing folder on the way as missingParent.
    expectError(
        Code::ioFailure, [&] { boundary_.readFile(root_ / "alias", root_, 64); }, ELOOP);
    expectError(
        Code::ioFailure, [&] { boundary_.readFile(root_ / "absent", root_, 64); }, ENOENT);
    expectError(Code::missingParent, [&] { boundary_.readFile(root_ / "nowhere" / "file", root_, 64); });
    expectError(Code::unexpectedFileType, [&] { boundary_.readFile(root_ / "folder", root_, 64); });
    // The root itself, a path climbing back up to it, and a path beside it are all refused, since
    // a file must lie strictly below the root.
    expectError(Code::outsidePrivateRoot, [&] { boundary_.readFile(root_, root_, 64); });
    expectError(Code::outsidePrivateRoot, [&] { boundary_.readFile(root_ / "x" / ".." / "..", root_, 64); });
    expectError(Code::outsidePrivateRoot, [&] { boundary_.readFile(base_ / "elsewhere", root_, 64); });
    // A loose 0644 file is still read, and the read leaves it at 0600.
    EXPECT_EQ(asText(boundary_.readFile(root_ / "loose", root_, 64)), "x");
    EXPECT_EQ(modeOf(root_ / "loose"), 0600u);
}

class PrivateFileBoundaryWrite : public BoundaryFixture {};

TEST_F(PrivateFileBoundaryWrite, AtomicWriteCreatesTheMissingFolderChain) {
    const fs::path file = root_ / "a" / "b" / "entry.json";
    // The missing folders a and b are created on the way, each at 0700, and the file lands at 0600
    // with no temporary left beside it.
    boundary_.writeFileAtomically(std::string_view("{\"k\":1}"), file, root_);
    EXPECT_EQ(readFile(file), "{\"k\":1}");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(root_ / "a"), 0700u);
    EXPECT_EQ(modeOf(root_ / "a" / "b"), 0700u);
    EXPECT_FALSE(hasAtomicLeftovers(root_ / "a" / "b"));
}

TEST_F(PrivateFileBoundaryWrite, AtomicWriteReplacesALooseFileAndLeavesItPrivate) {
    writeRaw(root_ / "policy", "old contents that are longer", 0644);
    // The old contents are longer than "new", so reading back exactly "new" shows none of them
    // survive; the loose mode ends at 0600.
    boundary_.writeFileAtomically(std::string_view("new"), root_ / "policy", root_);
    EXPECT_EQ(readFile(root_ / "policy"), "new");
    EXPECT_EQ(modeOf(root_ / "policy"), 0600u);
    EXPECT_FALSE(hasAtomicLeftovers(root_));
}

TEST_F(PrivateFileBoundaryWrite, AtomicWriteRefusesUnsafeTargetsAndCreatesNothing) {
    makeDirectory(base_ / "outside");
    writeRaw(base_ / "outside" / "victim", "untouched");
    fs::create_symlink(base_ / "outside" / "victim", root_ / "link");
    makeDirectory(root_ / "folder");
    writeRaw(root_ / "foreign", "theirs");
    // Returns whether the ownership change succeeded; the wrongOwner case below is checked only
    // when it did.
    const bool foreign = giveToAnotherUser(root_ / "foreign");

    expectError(Code::symbolicLink,
                [&] { boundary_.writeFileAtomically(std::string_view("x"), root_ / "link", root_); });
    expectError(Code::unexpectedFileType,
                [&] { boundary_.writeFileAtomically(std::string_view("x"), root_ / "folder", root_); });
    if (foreign) {
        expectError(Code::wrongOwner,
                    [&] { boundary_.writeFileAtomically(std::string_view("x"), root_ / "foreign", root_); });
        EXPECT_EQ(readFile(root_ / "foreign"), "theirs");
    }
    // The link's target outside the root is untouched and the link itself still stands.
    EXPECT_EQ(readFile(base_ / "outside" / "victim"), "untouched");
    EXPECT_TRUE(fs::is_symlink(root_ / "link"));
    EXPECT_FALSE(hasAtomicLeftovers(root_));
}

TEST_F(PrivateFileBoundaryWrite, AtomicWriteWithoutRandomNamesFailsAndKeepsTheOldFile) {
    writeRaw(root_ / "state", "previous");
    // With random name generation failing, the write must stop with EIO before touching the old
    // file or leaving any temporary.
    crypto_.setRandomFails(true);
    expectError(
        Code::ioFailure, [&] { boundary_.writeFileAtomically(std::string_view("x"), root_ / "state", root_); }, EIO);
    EXPECT_EQ(readFile(root_ / "state"), "previous");
    EXPECT_FALSE(hasAtomicLeftovers(root_));
}

TEST_F(PrivateFileBoundaryWrite, ExclusiveCreationRefusesAnExistingName) {
    writeRaw(root_ / "spool", "recorded");
    // Exclusive creation refuses an existing name with EEXIST and leaves its contents alone.
    expectError(
        Code::ioFailure, [&] { boundary_.createFileForWriting(root_ / "spool", root_); }, EEXIST);
    EXPECT_EQ(readFile(root_ / "spool"), "recorded");

    // The missing spools folder is created on the way, and the new file is private at 0600.
    orvane::FileHandle handle = boundary_.createFileForWriting(root_ / "spools" / "new", root_);
    handle.writeAll(std::string_view("pcm"));
    handle.synchronize();
    EXPECT_EQ(readFile(root_ / "spools" / "new"), "pcm");
    EXPECT_EQ(modeOf(root_ / "spools" / "new"), 0600u);
}

TEST_F(PrivateFileBoundaryWrite, OpenedFilesReadAndWriteThroughTheirHandle) {
    writeRaw(root_ / "audio", "abcdef");
    orvane::FileHandle reader = boundary_.openFile(root_ / "audio", root_, false);
    EXPECT_EQ(asText(reader.read(3)), "abc");
    EXPECT_EQ(reader.offset(), 3u);
    EXPECT_EQ(asText(reader.readToEnd(16)), "def");
    reader.seek(0);
    // After seeking back to 0, six bytes remain, more than the limit of 5, so readToEnd refuses
    // instead of returning a partial read.
    expectError(Code::resourceLimit, [&] { reader.readToEnd(5); });

    orvane::FileHandle writer = boundary_.openFileForReading(root_ / "audio", root_, true);
    // seekToEnd returns the new offset, which is the file's length of 6.
    EXPECT_EQ(writer.seekToEnd(), 6u);
    writer.writeAll(std::string_view("gh"));
    // Writing "gh" makes 8 bytes, and truncating to 7 drops the final h, leaving abcdefg.
    writer.truncate(7);
    EXPECT_EQ(readFile(root_ / "audio"), "abcdefg");
    fs::create_symlink(root_ / "audio", root_ / "alias");
    expectError(
        Code::ioFailure, [&] { boundary_.openFile(root_ / "alias", root_, false); }, ELOOP);
}

class PrivateFileBoundaryInspect : public BoundaryFixture {};

TEST_F(PrivateFileBoundaryInspect, SecuringSizeAndDateOfAFile) {
    writeRaw(root_ / "entry", "12345", 0640);
    boundary_.securePrivateFile(root_ / "entry", root_);
    EXPECT_EQ(modeOf(root_ / "entry"), 0600u);
    EXPECT_EQ(boundary_.fileSize(root_ / "entry", root_), 5u);

    // UTIME_OMIT leaves the access time alone; the modification time is set to 1,700,000,000 s
    // plus 250,000,000 ns, which must come back to the millisecond as 1,700,000,000,250.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 250'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root_ / "entry").c_str(), times, 0), 0);
    const auto date = boundary_.modificationDate(root_ / "entry", root_);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count(),
              1'700'000'000'250);

    fs::create_symlink(root_ / "entry", root_ / "alias");
    // securePrivateFile refuses a link with symbolicLink, whereas reads and opens report a link
    // through ELOOP.
    expectError(Code::symbolicLink, [&] { boundary_.securePrivateFile(root_ / "alias", root_); });
    expectError(
        Code::ioFailure, [&] { boundary_.securePrivateFile(root_ / "absent", root_); }, ENOENT);
    expectError(
        Code::ioFailure, [&] { boundary_.fileSize(root_ / "absent", root_); }, ENOENT);
    expectError(Code::missingParent, [&] { boundary_.fileSize(root_ / "gone" / "absent", root_); });
    expectError(Code::outsidePrivateRoot, [&] { boundary_.modificationDate(base_ / "x", root_); });
    expectError(Code::outsidePrivateRoot, [&] { boundary_.securePrivateFile(root_, root_); });
}

TEST_F(PrivateFileBoundaryInspect, ListingAcceptsExactlyTheLimit) {
    makeDirectory(root_ / "queue");
    for (int i = 0; i < 4; ++i) {
        writeRaw(root_ / "queue" / ("item-" + std::to_string(i)), "x");
    }
    // A limit of 4 accepts exactly four entries; the order is not fixed, hence the sort.
    std::vector<fs::path> listed = boundary_.listDirectory(root_ / "queue", root_, 4);
    std::sort(listed.begin(), listed.end());
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed.front(), root_ / "queue" / "item-0");
    // With neither root nor limit, the listing still returns all four.
    EXPECT_EQ(boundary_.listDirectory(root_ / "queue", std::nullopt, std::nullopt).size(), 4u);

    writeRaw(root_ / "queue" / "item-4", "x");
    // A fifth entry goes over the limit of 4, so listing limits are inclusive like read limits.
    expectError(Code::resourceLimit, [&] { boundary_.listDirectory(root_ / "queue", root_, 4); });
    expectError(Code::missingParent, [&] { boundary_.listDirectory(root_ / "absent", root_, 4); });
    expectError(Code::outsidePrivateRoot, [&] { boundary_.listDirectory(base_, root_, 4); });
    expectError(Code::outsidePrivateRoot, [&] { boundary_.ensureDirectory(base_ / "other", root_, true); });
}

TEST_F(PrivateFileBoundaryInspect, ListingAFolderNotMadeYetAnswersNoneWithoutHidingFaults) {
    makeDirectory(root_ / "queue");
    writeRaw(root_ / "queue" / "item", "x");
    writeRaw(root_ / "file", "x");
    fs::create_symlink(root_ / "queue", root_ / "alias");
    fs::create_symlink(root_ / "nowhere", root_ / "dangling");

    const auto listed = boundary_.listDirectoryIfPresent(root_ / "queue", root_, 4);
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(*listed, std::vector<fs::path>{root_ / "queue" / "item"});
    // A missing folder and a missing parent both answer nullopt, with or without a root and limit.
    EXPECT_EQ(boundary_.listDirectoryIfPresent(root_ / "absent", root_, 4), std::nullopt);
    EXPECT_EQ(boundary_.listDirectoryIfPresent(root_ / "absent" / "below", root_, 4), std::nullopt);
    EXPECT_EQ(boundary_.listDirectoryIfPresent(root_ / "absent", std::nullopt, std::nullopt), std::nullopt);

    // A folder that is there but may not be read is a fault, not an absence.
    struct Case {
        const char* name;
        Code code;
    };
    // A dangling link is refused just like a live one, so the refusal does not depend on its
    // target existing.
    for (const Case& refused : {Case{"alias", Code::symbolicLink}, Case{"dangling", Code::symbolicLink},
                                Case{"file", Code::unexpectedFileType}}) {
        SCOPED_TRACE(refused.name);
        expectError(refused.code, [&] { (void)boundary_.listDirectoryIfPresent(root_ / refused.name, root_, 4); });
    }
    writeRaw(root_ / "queue" / "more", "x");
    // Two entries against a limit of 1 is an error, not an empty answer.
    expectError(Code::resourceLimit, [&] { (void)boundary_.listDirectoryIfPresent(root_ / "queue", root_, 1); });
}

class PrivateFileBoundaryRemove : public BoundaryFixture {};

TEST_F(PrivateFileBoundaryRemove, RemovingAFileRefusesLinksAndFolders) {
    writeRaw(root_ / "entry", "x");
    fs::create_symlink(root_ / "entry", root_ / "alias");
    makeDirectory(root_ / "folder");
    // Removing an absent name succeeds without error.
    boundary_.removeFile(root_ / "absent", root_);
    expectError(Code::symbolicLink, [&] { boundary_.removeFile(root_ / "alias", root_); });
    expectError(Code::unexpectedFileType, [&] { boundary_.removeFile(root_ / "folder", root_); });
    expectError(Code::outsidePrivateRoot, [&] { boundary_.removeFile(root_, root_); });
    // The refused link is still in place after the attempts.
    EXPECT_TRUE(fs::is_symlink(root_ / "alias"));
    boundary_.removeFile(root_ / "entry", root_);
    EXPECT_FALSE(itemPresent(root_ / "entry"));
}

TEST_F(PrivateFileBoundaryRemove, SecureDiscardCutsTheContentsBeforeRemovingTheName) {
    writeRaw(root_ / "capture.pcm32", "recorded audio");
    // A second name for the same contents shows that they were cut, not merely unlinked.
    ASSERT_EQ(::link((root_ / "capture.pcm32").c_str(), (base_ / "witness").c_str()), 0);
    // Returns true once the contents are cut and the name removed; the hard link then reads empty.
    EXPECT_TRUE(boundary_.truncateAndRemoveFile(root_ / "capture.pcm32", root_));
    EXPECT_FALSE(itemPresent(root_ / "capture.pcm32"));
    EXPECT_EQ(readFile(base_ / "witness"), "");
    // A second call on the now-absent name also returns true.
    EXPECT_TRUE(boundary_.truncateAndRemoveFile(root_ / "capture.pcm32", root_));
    fs::create_symlink(base_ / "witness", root_ / "alias");
    expectError(
        Code::ioFailure, [&] { boundary_.truncateAndRemoveFile(root_ / "alias", root_); }, ELOOP);
}

// What no confined read accepts is taken away without being opened or followed: a link loses its name (its target
// stays), so do a pipe and another user's file; a folder is renamed beside itself, contents and all, never over
// something that exists.
TEST_F(PrivateFileBoundaryRemove, AnUnsafeItemIsSetAsideWithoutBeingFollowed) {
    using SetAside = PrivateFileBoundary::SetAside;
    writeRaw(base_ / "target", "elsewhere");
    fs::create_symlink(base_ / "target", root_ / "link.json");
    ASSERT_EQ(::mkfifo((root_ / "pipe.json").c_str(), 0600), 0);
    makeDirectory(root_ / "folder.json");
    writeRaw(root_ / "folder.json" / "inside", "x");
    makeDirectory(root_ / "taken");

    // A link and a pipe are both removed, and the file the link pointed to keeps its contents; an
    // absent name reports absent.
    EXPECT_EQ(boundary_.setAsideUnsafeItem(root_ / "link.json", "aside-link", root_), SetAside::removed);
    EXPECT_FALSE(itemPresent(root_ / "link.json"));
    EXPECT_EQ(readFile(base_ / "target"), "elsewhere");
    EXPECT_EQ(boundary_.setAsideUnsafeItem(root_ / "pipe.json", "aside-pipe", root_), SetAside::removed);
    EXPECT_FALSE(itemPresent(root_ / "pipe.json"));
    EXPECT_EQ(boundary_.setAsideUnsafeItem(root_ / "absent.json", "aside", root_), SetAside::absent);

    // The aside name is resolved under root_: an existing "taken" gives EEXIST, and a name
    // climbing out with .. is refused as outsidePrivateRoot.
    expectError(
        Code::ioFailure, [&] { boundary_.setAsideUnsafeItem(root_ / "folder.json", "taken", root_); }, EEXIST);
    expectError(Code::outsidePrivateRoot,
                [&] { boundary_.setAsideUnsafeItem(root_ / "folder.json", "../escape", root_); });
    // The folder is renamed to the aside name, and its contents move with it.
    EXPECT_EQ(boundary_.setAsideUnsafeItem(root_ / "folder.json", "aside-folder", root_), SetAside::movedAside);
    EXPECT_FALSE(itemPresent(root_ / "folder.json"));
    EXPECT_EQ(readFile(root_ / "aside-folder" / "inside"), "x");

    writeRaw(root_ / "foreign.json", "not ours");
    // Runs only when ownership could be given away; another user's file is removed instead of
    // being moved aside.
    if (giveToAnotherUser(root_ / "foreign.json")) {
        EXPECT_EQ(boundary_.setAsideUnsafeItem(root_ / "foreign.json", "aside-foreign", root_), SetAside::removed);
        EXPECT_FALSE(itemPresent(root_ / "foreign.json"));
    }
}

TEST_F(PrivateFileBoundaryRemove, RemovingAFolderNeedsItEmptyAndBelowTheRoot) {
    makeDirectory(root_ / "namespace");
    writeRaw(root_ / "namespace" / "entry", "x");
    expectError(
        Code::ioFailure, [&] { boundary_.removeEmptyDirectory(root_ / "namespace", root_); }, ENOTEMPTY);
    expectError(Code::outsidePrivateRoot, [&] { boundary_.removeEmptyDirectory(root_, root_); });
    boundary_.removeFile(root_ / "namespace" / "entry", root_);
    boundary_.removeEmptyDirectory(root_ / "namespace", root_);
    EXPECT_FALSE(itemPresent(root_ / "namespace"));
}

class PrivateFileBoundaryMove : public BoundaryFixture {};

TEST_F(PrivateFileBoundaryMove, MoveWithoutReplacingNeverClobbersTheDestination) {
    writeRaw(root_ / "staged", "new");
    writeRaw(root_ / "final", "old");
    expectError(
        Code::ioFailure, [&] { boundary_.moveFileWithoutReplacing(root_ / "staged", root_ / "final", root_); }, EEXIST);
    EXPECT_EQ(readFile(root_ / "staged"), "new");
    EXPECT_EQ(readFile(root_ / "final"), "old");

    makeDirectory(root_ / "entries");
    boundary_.moveFileWithoutReplacing(root_ / "staged", root_ / "entries" / "one", root_);
    EXPECT_FALSE(itemPresent(root_ / "staged"));
    EXPECT_EQ(readFile(root_ / "entries" / "one"), "new");
    // A missing destination folder is missingParent; unlike a write, a move does not create it.
    expectError(Code::missingParent,
                [&] { boundary_.moveFileWithoutReplacing(root_ / "final", root_ / "gone" / "one", root_); });
}

TEST_F(PrivateFileBoundaryMove, FailedExclusiveRenameLeavesTheSourceInPlace) {
    writeRaw(root_ / "staged", "data");
    // fileSystem_ is the fixture's simulated port; the injected EXDEV must reach the caller
    // unchanged, and nothing may move.
    fileSystem_.failNextRename(EXDEV);
    expectError(
        Code::ioFailure, [&] { boundary_.moveFileWithoutReplacing(root_ / "staged", root_ / "moved", root_); }, EXDEV);
    EXPECT_EQ(readFile(root_ / "staged"), "data");
    EXPECT_FALSE(itemPresent(root_ / "moved"));
}

TEST_F(PrivateFileBoundaryMove, FolderFromOutsideTheRootIsBroughtUnderIt) {
    makeDirectory(base_ / "legacy");
    makeDirectory(base_ / "legacy" / "history", 0755);
    writeRaw(base_ / "legacy" / "history" / "entry", "x");
    makeDirectory(root_ / "occupied");

    // The source may lie outside the root, but the destination must be inside it and must not
    // exist yet.
    expectError(
        Code::ioFailure, [&] { boundary_.moveDirectory(base_ / "legacy" / "history", root_ / "occupied", root_); },
        EEXIST);
    expectError(Code::outsidePrivateRoot,
                [&] { boundary_.moveDirectory(base_ / "legacy" / "history", base_ / "elsewhere", root_); });
    expectError(Code::outsidePrivateRoot,
                [&] { boundary_.moveDirectory(fs::path(base_.string() + "/legacy/.."), root_ / "x", root_); });
    boundary_.moveDirectory(base_ / "legacy" / "history", root_ / "history", root_);
    EXPECT_FALSE(itemPresent(base_ / "legacy" / "history"));
    EXPECT_EQ(readFile(root_ / "history" / "entry"), "x");
    // The folder arrived at 0755 and is left at 0700 once moved under the root.
    EXPECT_EQ(modeOf(root_ / "history"), 0700u);

    fs::create_directory_symlink(root_ / "history", base_ / "legacy" / "alias");
    // A link as the source folder is refused, not followed to the folder it names.
    expectError(Code::symbolicLink,
                [&] { boundary_.moveDirectory(base_ / "legacy" / "alias", root_ / "again", root_); });
}

TEST_F(PrivateFileBoundaryMove, MoveItemReplacesOnlyAnItemOfTheSameKind) {
    writeRaw(root_ / "next", "next");
    writeRaw(root_ / "current", "current");
    // A file replaces a file of the same kind, and the source name goes away.
    boundary_.moveItem(root_ / "next", root_ / "current", root_);
    EXPECT_EQ(readFile(root_ / "current"), "next");
    EXPECT_FALSE(itemPresent(root_ / "next"));

    makeDirectory(base_ / "outside");
    writeRaw(base_ / "outside" / "victim", "untouched");
    fs::create_symlink(base_ / "outside" / "victim", root_ / "link");
    makeDirectory(root_ / "folder");
    // A link as destination, a folder as destination for a file, and a link as source are all
    // refused; moving a folder into itself is outsidePrivateRoot.
    expectError(Code::symbolicLink, [&] { boundary_.moveItem(root_ / "current", root_ / "link", root_); });
    expectError(Code::unexpectedFileType, [&] { boundary_.moveItem(root_ / "current", root_ / "folder", root_); });
    expectError(Code::symbolicLink, [&] { boundary_.moveItem(root_ / "link", root_ / "moved", root_); });
    expectError(Code::outsidePrivateRoot,
                [&] { boundary_.moveItem(root_ / "folder", root_ / "folder" / "in", root_); });
    EXPECT_TRUE(fs::is_symlink(root_ / "link"));
    EXPECT_EQ(readFile(base_ / "outside" / "victim"), "untouched");

    makeDirectory(root_ / "staging");
    writeRaw(root_ / "staging" / "entry", "x");
    // A folder moves to a new name together with its contents.
    boundary_.moveItem(root_ / "staging", root_ / "live", root_);
    EXPECT_EQ(readFile(root_ / "live" / "entry"), "x");
}

} // namespace
