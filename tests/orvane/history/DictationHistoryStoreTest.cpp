/*
 * Exercises DictationHistoryStore against simulated logging, preferences and audio players. The
 * fixture builds one fresh store per test from clock, free-space and account-directory state held
 * by OutboxFixture. The tests check the values a new store publishes before any mount, its static
 * decision helpers, and the order in which its IO and cloud-journal queues run work. Tasks are
 * spawned on the simulated main queue and only make progress when time_.runUntilIdle() is called.
 * Each test therefore runs the queues itself before it reads a result.
 */
#include "ReadyResultOutboxTestSupport.h"

#include "concurrency/SerialQueue.h"
#include "concurrency/Spawn.h"
#include "orvane/foundation/JsonWriter.h"
#include "orvane/history/DictationHistoryStore.h"
#include "platform/sim/SimAudioPlayer.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimPreferences.h"

#include <stdexcept>

namespace orvane::testsupport {
namespace {

// Holds one unmounted store per test; the tests reach it through store_ and the static helpers of
// DictationHistoryStore.
class DictationHistoryStoreTest : public OutboxFixture {
protected:
    // Both providers capture this, so they read time_ and freeBytes_ at the moment the store calls
    // them. Because of that, a test can change freeBytes_ after construction and the store sees
    // the new figure.
    DictationHistoryStore::Configuration storeConfiguration() {
        DictationHistoryStore::Configuration configuration;
        configuration.accountRootDirectory = accountRoot_;
        configuration.defaultRetentionPolicy = HistoryRetentionPolicy::latest50;
        configuration.defaultStorageLimit = HistoryStorageLimit::unlimited;
        configuration.nowProvider = [this] { return ReferenceDate::fromWall(time_.wallNow()); };
        configuration.availableCapacityProvider = [this](const fs::path&) { return freeBytes_; };
        return configuration;
    }

    // The returned handle only completes once the simulated main queue has been run, usually
    // through time_.runUntilIdle().
    template <class T>
    concurrency::TaskHandle<T> startStoreTask(concurrency::Task<T> task) {
        return concurrency::spawn(time_.main(), std::move(task));
    }

    // The history directory lives in a versioned subfolder of the account directory.
    fs::path historyDirectory() const { return accountDirectory() / "history-v3"; }
    // Writes an entry's serialized JSON straight to disk under the given file name, without going
    // through the store. This lets a test plant files whose name and content disagree. The
    // directory is created first because the raw write needs its parent.
    void putEntry(const DictationHistoryEntry& entry, const std::string& fileName) {
        outboxMakeDirectory(historyDirectory());
        outboxWriteRaw(historyDirectory() / fileName, JsonWriter().write(entry.toJson().value()).value());
    }

