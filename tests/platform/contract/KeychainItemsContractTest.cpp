/*
 * Runs one set of contract checks against two KeychainItems implementations: an in-memory
 * simulated keychain and a Secret Service client talking to a daemon of the test process's own.
 * Each world type owns its keychain, a skip reason and four hooks that lock, unlock, take away and
 * bring back the store. The fixture builds a fresh world for every test, skips the test when the
 * world could not be set up, and hands the body only the KeychainItems port. The tests all use one
 * item identity, so each starts from an empty store: a new simulated keychain, or a daemon emptied
 * in the world's constructor.
 */
#include "platform/KeychainItems.h"

#include "concurrency/VirtualTime.h"
#include "platform/linux/secrets/SecretServiceKeychain.h"
#include "platform/sim/SimKeychain.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/SecretServiceDaemon.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvane::platform {
namespace {

// Each world can make its store locked (as after a log-in that did not unlock it) and unavailable (nobody serves it),
// and bring it back, so the contract covers the failures callers must survive.
struct SimKeychainWorld {
    // kName tells this world's instantiation of each typed test apart from the Linux one.
    static constexpr std::string_view kName = "Sim";
    sim::SimKeychain keychain;
    // Nothing ever sets this for the simulated keychain, so its cases are never skipped.
    std::optional<std::string> skipReason;

    // Locking and taking the store away are the same failAll call with different statuses.
    // Unlocking and bringing it back both pass nullopt, which stops the forced failure.
    void lock() { keychain.failAll(keychain_status::interactionNotAllowed); }
    void unlock() { keychain.failAll(std::nullopt); }
    void makeUnavailable() { keychain.failAll(keychain_status::notAvailable); }
    void makeAvailable() { keychain.failAll(std::nullopt); }
};

// The desktop's Secret Service: a GNOME Keyring daemon of the test process's own, emptied for every case.
struct SecretServiceKeychainWorld {
    static constexpr std::string_view kName = "Linux";
    // Declared before keychain on purpose: members are built in declaration order, and the
    // keychain's initializer takes time.main() as its executor.
    concurrency::VirtualTime time;
    linux_host::SecretServiceKeychain keychain{time.main()};
    std::optional<std::string> skipReason;
    // Stays null when the shared daemon could not be had. skipReason is set in that case, so SetUp
    // skips before any hook dereferences it.
    testsupport::SecretServiceDaemon* daemon = nullptr;

    SecretServiceKeychainWorld() {
        // The daemon is shared by the whole test process. A failure to get it becomes the skip
        // reason rather than a test failure.
        auto shared = testsupport::SecretServiceDaemon::shared();
        if (!shared) {
            skipReason = shared.error();
            return;
        }
        daemon = *shared;
        // Emptying happens in every world's constructor, and gtest builds a new fixture for each
        // test, so no case sees another case's items. If emptying fails, the case is skipped.
        if (auto emptied = daemon->startEmpty(); !emptied)
            skipReason = emptied.error();
    }
    // An ASSERT inside a helper returns only from the helper, so a failed restart marks the test
    // failed but its body keeps running.
    void lock() { ASSERT_TRUE(daemon->restartLocked()); }
    void unlock() { ASSERT_TRUE(daemon->restartUnlocked()); }
    // Only stops the keyring. makeAvailable restarts it unlocked, so a store that was locked
    // before comes back unlocked.
    void makeUnavailable() { daemon->stopKeyring(); }
    void makeAvailable() { ASSERT_TRUE(daemon->restartUnlocked()); }
};

template <class World>
class KeychainItemsContract : public ::testing::Test {
protected:
    // Skipping in SetUp stops the test body from running, so no test touches a keychain whose
    // daemon is missing.
    void SetUp() override {
        if (world.skipReason)
            GTEST_SKIP() << *world.skipReason;
    }

