/*
 * Tests the spool that records capture audio into a new identity file. It covers creation, the
 * bound on samples waiting for the writer queue, periodic flushes of the header count, chunked
 * space reservation and its failure, and the three endings: finish, abandon and dropping. The
 * spool is created with the world's file helpers and a serial queue for the writer. Appends only
 * queue work, so tests run the test clock's queue before they read the disk. While writing, the
 * file is in the registry's active set; finish moves it to the leased set.
 */
#include "orvane/capture/AudioCaptureRecoverySpool.h"

#include "concurrency/SerialQueue.h"
#include "tests/orvane/capture/CaptureSpoolTestWorld.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace orvane {
namespace {

using testsupport::CaptureSpoolTestWorld;

class AudioCaptureRecoverySpoolTest : public ::testing::Test {
protected:
    // Every spool here writes the fixture's identity path, so a second call in one test would
    // fail, since creation refuses an existing file.
    std::shared_ptr<AudioCaptureRecoverySpool> makeSpool(double rate, AudioCaptureRecoverySpool::Options options = {}) {
        return AudioCaptureRecoverySpool::create(world_.files(), world_.time().makeSerialQueue("spool-writer"),
                                                 world_.directory(), rate, identity_, std::move(options));
    }
    // A ramp from start in steps of 1/1024, so a lost or reordered sample shows up in a
    // comparison.
    std::vector<float> writerSamples(std::size_t count, float start = 0) {
        std::vector<float> samples(count);
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = start + static_cast<float>(i) / 1024.0f;
        return samples;
    }
    bool appendSamples(AudioCaptureRecoverySpool& spool, const std::vector<float>& samples,
                       std::function<void()> onFailure = {}) {
        return spool.append(samples.data(), samples.size(), std::move(onFailure));
    }
    // The frame count is the eight bytes at offset 24, read little-endian: the loop starts at byte
    // 31, the most significant, and shifts each lower byte in.
    std::uint64_t frameCountOnDisk() {
        const auto bytes = testsupport::readFileBytes(world_.identityPath(identity_));
        std::uint64_t count = 0;
        for (int i = 7; i >= 0; --i)
            count = (count << 8) | bytes.at(24 + i);
        return count;
    }