    platform::sim::SimLog log_;
    platform::sim::SimPreferencesSuite defaults_{"suite"};
    platform::sim::SimAudioPlayerFactory players_{time_.main()};
    // Declared after log_, defaults_ and players_ so that those members are constructed before the
    // store takes them; the base-class members it also receives exist already.
    DictationHistoryStore store_{time_,    services_,           boundary_,
                                 crypto_,  defaults_,           platform::Logger(log_, "app", "cloud"),
                                 players_, storeConfiguration()};
};

// Before any mount, every published value equals the configuration defaults or an empty, zero or
// false state.
TEST_F(DictationHistoryStoreTest, ANewStorePublishesItsConstructionValues) {
    const auto& published = store_.published();
    EXPECT_TRUE(published.entries->empty());
    EXPECT_EQ(published.playingEntryID.get(), std::nullopt);
    EXPECT_EQ(published.retentionPolicy.get(), HistoryRetentionPolicy::latest50);
    EXPECT_EQ(published.storageLimit.get(), HistoryStorageLimit::unlimited);
    EXPECT_EQ(published.storagePolicyV2.get(),
              (HistoryStoragePolicyV2{true, HistoryRetentionPolicy::latest50, HistoryAudioPolicy::legacy, std::nullopt,
                                      std::nullopt}));
    // Takes the address of each of the five boolean flags so that one loop checks them all alike.
    for (const auto* flag :
         {&published.policyOperationFailed, &published.storagePolicyIssue, &published.storageChoiceRequired,
          &published.archiveCleanupPending, &published.archiveAccountingIncomplete}) {
        EXPECT_FALSE(flag->get());
    }
    EXPECT_EQ(published.storageSummary.get(), HistoryStorageSummary{});
    EXPECT_EQ(published.writeAvailability.get(), HistoryWriteAvailability::writable());
    EXPECT_TRUE(published.volatileReadyResults->empty());
    EXPECT_EQ(published.historyRevision.get(), 0u);
    // Nothing is mounted, so the storage generation has never been advanced from zero.
    EXPECT_FALSE(store_.isMounted());
    EXPECT_EQ(store_.storageGeneration(), 0u);
    EXPECT_EQ(store_.ioQueue().label(), "com.varnel.dictation.history.io");
    EXPECT_EQ(store_.cloudJournalQueue().label(), "com.varnel.dictation.history.cloud-journal");
    // Construction writes this line exactly once.
    EXPECT_EQ(log_.count("History store init — account_scoped=true namespace=v2"), 1u);
}

// The result is the union of the durable and journalled IDs. When a namespace is given, it also
// includes the map keys of owned results in that namespace; the inner request IDs 90 and 91 never
// appear. With std::nullopt no owned result counts. Key 2, owned in "other", never appears.
TEST_F(DictationHistoryStoreTest, ProtectedRecordsCountOwnedResultsOnlyOfTheMountedNamespace) {
    const std::map<platform::Uuid, OwnedReadyResult> owned{
        {outboxRequestID(1), OwnedReadyResult{outboxRequestID(90), kNamespace, outboxPayload(1), true, nullptr}},
        {outboxRequestID(2), OwnedReadyResult{outboxRequestID(91), "other", outboxPayload(2), false, nullptr}}};
    const std::set<platform::Uuid> durable{outboxRequestID(3)};
    const std::set<platform::Uuid> journalled{outboxRequestID(4)};
    EXPECT_EQ(DictationHistoryStore::protectedRecordIDsOf(durable, journalled, owned, std::nullopt),
              (std::set{outboxRequestID(3), outboxRequestID(4)}));
    EXPECT_EQ(DictationHistoryStore::protectedRecordIDsOf(durable, journalled, owned, std::string(kNamespace)),
              (std::set{outboxRequestID(1), outboxRequestID(3), outboxRequestID(4)}));
    // The unmounted store has nothing to protect.
    EXPECT_TRUE(store_.protectedRecordIDs().empty());
}

// The free-space threshold is 536,870,912 bytes. One byte below it gives pausedLowDisk, which
// reports both the available figure and the required figure. Exactly the threshold is writable,
// and an unknown capacity pauses. When the second argument is true, the inventory-limit pause with
// 128 wins even with 1 byte free.
TEST_F(DictationHistoryStoreTest, FreeSpaceDecidesTheWriteAvailability) {
    using Availability = HistoryWriteAvailability;
    EXPECT_EQ(DictationHistoryStore::writeAvailabilityFor(536'870'911, false),
              Availability::pausedLowDisk(536'870'911, 536'870'912));
    EXPECT_EQ(DictationHistoryStore::writeAvailabilityFor(536'870'912, false), Availability::writable());
    EXPECT_EQ(DictationHistoryStore::writeAvailabilityFor(std::nullopt, false),
              Availability::pausedCapacityUnavailable(536'870'912));
    EXPECT_EQ(DictationHistoryStore::writeAvailabilityFor(1, true),
              Availability(Availability::PausedInventoryLimit{128}));

    // Ten free bytes would pause a mounted store. With nothing mounted, the refresh neither fires
    // the change callback nor alters the published value.
    freeBytes_ = 10;
    int changes = 0;
    auto subscription = store_.published().writeAvailability.onDidChange([&](const auto&) { ++changes; });
    store_.refreshWriteAvailability();
    EXPECT_EQ(changes, 0); // nothing mounted
    EXPECT_EQ(store_.published().writeAvailability.get(), Availability::writable());
}

// performIO runs its closure on the IO queue. It hands back the returned value, or rethrows the
// closure's exception, when the handle is read on the main thread.
TEST_F(DictationHistoryStoreTest, InputOutputWorkHandsBackItsValueOrItsErrorOnTheMainThread) {
    auto value = startStoreTask(store_.performIO([this] {
        EXPECT_TRUE(store_.ioQueue().isCurrent());
        return 42;
    }));
    auto failure = startStoreTask(store_.performIO([]() -> int { throw std::runtime_error("disk"); }));
    time_.runUntilIdle();
    EXPECT_EQ(value.get(), 42);
    EXPECT_THROW(failure.get(), std::runtime_error);

    // performCloudJournalIO does the same on the separate cloud-journal queue.
    auto journal =
        startStoreTask(store_.performCloudJournalIO([this] { return store_.cloudJournalQueue().isCurrent(); }));
    time_.runUntilIdle();
    EXPECT_TRUE(journal.get());
}

// Cancelling the handle before the queues run neither skips the closure nor discards its result:
// the handle still ends done and holds "done".
TEST_F(DictationHistoryStoreTest, ACancelledCallerStillReceivesTheResultOfItsWork) {
    bool ran = false;
    auto handle = startStoreTask(store_.performIO([&] {
        ran = true;
        return std::string("done");
    }));
    handle.cancel();
    time_.runUntilIdle();
    EXPECT_TRUE(ran);
    ASSERT_TRUE(handle.isDone());
    EXPECT_EQ(handle.get(), "done");
}

// Two performIO calls run in submission order, so a delete queued before a save cannot be
// overtaken by it.
TEST_F(DictationHistoryStoreTest, WorkRunsInQueueOrder) {
    std::vector<std::string> order;
    auto first = startStoreTask(store_.performIO([&] {
        order.emplace_back("delete");
        return 0;
    }));
    auto second = startStoreTask(store_.performIO([&] {
        order.emplace_back("save");
        return 0;
    }));
    time_.runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"delete", "save"}));
}

