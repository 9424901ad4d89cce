/*
 * Exercises ReadyResultOutboxFileChecks directly. inspectAudio reports the size and SHA-256 hex of
 * a file and whether it equals the expected bytes; it also enforces a 64 MiB cap and rejects a
 * file whose length changes mid-read. readOptionalFile tells a missing file apart from an
 * oversized or linked one. The fixture routes the checker's step callbacks through onStep_, so
 * each test can inject work between reads.
 */
#include "ReadyResultOutboxTestSupport.h"

#include <fstream>
#include <unistd.h>

namespace orvane::testsupport {
namespace {

using Code = ReadyResultOutboxErrorCode;

class ReadyResultOutboxFileChecksTest : public OutboxFixture {
protected:
    // The audio folder must exist before any check runs; folder_ is already initialised when the
    // constructor body creates it.
    ReadyResultOutboxFileChecksTest() { outboxMakeDirectory(folder_); }

    std::optional<ReadyResultOutboxAudioState> inspect(const fs::path& file,
                                                       std::optional<std::span<const std::uint8_t>> expected) {
        return checks_.inspectAudio(file, folder_, expected);
    }

    fs::path folder_ = temporary_.path() / "audio";
    // The callback looks up onStep_ on every step, so a hook assigned after construction still
    // takes effect and an empty hook is skipped.
    ReadyResultOutboxFileChecks checks_{boundary_, crypto_, [this](ReadyResultOutboxStep step) {
                                            if (onStep_) {
                                                onStep_(step);
                                            }
                                        }};
};

TEST_F(ReadyResultOutboxFileChecksTest, InspectionReportsSizeDigestAndWhetherTheBytesAreTheExpectedOnes) {
    const Bytes audio = outboxAudio(200'000); // several chunks
    outboxWriteRaw(folder_ / "a.m4a", audio);
    Bytes shorter(audio.begin(), audio.end() - 1);
    Bytes longer = audio;
    longer.push_back(0);
    Bytes lateDifference = audio;
    // Flipping one bit at offset 150,000 puts the difference deep into the file, so only a
    // comparison that reads every chunk notices it.
    lateDifference[150'000] ^= 1;

    const auto exact = inspect(folder_ / "a.m4a", std::span<const std::uint8_t>(audio));
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->byteCount, 200'000u);
    EXPECT_EQ(exact->sha256, platform::toLowerHex(crypto_.sha256(audio)));
    EXPECT_TRUE(exact->matchesExpected);
    for (const Bytes* other : {&shorter, &longer, &lateDifference}) {
        EXPECT_FALSE(inspect(folder_ / "a.m4a", std::span<const std::uint8_t>(*other))->matchesExpected);
    }
    // With no expected bytes the file never matches, and a missing file gives nullopt rather than
    // an error.
    EXPECT_FALSE(inspect(folder_ / "a.m4a", std::nullopt)->matchesExpected);
    EXPECT_EQ(inspect(folder_ / "missing.m4a", std::nullopt), std::nullopt);
}

TEST_F(ReadyResultOutboxFileChecksTest, InspectionAcceptsExactlySixtyFourMebibytes) {
    const fs::path file = folder_ / "big.m4a";
    outboxWriteRaw(file, std::string_view());
    // truncate grows the empty file sparsely to exactly 64 MiB, which is still accepted; one byte
    // more is a resource limit.
    ASSERT_EQ(::truncate(file.c_str(), 67'108'864), 0);
    EXPECT_EQ(inspect(file, std::nullopt)->byteCount, 67'108'864u);
    ASSERT_EQ(::truncate(file.c_str(), 67'108'865), 0);
    expectOutboxError(Code::resourceLimit, [&] { inspect(file, std::nullopt); });
}

TEST_F(ReadyResultOutboxFileChecksTest, AFileThatChangesLengthWhileItIsReadIsCorrupt) {
    const fs::path file = folder_ / "growing.m4a";
    outboxWriteRaw(file, outboxAudio(100'000));
    for (const bool grow : {true, false}) {
        // Each pass assigns a fresh lambda, which resets done, so the file changes once, right
        // after the first chunk is read. Appending four bytes and cutting the file to 70,000 bytes
        // both make the read corrupt.
        onStep_ = [&, grow, done = false](ReadyResultOutboxStep step) mutable {
            if (step == ReadyResultOutboxStep::audioChunkRead && !done) {
                done = true;
                if (grow) {
                    std::ofstream(file, std::ios::app) << "more";
                } else {
                    ASSERT_EQ(::truncate(file.c_str(), 70'000), 0);
                }
            }
        };
        expectOutboxError(Code::corruptRecord, [&] { inspect(file, std::nullopt); });
    }
}

TEST_F(ReadyResultOutboxFileChecksTest, OptionalReadsTellAMissingFileFromAnUnsafeOne) {
    EXPECT_EQ(checks_.readOptionalFile(folder_ / "none", folder_, 10), std::nullopt);
    // Eleven bytes against a limit of 10 exceed the limit. A symbolic link is refused by both
    // readers even when its target would fit.
    outboxWriteRaw(folder_ / "big", "eleven char");
    expectOutboxError(Code::resourceLimit, [&] { checks_.readOptionalFile(folder_ / "big", folder_, 10); });
    fs::create_symlink(folder_ / "big", folder_ / "link");
    expectOutboxError(Code::insecureBoundary, [&] { checks_.readOptionalFile(folder_ / "link", folder_, 100); });
    expectOutboxError(Code::insecureBoundary, [&] { inspect(folder_ / "link", std::nullopt); });
}

} // namespace
} // namespace orvane::testsupport
