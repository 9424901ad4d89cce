/*
 * Tests reading, validating, rewriting, listing and removing capture spool files through the files
 * object of a test world. A spool file has a 32-byte header with a magic, a header word, a check,
 * a sample rate and a frame count, followed by four-byte samples. Older-form names carry no
 * identity; current names pair an identity with a header word that encodes the context. Reads must
 * reject the malformed files shown without changing their bytes. Phase rewrites must match the
 * record they were given and must hold a file lock for their whole duration. Listings and removals
 * respect the registry's active and leased sets.
 */
#include "orvane/capture/AudioCaptureRecoverySpoolFiles.h"

#include "tests/orvane/capture/CaptureSpoolTestWorld.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane {
namespace {

using Phase = CaptureRecoveryContext::Phase;
using testsupport::CaptureSpoolTestWorld;
using testsupport::expectRecoveryUnavailable;
using testsupport::SpoolHeaderFields;

// A valid older-form name: the request alone, with no namespace.
constexpr const char* kOlderSpoolName = "capture-6f9619ff-8b86-d011-b42d-00c04fc964ff.pcm32";

// Exit statuses of the locking child, read back by the parent through waitpid.
enum SpoolLockAttempt { spoolLockTaken = 0, spoolLockRefused = 1, spoolLockError = 2 };

// Another process tries to lock the whole file without waiting. Only async-signal-safe calls run in the child.
int spoolLockAttemptFromChild(const std::filesystem::path& file) {
    // fcntl record locks never conflict with locks held by the same process, so the attempt must
    // come from a forked child to see a lock the parent holds.
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(file.c_str(), O_RDWR);
        // A zeroed l_start and l_len lock from offset zero to the end of the file, however far it
        // grows.
        struct ::flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0)
            ::_exit(spoolLockError);
        // F_SETLK does not wait: when another process holds a conflicting lock, it fails with
        // EAGAIN or EACCES, and either counts as refused.
        if (::fcntl(fd, F_SETLK, &lock) == 0)
            ::_exit(spoolLockTaken);
        ::_exit(errno == EAGAIN || errno == EACCES ? spoolLockRefused : spoolLockError);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal has no exit status, so it counts as an error.
    return WIFEXITED(status) ? WEXITSTATUS(status) : spoolLockError;
}

// Sets model, mode, quote style and phase, so a comparison after a round trip through the header
// word covers each of them.
CaptureRecoveryContext spoolContext(Phase phase) {
    CaptureRecoveryContext context;
    context.model = TranscriptionModel::vivoraV2;
    context.mode = TextProcessingMode::light;
    context.style.quotes = DictationQuoteStyle::straight;
    context.phase = phase;
    return context;
}

