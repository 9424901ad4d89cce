/*
 * Exercises RecoveryReceiptWriter against a simulated file system rooted in a fresh temporary
 * directory, judging each call by what it leaves on disk. WriterFixture owns the temporary root,
 * the SimFileSystem and SimCrypto built on it, and the writer. They are declared in that order
 * because members are constructed in declaration order and each constructor argument must already
 * exist. Its helpers find the receipt folder through MemorySupervisorDirectory for the fixed
 * bundle and let a test seed files with chosen modes before writing. Every refused write must
 * report receiptUnavailable and leave any earlier receipt as it was.
 */
#include "brannoch/supervisor/RecoveryReceiptWriter.h"

#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "shared/MemorySupervisorDirectory.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

using brannoch::RecoveryReceiptWriter;
using brannoch::SupervisorFailureCode;
using orvane::MemorySupervisorRecoveryReceipt;
using orvane::testsupport::readFile;
using orvane::testsupport::TemporaryDirectory;
using orvane::testsupport::writeFile;

namespace {

constexpr const char* kWriterBundle = "com.varnel.dictation";

class WriterFixture {
public:
    WriterFixture() : fileSystem_(root_.path()), writer_(fileSystem_, crypto_) {}

    std::filesystem::path folder() const {
        // Dereferences the optional unchecked, so kWriterBundle must be a bundle that
        // MemorySupervisorDirectory::path resolves.
        return *orvane::MemorySupervisorDirectory::path(fileSystem_, kWriterBundle);
    }
    std::filesystem::path receiptPath() const { return folder() / "recovery-v1.json"; }
    // The chmod after creation sets the mode exactly whatever the umask; the default 0700 matches
    // the folder mode the writer itself produces.
    void makeFolder(mode_t mode = 0700) const {
        std::filesystem::create_directories(folder());
        ::chmod(folder().c_str(), mode);
    }
    // The chmod after writing sets the file mode exactly, so a case can seed a file that is
    // private (0600) or readable by others.
    void put(const std::string& name, std::string_view contents, mode_t mode = 0600) const {
        writeFile(folder() / name, contents);
        ::chmod((folder() / name).c_str(), mode);
    }
    std::expected<void, brannoch::SupervisorFailure> write(const MemorySupervisorRecoveryReceipt& receipt,
                                                           std::string_view bundle = kWriterBundle) {
        return writer_.writeRecoveryReceipt(receipt, bundle);
    }
    // directory_iterator lists dot files too, so a leftover hidden temporary would raise this
    // count above one.
    std::size_t entryCount() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder()), {}));
    }

private:
    TemporaryDirectory root_;
    orvane::platform::sim::SimFileSystem fileSystem_;
    orvane::platform::sim::SimCrypto crypto_;
    RecoveryReceiptWriter writer_;
};

MemorySupervisorRecoveryReceipt writerReceipt(std::uint64_t samples = 7) {
    // Only the sample count varies between receipts; a receipt built with 0 samples is used as an
    // invalid one further down.
    return MemorySupervisorRecoveryReceipt::hardLimit("e621e1f8-c36c-495a-93fc-0c247a3e6e5f", samples, 1'073'741'824);
}

mode_t modeOf(const std::filesystem::path& path) {
    // lstat reports a symbolic link's own mode rather than its target's; if the call fails, the
    // zero-initialised status makes the result 0.
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// ASSERT_FALSE returns only from this helper, so on an unexpected success the error code is not
// read and the caller's loop carries on with the next case.
void expectReceiptFailure(const std::expected<void, brannoch::SupervisorFailure>& result, const char* name) {
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error().code(), SupervisorFailureCode::receiptUnavailable) << name;
}

} // namespace

TEST(RecoveryReceiptWriter, CreatesThePrivateFolderAndLeavesExactlyTheReceiptBytes) {
    WriterFixture fixture;
    ASSERT_TRUE(fixture.write(writerReceipt()));
    // The file must equal the receipt's encoding byte for byte, with no added whitespace or
    // framing.
    EXPECT_EQ(readFile(fixture.receiptPath()), *writerReceipt().encode());
    EXPECT_EQ(modeOf(fixture.folder()), 0700u);
    EXPECT_EQ(modeOf(fixture.receiptPath()), 0600u);
    EXPECT_EQ(fixture.entryCount(), 1u) << "no temporary is left behind";
}