// The IO block is queued first, yet "journal" is recorded before "io". The drain therefore empties
// the journal queue before it empties the IO queue.
TEST_F(DictationHistoryStoreTest, TheDrainWaitsForTheJournalQueueAndThenTheInputOutputQueue) {
    std::vector<std::string> order;
    store_.ioQueue().async([&] { order.emplace_back("io"); });
    store_.cloudJournalQueue().async([&] { order.emplace_back("journal"); });
    store_.drainQueues();
    EXPECT_EQ(order, (std::vector<std::string>{"journal", "io"}));
}

// readEntryFile keeps the file's recovery status and audio size while the metadata agrees with
// them. When the metadata says waiting, the read entry's status becomes unknown instead of the
// file's processing. When the metadata says audio is not retained, the size becomes 0 and
// audioRetained false.
TEST_F(DictationHistoryStoreTest, ReadingAnEntryFileChecksItsIdAndTakesTheIndexsViewOfAudioAndRecovery) {
    DictationHistoryEntry entry = outboxEntry(outboxRequestID(1), "текст", 64);
    entry.recovery = HistoryRecovery{std::nullopt, HistoryRecovery::Status::processing};
    putEntry(entry, outboxName(1, ".json"));
    auto metadata = HistoryEntryMetadata::of(entry);

    const auto plain = DictationHistoryStore::readEntryFile(boundary_, metadata, historyDirectory(), entry.id);
    EXPECT_EQ(plain.recovery->status, HistoryRecovery::Status::processing);
    EXPECT_EQ(plain.audioFileSizeBytes, 64);

    metadata.recovery->status = HistoryRecovery::Status::waiting;
    metadata.audioRetained = false;
    const auto stripped = DictationHistoryStore::readEntryFile(boundary_, metadata, historyDirectory(), entry.id);
    EXPECT_EQ(stripped.recovery->status, HistoryRecovery::Status::unknown);
    EXPECT_EQ(stripped.audioFileSizeBytes, 0);
    EXPECT_EQ(stripped.audioRetained, false);

    // A file whose content names another id than its name.
    putEntry(outboxEntry(outboxRequestID(2), "чужой", 0), outboxName(3, ".json"));
    // The expected ID 3 does not match the ID 2 stored in the file, so the read throws a
    // PrivateFileBoundaryError with code resourceLimit instead of returning the entry.
    auto misnamed = HistoryEntryMetadata::of(outboxEntry(outboxRequestID(3), "x", 0));
    try {
        DictationHistoryStore::readEntryFile(boundary_, misnamed, historyDirectory(), outboxRequestID(3));
        // Reached only if the read returned normally.
        ADD_FAILURE() << "a misnamed entry was read";
    } catch (const PrivateFileBoundaryError& error) {
        EXPECT_EQ(error.code(), PrivateFileBoundaryErrorCode::resourceLimit);
    }
}