    World world;
    // Returns the concrete keychain through its KeychainItems base, so the test bodies use the
    // same calls for every world.
    KeychainItems& keychain() { return world.keychain; }
};

using KeychainItemsImplementations = ::testing::Types<SimKeychainWorld, SecretServiceKeychainWorld>;
TYPED_TEST_SUITE(KeychainItemsContract, KeychainItemsImplementations, testsupport::ImplementationName);

// Copies the characters one byte each, with no terminator. For example, "first" becomes 5 bytes.
KeychainData keychainBytes(std::string_view text) {
    return KeychainData(text.begin(), text.end());
}

// The single item identity that every test adds, reads, updates or removes.
const GenericPasswordQuery kKeychainContractItem{"com.example.contract.auth", "session", KeychainStore::dataProtection};

TYPED_TEST(KeychainItemsContract, AnAddedItemCopiesBackByteForByte) {
    // Zero bytes at both ends, plus values on each side of 0x7f/0x80, make any text-based or
    // sign-dependent storage show up as a difference.
    KeychainData binary{0x00, 0xff, 0x7f, 0x80, 0x00};
    ASSERT_EQ(this->keychain().add(kKeychainContractItem, binary, KeychainAccessibility::afterFirstUnlock),
              keychain_status::success);
    const KeychainCopyResult copied = this->keychain().copyData(kKeychainContractItem);
    EXPECT_EQ(copied.status, keychain_status::success);
    EXPECT_EQ(copied.data, binary);
}

TYPED_TEST(KeychainItemsContract, AnEmptySecretIsStoredAsEmptyDataNotAsAbsence) {
    // {} is zero bytes of data. The copy must come back present and empty, unlike itemNotFound,
    // which gives no data at all.
    ASSERT_EQ(this->keychain().add(kKeychainContractItem, {}, KeychainAccessibility::afterFirstUnlock),
              keychain_status::success);
    const KeychainCopyResult copied = this->keychain().copyData(kKeychainContractItem);
    EXPECT_EQ(copied.status, keychain_status::success);
    ASSERT_TRUE(copied.data.has_value());
    EXPECT_TRUE(copied.data->empty());
}

TYPED_TEST(KeychainItemsContract, MissingItemsAnswerNotFoundForCopyUpdateAndDelete) {
    // Runs on an empty store, so every call on the item must say itemNotFound, and the copy must
    // carry no data.
    EXPECT_EQ(this->keychain().copyData(kKeychainContractItem).status, keychain_status::itemNotFound);
    EXPECT_FALSE(this->keychain().copyData(kKeychainContractItem).data.has_value());
    EXPECT_EQ(this->keychain().updateData(kKeychainContractItem, keychainBytes("x")), keychain_status::itemNotFound);
    EXPECT_EQ(this->keychain().remove(kKeychainContractItem), keychain_status::itemNotFound);
}

TYPED_TEST(KeychainItemsContract, ASecondAddIsADuplicateAndKeepsTheFirstData) {
    ASSERT_EQ(this->keychain().add(kKeychainContractItem, keychainBytes("first"), KeychainAccessibility::whenUnlocked),
              keychain_status::success);
    // A second add must not overwrite: it reports duplicateItem, and the first bytes stay.
    EXPECT_EQ(this->keychain().add(kKeychainContractItem, keychainBytes("second"), KeychainAccessibility::whenUnlocked),
              keychain_status::duplicateItem);
    EXPECT_EQ(this->keychain().copyData(kKeychainContractItem).data, keychainBytes("first"));
}

TYPED_TEST(KeychainItemsContract, UpdateReplacesTheDataAndDeleteRemovesTheItem) {
    ASSERT_EQ(
        this->keychain().add(kKeychainContractItem, keychainBytes("old"), KeychainAccessibility::afterFirstUnlock),
        keychain_status::success);
    EXPECT_EQ(this->keychain().updateData(kKeychainContractItem, keychainBytes("new")), keychain_status::success);
    EXPECT_EQ(this->keychain().copyData(kKeychainContractItem).data, keychainBytes("new"));
    EXPECT_EQ(this->keychain().remove(kKeychainContractItem), keychain_status::success);
    EXPECT_EQ(this->keychain().copyData(kKeychainContractItem).status, keychain_status::itemNotFound);
}

TYPED_TEST(KeychainItemsContract, ItemsAreSeparatedByServiceAccountAndStore) {
    // Each variant after the first differs from it in exactly one field: the service, the account
    // or the store.
    const GenericPasswordQuery variants[] = {
        kKeychainContractItem,
        {"com.example.contract.other", "session", KeychainStore::dataProtection},
        {"com.example.contract.auth", "session.other", KeychainStore::dataProtection},
        {"com.example.contract.auth", "session", KeychainStore::legacyFile},
    };
    for (std::size_t index = 0; index < std::size(variants); ++index) {
        // Variant i stores the decimal text of i; for example, variant 3 holds "3". Reading back
        // each variant's own digit proves that no two of them share an item.
        ASSERT_EQ(this->keychain().add(variants[index], keychainBytes(std::to_string(index)),
                                       KeychainAccessibility::afterFirstUnlock),
                  keychain_status::success)
            << index;
    }
    for (std::size_t index = 0; index < std::size(variants); ++index) {
        EXPECT_EQ(this->keychain().copyData(variants[index]).data, keychainBytes(std::to_string(index))) << index;
    }
    // Removing the first item must leave the other three, each of which differs from it in only
    // one field.
    ASSERT_EQ(this->keychain().remove(variants[0]), keychain_status::success);
    for (std::size_t index = 1; index < std::size(variants); ++index) {
        EXPECT_EQ(this->keychain().copyData(variants[index]).status, keychain_status::success) << index;
    }
}

TYPED_TEST(KeychainItemsContract, UnknownStatusesHaveNoMessageAndKnownOnesDo) {
    EXPECT_TRUE(this->keychain().statusMessage(keychain_status::itemNotFound).has_value());
    // A status that no implementation is expected to know must yield no message, rather than a
    // generic one.
    EXPECT_FALSE(this->keychain().statusMessage(-987654).has_value());
}

TYPED_TEST(KeychainItemsContract, ALockedStoreRefusesEveryCallAndKeepsItsItems) {
    ASSERT_EQ(
        this->keychain().add(kKeychainContractItem, keychainBytes("kept"), KeychainAccessibility::afterFirstUnlock),
        keychain_status::success);
    // A separate account, so that after unlocking the test can check that an add made while locked
    // stored nothing.
    const GenericPasswordQuery added{"com.example.contract.auth", "added.while.locked", KeychainStore::dataProtection};
    // Locks only after the add, so the item exists while every call is refused.
    this->world.lock();

    const KeychainCopyResult copied = this->keychain().copyData(kKeychainContractItem);
    EXPECT_EQ(copied.status, keychain_status::interactionNotAllowed);
    EXPECT_FALSE(copied.data.has_value());
    EXPECT_EQ(this->keychain().updateData(kKeychainContractItem, keychainBytes("changed")),
              keychain_status::interactionNotAllowed);
    EXPECT_EQ(this->keychain().remove(kKeychainContractItem), keychain_status::interactionNotAllowed);
    EXPECT_EQ(this->keychain().add(added, keychainBytes("new"), KeychainAccessibility::afterFirstUnlock),
              keychain_status::interactionNotAllowed);

    // After unlocking, the item added before the lock must still hold its data, and the refused
    // add must have left no item.
    this->world.unlock();
    EXPECT_EQ(this->keychain().copyData(kKeychainContractItem).data, keychainBytes("kept"));
    EXPECT_EQ(this->keychain().copyData(added).status, keychain_status::itemNotFound);
}

TYPED_TEST(KeychainItemsContract, AStoreNobodyServesAnswersNotAvailableAndLosesNothing) {
    ASSERT_EQ(this->keychain().add(kKeychainContractItem, keychainBytes("kept"), KeychainAccessibility::whenUnlocked),
              keychain_status::success);
    this->world.makeUnavailable();

    EXPECT_EQ(this->keychain().copyData(kKeychainContractItem).status, keychain_status::notAvailable);
    EXPECT_EQ(this->keychain().updateData(kKeychainContractItem, keychainBytes("changed")),
              keychain_status::notAvailable);
    EXPECT_EQ(this->keychain().remove(kKeychainContractItem), keychain_status::notAvailable);
    // Adding an item that already exists answers notAvailable, not duplicateItem, while the store
    // is away.
    EXPECT_EQ(this->keychain().add(kKeychainContractItem, keychainBytes("other"), KeychainAccessibility::whenUnlocked),
              keychain_status::notAvailable);

    this->world.makeAvailable();
    EXPECT_EQ(this->keychain().copyData(kKeychainContractItem).data, keychainBytes("kept"));
}

} // namespace
} // namespace orvane::platform