    CaptureSpoolTestWorld world_;
    AudioCaptureRecoveryIdentity identity_ = testsupport::spoolIdentity(CaptureRecoveryContext{});
};

TEST_F(AudioCaptureRecoverySpoolTest, ANewSpoolIsAnEmptyReadableFileRegisteredAsActive) {
    auto spool = makeSpool(48'000);
    const auto file = world_.identityPath(identity_);

    const auto record = world_.files().readRecord(file, world_.directory());
    EXPECT_EQ(record.frameCount, 0u);
    EXPECT_EQ(record.context, CaptureRecoveryContext{});
    EXPECT_TRUE(world_.registry().activeSpoolURLs.contains(file));
    // An active spool is not offered among the namespace's spool files.
    EXPECT_TRUE(world_.files().spoolFiles(world_.directory(), testsupport::kSpoolNamespace).empty());
}

TEST_F(AudioCaptureRecoverySpoolTest, MoreThanHalfASecondWaitingForTheWriterIsRefused) {
    auto spool = makeSpool(48'000);
    // At 48 kHz, half a second is 24,000 frames. With 20,000 frames queued, 4,096 more would make
    // 24,096, which is over the limit. Adding 4,000 makes exactly 24,000 and is accepted, and an
    // empty append is accepted too.
    EXPECT_TRUE(appendSamples(*spool, writerSamples(20'000)));
    EXPECT_FALSE(appendSamples(*spool, writerSamples(4'096)));
    EXPECT_TRUE(appendSamples(*spool, writerSamples(4'000)));
    EXPECT_TRUE(spool->append(nullptr, 0, {}));

    // Running the queue drains the backlog, so the same 4,096 frames now fit.
    world_.time().runUntilIdle();
    EXPECT_TRUE(appendSamples(*spool, writerSamples(4'096)));
}

TEST_F(AudioCaptureRecoverySpoolTest, ABufferLongerThanHalfASecondIsAlwaysRefused) {
    auto spool = makeSpool(48'000);
    // 24,001 frames exceed half a second at 48 kHz even with nothing queued.
    EXPECT_FALSE(appendSamples(*spool, writerSamples(24'001)));
    EXPECT_TRUE(appendSamples(*spool, writerSamples(24'000)));
}

TEST_F(AudioCaptureRecoverySpoolTest, AFinishedFileHoldsExactlyTheWrittenSamplesAndPassesToTheLease) {
    // A 64 KiB chunk reserves far more than these samples need, so the exact file size checked
    // below shows that finish leaves no reserved space behind.
    auto spool = makeSpool(16'000, {.allocationChunkBytes = 64 * 1024});
    const auto first = writerSamples(3'000);
    const auto second = writerSamples(1'500, 10);
    ASSERT_TRUE(appendSamples(*spool, first));
    ASSERT_TRUE(appendSamples(*spool, second));

    const auto record = spool->finish();

    const auto file = world_.identityPath(identity_);
    EXPECT_EQ(record.frameCount, 4'500u);
    EXPECT_EQ(record.sampleRate, 16'000);
    // A 32-byte header plus four bytes per frame: 32 + 4 × 4,500 = 18,032 bytes.
    EXPECT_EQ(std::filesystem::file_size(file), 32u + 4u * 4'500u);
    const auto bytes = testsupport::readFileBytes(file);
    std::vector<float> onDisk(4'500);
    // The samples start right after the header and must equal both buffers in order.
    std::memcpy(onDisk.data(), bytes.data() + 32, onDisk.size() * sizeof(float));
    auto expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(onDisk, expected);
    // Finishing moves the path from the active set to the leased set.
    EXPECT_FALSE(world_.registry().activeSpoolURLs.contains(file));
    EXPECT_TRUE(world_.registry().leasedRecordURLs.contains(file));
}

TEST_F(AudioCaptureRecoverySpoolTest, TheHeaderCountIsFlushedOnceHalfASecondHasBeenWritten) {
    auto spool = makeSpool(16'000);
    // At 16 kHz, half a second is 8,000 frames. 7,999 frames leave the count on disk at zero, the
    // 8,000th frame flushes it, and 100 more frames, short of another half second, do not.
    ASSERT_TRUE(appendSamples(*spool, writerSamples(7'999)));
    world_.time().runUntilIdle();
    EXPECT_EQ(frameCountOnDisk(), 0u);

    ASSERT_TRUE(appendSamples(*spool, writerSamples(1)));
    world_.time().runUntilIdle();
    EXPECT_EQ(frameCountOnDisk(), 8'000u);

    ASSERT_TRUE(appendSamples(*spool, writerSamples(100)));
    world_.time().runUntilIdle();
    EXPECT_EQ(frameCountOnDisk(), 8'000u);
}

TEST_F(AudioCaptureRecoverySpoolTest, AFailedReservationKillsTheSpoolForGood) {
    int reservations = 0;
    auto spool =
        makeSpool(16'000, {.allocationChunkBytes = 4096, .allocationHandler = [&](int, std::int64_t, std::int64_t) {
                               // Only the first reservation succeeds; every later one throws
                               // ENOSPC.
                               if (++reservations > 1)
                                   throw PrivateFileBoundaryError::ioFailure(ENOSPC);
                           }});
    int failures = 0;
    ASSERT_TRUE(appendSamples(*spool, writerSamples(500), [&] { ++failures; })); // fits the first chunk
    // These 1,500 frames take 6,000 bytes, more than the first 4,096-byte chunk, so a second
    // reservation is needed and it fails on the writer queue. append still returns true because it
    // only queues the work.
    ASSERT_TRUE(appendSamples(*spool, writerSamples(1'000), [&] { ++failures; }));
    ASSERT_TRUE(appendSamples(*spool, writerSamples(10), [&] { ++failures; }));
    world_.time().runUntilIdle();

    // The three queued appends report a single failure between them.
    EXPECT_EQ(failures, 1);
    // After the failure, the spool refuses appends and finish throws.
    EXPECT_FALSE(appendSamples(*spool, writerSamples(10)));
    testsupport::expectRecoveryUnavailable([&] { (void)spool->finish(); });
}

TEST_F(AudioCaptureRecoverySpoolTest, AbandoningMarksTheFileCancelledAndDeletesIt) {
    auto spool = makeSpool(16'000);
    ASSERT_TRUE(appendSamples(*spool, writerSamples(100)));
    const auto file = world_.identityPath(identity_);

    // Abandoning deletes the file and unregisters it without a queue run, and the spool takes no
    // more samples afterwards.
    spool->abandon();

    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(world_.registry().activeSpoolURLs.contains(file));
    EXPECT_FALSE(appendSamples(*spool, writerSamples(1)));
}

TEST_F(AudioCaptureRecoverySpoolTest, AbandoningASpoolWhoseFileIsGoneCompletes) {
    auto spool = makeSpool(16'000);
    // The file is removed outside the spool; abandoning still completes and unregisters it.
    std::filesystem::remove(world_.identityPath(identity_));
    spool->abandon();
    EXPECT_TRUE(world_.registry().activeSpoolURLs.empty());
}

TEST_F(AudioCaptureRecoverySpoolTest, ADroppedSpoolLeavesItsFileForTheSweepAndReleasesIt) {
    auto spool = makeSpool(16'000);
    ASSERT_TRUE(appendSamples(*spool, writerSamples(100)));
    // Dropping the spool without finish or abandon keeps the file on disk but takes it out of the
    // active set.
    spool.reset();

    const auto file = world_.identityPath(identity_);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(world_.registry().activeSpoolURLs.empty());
}

TEST_F(AudioCaptureRecoverySpoolTest, AnExistingFileOfTheSameNameIsNeverOverwritten) {
    // A three-frame file already sits at the identity's path. Creation must fail with EEXIST and
    // leave that file readable as before.
    world_.writeIdentitySpool(identity_, 3);
    try {
        (void)makeSpool(16'000);
        ADD_FAILURE() << "created over an existing spool file";
    } catch (const PrivateFileBoundaryError& error) {
        EXPECT_TRUE(error.isIoFailure(EEXIST));
    }
    EXPECT_EQ(world_.files().readRecord(world_.identityPath(identity_), world_.directory()).frameCount, 3u);
}

} // namespace
} // namespace orvane