// Under the older name with default header fields, the record reads as 16 kHz and zero frames,
// with neither identity nor context.
TEST(AudioCaptureRecoverySpoolFiles, OldestHeaderReadsAsARecordWithoutIdentityOrContext) {
    CaptureSpoolTestWorld world;
    const auto file = world.writeSpool(kOlderSpoolName, {});

    const auto record = world.files().readRecord(file, world.directory());
    EXPECT_EQ(record.fileURL, file);
    EXPECT_EQ(record.sampleRate, 16'000);
    EXPECT_EQ(record.frameCount, 0u);
    EXPECT_EQ(record.identity, std::nullopt);
    EXPECT_EQ(record.context, std::nullopt);
}

TEST(AudioCaptureRecoverySpoolFiles, IdentityAndContextComeFromTheNameAndHeaderWord) {
    CaptureSpoolTestWorld world;
    const auto identity = testsupport::spoolIdentity(spoolContext(Phase::submissionStarted));
    const auto file = world.writeIdentitySpool(identity, 3);

    const auto record = world.files().readRecord(file, world.directory());
    // The identity taken from the name carries no context; the context is reported separately,
    // from the header word.
    EXPECT_EQ(record.identity, testsupport::spoolIdentity());
    EXPECT_EQ(record.context, spoolContext(Phase::submissionStarted));
    EXPECT_EQ(record.frameCount, 3u);
    EXPECT_EQ(record.sampleRate, 48'000);
}

TEST(AudioCaptureRecoverySpoolFiles, RejectsEveryMalformedFileAndLeavesItUntouched) {
    const std::string current = testsupport::spoolIdentity().fileName();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // Each case differs from a readable file in one way. A 31-byte file is one byte short of the
    // header. One hundred four-byte frames need 400 sample bytes, so 399 is short. 2^62 frames
    // would need 2^64 bytes, one more than any 64-bit size can hold. The older form may carry
    // neither a check nor an identity word, and an identity word needs a current-form name with a
    // matching check.
    const struct {
        const char* why;
        std::string name;
        SpoolHeaderFields header;
        std::size_t sampleBytes;
        bool truncateHeader;
    } cases[] = {
        {"oldest header with a check", kOlderSpoolName, {.check = 1}, 0, false},
        {"wrong magic", kOlderSpoolName, {.magic = "TAVRINA2"}, 0, false},
        {"short header", kOlderSpoolName, {}, 0, true},
        {"unknown header word", current, {.word = 7}, 0, false},
        {"identity word with a wrong check", current, {.word = 2, .check = 12345}, 0, false},
        {"identity word on an older-form name", kOlderSpoolName, {.word = 2}, 0, false},
        {"zero rate", kOlderSpoolName, {.sampleRate = 0}, 0, false},
        {"negative rate", kOlderSpoolName, {.sampleRate = -16'000}, 0, false},
        {"rate not a number", kOlderSpoolName, {.sampleRate = nan}, 0, false},
        {"infinite rate", kOlderSpoolName, {.sampleRate = infinity}, 0, false},
        {"one byte short of its frames", kOlderSpoolName, {.frameCount = 100}, 399, false},
        {"frame count beyond any file", kOlderSpoolName, {.frameCount = std::uint64_t{1} << 62}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh world for each case keeps each malformed file alone in its folder.
        CaptureSpoolTestWorld world;
        const auto file = world.writeSpool(c.name, c.header, c.sampleBytes);
        if (c.truncateHeader)
            std::filesystem::resize_file(file, 31);
        const auto before = testsupport::readFileBytes(file);
        // Reading must fail as unavailable, and the bytes must be identical afterwards, so a
        // rejected file is left as it was.
        expectRecoveryUnavailable([&] { (void)world.files().readRecord(file, world.directory()); });
        EXPECT_EQ(testsupport::readFileBytes(file), before);
    }
}

TEST(AudioCaptureRecoverySpoolFiles, SpaceReservedBeyondTheCountedFramesIsAccepted) {
    CaptureSpoolTestWorld world;
    // One hundred frames need 400 bytes. A further 4,096 reserved bytes are allowed, and the count
    // still comes from the header.
    const auto file = world.writeSpool(kOlderSpoolName, {.frameCount = 100}, 400 + 4096);
    EXPECT_EQ(world.files().readRecord(file, world.directory()).frameCount, 100u);
}

TEST(AudioCaptureRecoverySpoolFiles, ASymbolicLinkInTheSpoolFolderIsRefusedByTheConfinedOpen) {
    CaptureSpoolTestWorld world;
    const auto target = world.writeSpool(kOlderSpoolName, {});
    // The link points at a valid spool, so the refusal comes from the confined open itself, as a
    // PrivateFileBoundaryError.
    std::filesystem::create_symlink(target, world.path("capture-link.pcm32"));
    EXPECT_THROW((void)world.files().readRecord(world.path("capture-link.pcm32"), world.directory()),
                 PrivateFileBoundaryError);
}

TEST(AudioCaptureRecoverySpoolFiles, CancelledCanBeSetFromEveryPhase) {
    // Raw values 0 through 3 must each give a phase, since the optional is dereferenced without a
    // check.
    for (std::uint32_t raw = 0; raw < 4; ++raw) {
        CaptureSpoolTestWorld world;
        const auto file =
            world.writeIdentitySpool(testsupport::spoolIdentity(spoolContext(*captureRecoveryPhase(raw))), 2);
        const auto record = world.files().readRecord(file, world.directory());

        // The record was just read, so this rewrite passes the same-record check.
        world.files().setRecordPhase(record, Phase::cancelled, world.directory());

        EXPECT_EQ(world.files().readRecord(file, world.directory()).context, spoolContext(Phase::cancelled)) << raw;
        // The header word on disk must equal the packed form of the new context.
        EXPECT_EQ(world.headerWordOnDisk(file), spoolContext(Phase::cancelled).packed());
    }
}

TEST(AudioCaptureRecoverySpoolFiles, APhaseIsNotWrittenOverAFileWhoseFramesChangedSinceItWasRead) {
    CaptureSpoolTestWorld world;
    const auto identity = testsupport::spoolIdentity(spoolContext(Phase::capturing));
    const auto file = world.writeIdentitySpool(identity, 2);
    const auto record = world.files().readRecord(file, world.directory());
    // The same name and context are written again with five frames, so the file no longer matches
    // the two-frame record.
    world.writeIdentitySpool(identity, 5);
    const auto before = testsupport::readFileBytes(file);

    expectRecoveryUnavailable(
        [&] { world.files().setRecordPhase(record, Phase::submissionStarted, world.directory()); });
    EXPECT_EQ(testsupport::readFileBytes(file), before);
}

TEST(AudioCaptureRecoverySpoolFiles, FilesWithoutContextAcceptEveryPhaseUnchanged) {
    CaptureSpoolTestWorld world;
    const auto file = world.writeIdentitySpool(testsupport::spoolIdentity(), 2);
    const auto record = world.files().readRecord(file, world.directory());
    const auto before = testsupport::readFileBytes(file);

    // Without a context there is no phase to rewrite, so the call succeeds and changes no byte.
    world.files().setRecordPhase(record, Phase::cancelled, world.directory());
    EXPECT_EQ(testsupport::readFileBytes(file), before);
}

TEST(AudioCaptureRecoverySpoolFiles, TheRewriteHoldsItsFileLockAgainstOtherProcessesUntilItIsDone) {
    CaptureSpoolTestWorld world;
    const auto file = world.writeIdentitySpool(testsupport::spoolIdentity(spoolContext(Phase::capturing)), 2);
    const auto record = world.files().readRecord(file, world.directory());
    int attemptDuringRewrite = -1;
    // The hook runs inside the rewrite, while its lock should be held, and records what a child
    // process gets at that moment.
    world.files().setPhaseRewriteHookForTesting([&] { attemptDuringRewrite = spoolLockAttemptFromChild(file); });

    world.files().setRecordPhase(record, Phase::submissionStarted, world.directory());

    // The re-read inside the rewrite must not have dropped the lock by closing another descriptor of the file.
    EXPECT_EQ(attemptDuringRewrite, spoolLockRefused);
    // After the rewrite the lock is released, so a child can take it.
    EXPECT_EQ(spoolLockAttemptFromChild(file), spoolLockTaken);
    EXPECT_EQ(world.headerWordOnDisk(file), spoolContext(Phase::submissionStarted).packed());
}

TEST(AudioCaptureRecoverySpoolFiles, AFileLockedByAnotherProcessFailsTheRewriteAtOnce) {
    CaptureSpoolTestWorld world;
    const auto file = world.writeIdentitySpool(testsupport::spoolIdentity(spoolContext(Phase::capturing)), 2);
    const auto record = world.files().readRecord(file, world.directory());
    // One pipe lets the child report that it holds the lock; the other keeps the child holding it
    // until the parent writes.
    int locked[2];
    int release[2];
    ASSERT_EQ(::pipe(locked), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(file.c_str(), O_RDWR);
        struct ::flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // The child reports 'y' only when both the open and the non-blocking lock succeed.
        const char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? 'y' : 'n';
        (void)!::write(locked[1], &ok, 1);
        char done;
        (void)!::read(release[0], &done, 1);
        ::_exit(0);
    }
    char ok = 'n';
    // Waiting for the child's report ensures the lock exists before the rewrite below runs.
    ASSERT_EQ(::read(locked[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');

    // The rewrite must fail rather than wait: the child keeps its lock until after this call
    // returns, so a waiting rewrite would hang the test.
    expectRecoveryUnavailable([&] { world.files().setRecordPhase(record, Phase::cancelled, world.directory()); });
    // The header word still holds the capturing phase.
    EXPECT_EQ(world.headerWordOnDisk(file), spoolContext(Phase::capturing).packed());

    (void)!::write(release[1], "x", 1);
    ::waitpid(child, nullptr, 0);
    // The child has exited; the parent closes both ends of both pipes.
    for (int fd : {locked[0], locked[1], release[0], release[1]})
        ::close(fd);
}

TEST(AudioCaptureRecoverySpoolFiles, ReadAllRecordsListsAtMostSixteenEntriesInNameOrder) {
    CaptureSpoolTestWorld world;
    // Names are written from 15 down to 0, so name order is the reverse of creation order; the
    // zero padding makes text order match numeric order.
    for (int i = 15; i >= 0; --i)
        world.writeSpool("capture-" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".pcm32", {});

    const auto records = world.files().readAllRecords(world.directory());
    ASSERT_EQ(records.size(), 16u);
    EXPECT_EQ(records.front().fileURL.filename(), "capture-00.pcm32");
    EXPECT_EQ(records.back().fileURL.filename(), "capture-15.pcm32");

    // A seventeenth entry makes the listing fail with resourceLimit instead of returning a
    // shortened list.
    world.writeSpool("capture-16.pcm32", {});
    try {
        (void)world.files().readAllRecords(world.directory());
        ADD_FAILURE() << "a seventeenth entry was listed";
    } catch (const PrivateFileBoundaryError& error) {
        EXPECT_EQ(error.code(), PrivateFileBoundaryErrorCode::resourceLimit);
    }
}

TEST(AudioCaptureRecoverySpoolFiles, AMissingFolderHoldsNoRecordsAndNoSpoolFiles) {
    CaptureSpoolTestWorld world;
    // For a sibling folder that does not exist, both calls return empty instead of throwing.
    const auto missing = world.directory().parent_path() / "capture_recovery_v1";
    EXPECT_TRUE(world.files().readAllRecords(missing).empty());
    EXPECT_TRUE(world.files().spoolFiles(missing, testsupport::kSpoolNamespace).empty());
}

TEST(AudioCaptureRecoverySpoolFiles, AFolderOfOnlyUnreadableEntriesFailsButOneGoodFileIsEnough) {
    CaptureSpoolTestWorld world;
    // The only entry has a wrong magic, so no record is readable and the listing fails.
    world.writeSpool("notes.txt", {.magic = "NOTSPOOL"});
    expectRecoveryUnavailable([&] { (void)world.files().readAllRecords(world.directory()); });

    // Once a readable file is added, the unreadable entry is skipped and only the good file is
    // listed.
    const auto good = world.writeSpool(kOlderSpoolName, {});
    const auto records = world.files().readAllRecords(world.directory());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fileURL, good);
}

TEST(AudioCaptureRecoverySpoolFiles, SpoolFilesOfferOnlyTheNamespacesFilesThatNoPartOfTheProcessHolds) {
    CaptureSpoolTestWorld world;
    // Of the five files, only this one is offered. The next two are in the namespace but are
    // registered as active or leased, one has the other namespace, and the older-form name has no
    // namespace at all.
    const auto free = world.writeIdentitySpool(testsupport::spoolIdentity(), 1);
    const auto active = world.writeIdentitySpool(
        testsupport::spoolIdentity(std::nullopt, testsupport::kSpoolNamespace, "00000000-0000-4000-8000-000000000001"),
        1);
    const auto leased = world.writeIdentitySpool(
        testsupport::spoolIdentity(std::nullopt, testsupport::kSpoolNamespace, "00000000-0000-4000-8000-000000000002"),
        1);
    world.writeIdentitySpool(testsupport::spoolIdentity(std::nullopt, testsupport::kOtherSpoolNamespace), 1);
    world.writeSpool(kOlderSpoolName, {});
    world.registry().activeSpoolURLs.insert(active);
    world.registry().leasedRecordURLs.insert(leased);

    EXPECT_EQ(world.files().spoolFiles(world.directory(), testsupport::kSpoolNamespace),
              std::vector<std::filesystem::path>{free});
}

TEST(AudioCaptureRecoverySpoolFiles, HasLeasedRecordLooksOnlyAtTheGivenFolderAndNamespace) {
    CaptureSpoolTestWorld world;
    // A file of the same name in another folder is leased; it must not count for this folder.
    const auto elsewhere =
        world.directory().parent_path() / "capture_recovery_v1" / testsupport::spoolIdentity().fileName();
    world.registry().leasedRecordURLs.insert(elsewhere);
    EXPECT_FALSE(world.files().hasLeasedRecord(testsupport::kSpoolNamespace, world.directory()));

    world.registry().leasedRecordURLs.insert(world.identityPath(testsupport::spoolIdentity()));
    // The folder with a trailing "." still matches the leased path, but another namespace does
    // not.
    EXPECT_TRUE(world.files().hasLeasedRecord(testsupport::kSpoolNamespace, world.directory() / "."));
    EXPECT_FALSE(world.files().hasLeasedRecord(testsupport::kOtherSpoolNamespace, world.directory()));
}

TEST(AudioCaptureRecoverySpoolFiles, GuardedRemovalRefusesFilesInUseOfOtherNamespacesOrOfNoSpoolName) {
    CaptureSpoolTestWorld world;
    const auto mine = world.writeIdentitySpool(testsupport::spoolIdentity(), 1);
    const auto older = world.writeSpool(kOlderSpoolName, {});

    // Removal is refused for a wrong namespace, for an older-form name with no namespace, and for
    // a leased file; each refusal leaves the file in place.
    expectRecoveryUnavailable(
        [&] { world.files().removeRecoveryFile(mine, testsupport::kOtherSpoolNamespace, world.directory()); });
    expectRecoveryUnavailable(
        [&] { world.files().removeRecoveryFile(older, testsupport::kSpoolNamespace, world.directory()); });
    world.registry().leasedRecordURLs.insert(mine);
    expectRecoveryUnavailable(
        [&] { world.files().removeRecoveryFile(mine, testsupport::kSpoolNamespace, world.directory()); });
    EXPECT_TRUE(std::filesystem::exists(mine));
    EXPECT_TRUE(std::filesystem::exists(older));

    world.registry().leasedRecordURLs.clear();
    // With the lease entry cleared, the same call removes the file.
    world.files().removeRecoveryFile(mine, testsupport::kSpoolNamespace, world.directory());
    EXPECT_FALSE(std::filesystem::exists(mine));
}

} // namespace
} // namespace orvane