TEST(RecoveryReceiptWriter, AReceiptNotYetConsumedStaysInPlaceAndCountsAsWritten) {
    WriterFixture fixture;
    ASSERT_TRUE(fixture.write(writerReceipt(3)));
    ASSERT_TRUE(fixture.write(writerReceipt(9)));
    // The second write reports success but must not replace the first receipt, which still holds 3
    // samples.
    EXPECT_EQ(readFile(fixture.receiptPath()), *writerReceipt(3).encode());
}

TEST(RecoveryReceiptWriter, AStaleWriterTemporaryIsRemovedAndTheWriteProceeds) {
    WriterFixture fixture;
    fixture.makeFolder();
    // The temporary's name carries the same identifier as the receipt being written, and its
    // truncated JSON stands for an interrupted earlier write.
    fixture.put(".recovery-e621e1f8-c36c-495a-93fc-0c247a3e6e5f.tmp", "{\"half");
    ASSERT_TRUE(fixture.write(writerReceipt()));
    EXPECT_EQ(fixture.entryCount(), 1u);
}

TEST(RecoveryReceiptWriter, RefusesAndWritesNothingWhereTheFolderOrTheNameIsNotTrustworthy) {
    struct Case {
        const char* name;
        std::function<void(WriterFixture&)> setUp;
        bool receiptAbsentAfterwards;
    };
    // receiptAbsentAfterwards is true where no receipt existed before the write; otherwise the
    // receipt file must come out unchanged.
    const Case cases[] = {
        {"folder mode 0755", [](WriterFixture& f) { f.makeFolder(0755); }, true},
        {"foreign file under the receipt's name",
         [](WriterFixture& f) {
             f.makeFolder();
             f.put("recovery-v1.json", "not a receipt");
         },
         false},
        {"receipt of mode 0644",
         [](WriterFixture& f) {
             f.makeFolder();
             f.put("recovery-v1.json", *writerReceipt().encode(), 0644);
         },
         false},
        {"symbolic link under the receipt's name",
         [](WriterFixture& f) {
             f.makeFolder();
             f.put("elsewhere", *writerReceipt().encode());
             // The link points at a valid private receipt and is still refused; what counts is the
             // entry under the receipt's name itself.
             std::filesystem::create_symlink(f.folder() / "elsewhere", f.receiptPath());
         },
         false},
        {"temporary that is not the user's private file",
         [](WriterFixture& f) {
             f.makeFolder();
             // A temporary with a name other than the writer's own and mode 0644 blocks the write
             // entirely.
             f.put(".consumed-x.tmp", "{}", 0644);
         },
         true},
    };
    for (const Case& c : cases) {
        WriterFixture fixture;
        c.setUp(fixture);
        // For the cases with no receipt, this read has nothing to find and its result is not
        // compared.
        const auto before = readFile(fixture.receiptPath());
        expectReceiptFailure(fixture.write(writerReceipt()), c.name);
        if (c.receiptAbsentAfterwards)
            EXPECT_FALSE(std::filesystem::exists(fixture.receiptPath())) << c.name;
        else
            EXPECT_EQ(readFile(fixture.receiptPath()), before) << c.name;
    }
}

TEST(RecoveryReceiptWriter, RefusesAnInvalidReceiptOrABuildWithoutAChannel) {
    WriterFixture fixture;
    auto invalid = writerReceipt();
    invalid.sampleCount = 0;
    expectReceiptFailure(fixture.write(invalid), "invalid receipt");
    expectReceiptFailure(fixture.write(writerReceipt(), "com.example.unknown"), "unknown bundle identifier");
    // Neither refusal creates the folder, so both checks run before anything touches the disk.
    EXPECT_FALSE(std::filesystem::exists(fixture.folder()));
}