// Accepted names are an upper-case UUID with a .json or .m4a extension, and the hidden
// atomic-write temporary name. The extension check is case-sensitive, so .JSON is refused. Other
// files and the directory entries "." and ".." are refused.
TEST_F(DictationHistoryStoreTest, HistoryFilesAreEntriesAudioAndAtomicLeftovers) {
    const std::vector<std::pair<std::string_view, bool>> names{
        {"6F9619FF-8B86-4011-B42D-00C04FC96401.json", true},
        {"6F9619FF-8B86-4011-B42D-00C04FC96401.m4a", true},
        {"6F9619FF-8B86-4011-B42D-00C04FC96401.JSON", false},
        {".tavrin-atomic-0f0e0d0c-0000-4000-8000-000000000000.tmp", true},
        {"notes.txt", false},
        {".", false},
        {"..", false},
    };
    for (const auto& [name, expected] : names) {
        EXPECT_EQ(DictationHistoryStore::isHistoryFileName(name), expected) << name;
    }
}

// For a namespace that is not mounted, storagePolicy first reflects the legacy retention key. Once
// the policy file exists, the file decides all of enabled, retention and audio.
TEST_F(DictationHistoryStoreTest, TheEffectivePolicyOfAnUnmountedNamespaceComesFromItsFile) {
    ASSERT_TRUE(store_.writeLegacyRetentionKey(HistoryRetentionPolicy::oneYear, kNamespace).has_value());
    EXPECT_EQ(store_.storagePolicy(kNamespace).retention, HistoryRetentionPolicy::oneYear);
    outboxWriteRaw(accountDirectory() / "history-policy-v2.json",
                   R"({"enabled":false,"retention":"forever","audio":"none"})");
    EXPECT_EQ(store_.storagePolicy(kNamespace),
              (HistoryStoragePolicyV2{false, HistoryRetentionPolicy::forever, HistoryAudioPolicy::none, std::nullopt,
                                      std::nullopt}));
    ASSERT_TRUE(store_.writeLegacyStorageLimitKey(HistoryStorageLimit::gigabyte1, kNamespace).has_value());
    // The storage limit is kept in preferences as the string "1_gb", under a key suffixed with the
    // namespace.
    EXPECT_EQ(defaults_.string(std::string("Tavrin.historyStorageLimit.v1.") + kNamespace), "1_gb");
}

} // namespace
} // namespace orvane::testsupport
