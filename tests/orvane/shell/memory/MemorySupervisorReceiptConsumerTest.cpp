/*
 * Tests the consumer that takes a supervisor recovery receipt from the bundle's folder under a
 * simulated file system rooted in a temporary directory. A valid 0600 receipt in a 0700 folder is
 * consumed once and removed. A receipt that is not valid is removed without a notice, and so is a
 * leftover claim file. A non-private folder, an unserved bundle or a temporary file the consumer
 * cannot account for leave the receipt in place.
 */
#include "orvane/shell/memory/MemorySupervisorReceiptConsumer.h"

#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "shared/MemorySupervisorDirectory.h"
#include "shared/MemorySupervisorRecoveryReceipt.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

using orvane::MemorySupervisorReceiptConsumer;
using orvane::MemorySupervisorRecoveryReceipt;
using orvane::testsupport::readFile;
using orvane::testsupport::TemporaryDirectory;
using orvane::testsupport::writeFile;

namespace {

constexpr const char* kConsumerBundle = "com.varnel.dictation";

class ConsumerFixture {
public:
    // Members are built in declaration order, and each of `root_`, `fileSystem_` and `consumer_`
    // needs the one before it.
    ConsumerFixture() : fileSystem_(root_.path()), consumer_(fileSystem_, crypto_) {}

    std::filesystem::path folder() const {
        // Dereferenced directly, so it is only used for the served bundle, whose folder path
        // resolves.
        return *orvane::MemorySupervisorDirectory::path(fileSystem_, kConsumerBundle);
    }
    void makeFolder(mode_t mode = 0700) const {
        // The mode is set after creation so the umask does not decide it.
        std::filesystem::create_directories(folder());
        ::chmod(folder().c_str(), mode);
    }
    void put(const std::string& name, std::string_view contents, mode_t mode = 0600) const {
        writeFile(folder() / name, contents);
        ::chmod((folder() / name).c_str(), mode);
    }
    // recovery-v1.json is the receipt name the consumer looks for.
    void putReceipt(std::string_view contents, mode_t mode = 0600) const { put("recovery-v1.json", contents, mode); }
    bool consume(std::string_view bundle = kConsumerBundle) { return consumer_.consumeRecoveryReceipt(bundle); }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder()))
            names.push_back(entry.path().filename().string());
        return names;
    }

private:
    TemporaryDirectory root_;
    orvane::platform::sim::SimFileSystem fileSystem_;
    orvane::platform::sim::SimCrypto crypto_;
    MemorySupervisorReceiptConsumer consumer_;
};

// 1'073'741'824 bytes is 1 GiB.
std::string consumerReceiptBytes() {
    return *MemorySupervisorRecoveryReceipt::hardLimit("e621e1f8-c36c-495a-93fc-0c247a3e6e5f", 4, 1'073'741'824)
                .encode();
}

} // namespace

TEST(MemorySupervisorReceiptConsumer, AValidReceiptIsConsumedOnceAndLeavesNothingBehind) {
    ConsumerFixture fixture;
    fixture.makeFolder();
    fixture.putReceipt(consumerReceiptBytes());
    // An unrelated file in the folder must survive consumption.
    fixture.put("restart-budget-v1.txt", "");
    EXPECT_TRUE(fixture.consume());
    // Only the unrelated file is left, so neither the receipt nor a claim file remains.
    EXPECT_EQ(fixture.entries(), std::vector<std::string>{"restart-budget-v1.txt"});
    EXPECT_FALSE(fixture.consume()) << "no receipt the second time";
}

TEST(MemorySupervisorReceiptConsumer, AClaimedReceiptThatIsNotValidIsRemovedWithoutANotice) {
    // Cases: too large, group/other readable, not decodable as a receipt, and a directory in the
    // receipt's place.
    const std::vector<std::pair<const char*, std::function<void(ConsumerFixture&)>>> cases{
        {"3000 bytes", [](auto& f) { f.putReceipt(std::string(3000, ' ')); }},
        {"mode 0644", [](auto& f) { f.putReceipt(consumerReceiptBytes(), 0644); }},
        {"not a receipt", [](auto& f) { f.putReceipt("{}"); }},
        {"a folder", [](auto& f) { std::filesystem::create_directory(f.folder() / "recovery-v1.json"); }},
    };
    for (const auto& [name, plant] : cases) {
        ConsumerFixture fixture;
        fixture.makeFolder();
        plant(fixture);
        EXPECT_FALSE(fixture.consume()) << name;
        // For the directory case only the refusal is checked.
        if (std::string(name) != "a folder") {
            EXPECT_TRUE(fixture.entries().empty()) << name;
        }
    }
}

TEST(MemorySupervisorReceiptConsumer, AFolderThatIsNotPrivateIsLeftUntouched) {
    ConsumerFixture fixture;
    fixture.makeFolder(0755);
    fixture.putReceipt(consumerReceiptBytes());
    EXPECT_FALSE(fixture.consume());
    // The receipt bytes must be unchanged when the folder is group/other accessible.
    EXPECT_EQ(readFile(fixture.folder() / "recovery-v1.json"), consumerReceiptBytes());
}

TEST(MemorySupervisorReceiptConsumer, ALeftoverClaimFromACrashIsRemovedWithoutASecondNotice) {
    ConsumerFixture fixture;
    fixture.makeFolder();
    // A claim file named after the generation, as left when consuming stopped partway.
    fixture.put(".consumed-e621e1f8-c36c-495a-93fc-0c247a3e6e5f.tmp", consumerReceiptBytes());
    EXPECT_FALSE(fixture.consume());
    EXPECT_TRUE(fixture.entries().empty());
}

TEST(MemorySupervisorReceiptConsumer, OnlyServedBuildsWithAFolderConsume) {
    ConsumerFixture fixture;
    fixture.makeFolder();
    fixture.putReceipt(consumerReceiptBytes());
    // The bt bundle is not served, and the dev bundle has no folder because only the default
    // bundle's folder was created.
    EXPECT_FALSE(fixture.consume("com.varnel.dictation.bt"));
    EXPECT_FALSE(fixture.consume("com.varnel.dictation.dev")) << "its own channel's folder does not exist";
    EXPECT_EQ(readFile(fixture.folder() / "recovery-v1.json"), consumerReceiptBytes());

    // Without any folder there is nothing to consume.
    ConsumerFixture empty;
    EXPECT_FALSE(empty.consume());
}

TEST(MemorySupervisorReceiptConsumer, ATemporaryItCannotVouchForBlocksTheClaim) {
    ConsumerFixture fixture;
    fixture.makeFolder();
    fixture.putReceipt(consumerReceiptBytes());
    // A 0644 temporary that is not a claim blocks the claim, and the receipt stays.
    fixture.put(".recovery-x.tmp", "{}", 0644);
    EXPECT_FALSE(fixture.consume());
    EXPECT_EQ(readFile(fixture.folder() / "recovery-v1.json"), consumerReceiptBytes());
}
