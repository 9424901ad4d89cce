#include "platform/KeychainItems.h"

#include "platform/sim/SimKeychain.h"
#include "tests/platform/contract/ContractTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::platform {
namespace {

// The Linux store over the Secret Service is not built yet; the suite is typed so it joins here when it is.
struct SimKeychainWorld {
    static constexpr std::string_view kName = "Sim";
    sim::SimKeychain keychain;
};

template <class World>
class KeychainItemsContract : public ::testing::Test {
protected:
    World world;
    KeychainItems& keychain() { return world.keychain; }
};

using KeychainItemsImplementations = ::testing::Types<SimKeychainWorld>;
TYPED_TEST_SUITE(KeychainItemsContract, KeychainItemsImplementations, testsupport::ImplementationName);

KeychainData keychainBytes(std::string_view text) {
    return KeychainData(text.begin(), text.end());
}

const GenericPasswordQuery kKeychainContractItem{"com.example.contract.auth", "session", KeychainStore::dataProtection};

TYPED_TEST(KeychainItemsContract, AnAddedItemCopiesBackByteForByte) {
    KeychainData binary{0x00, 0xff, 0x7f, 0x80, 0x00};
    ASSERT_EQ(this->keychain().add(kKeychainContractItem, binary, KeychainAccessibility::afterFirstUnlock),
              keychain_status::success);
    const KeychainCopyResult copied = this->keychain().copyData(kKeychainContractItem);
    EXPECT_EQ(copied.status, keychain_status::success);
    EXPECT_EQ(copied.data, binary);
}

TYPED_TEST(KeychainItemsContract, AnEmptySecretIsStoredAsEmptyDataNotAsAbsence) {
    ASSERT_EQ(this->keychain().add(kKeychainContractItem, {}, KeychainAccessibility::afterFirstUnlock),
              keychain_status::success);
    const KeychainCopyResult copied = this->keychain().copyData(kKeychainContractItem);
    EXPECT_EQ(copied.status, keychain_status::success);
    ASSERT_TRUE(copied.data.has_value());
    EXPECT_TRUE(copied.data->empty());
}

TYPED_TEST(KeychainItemsContract, MissingItemsAnswerNotFoundForCopyUpdateAndDelete) {
    EXPECT_EQ(this->keychain().copyData(kKeychainContractItem).status, keychain_status::itemNotFound);
    EXPECT_FALSE(this->keychain().copyData(kKeychainContractItem).data.has_value());
    EXPECT_EQ(this->keychain().updateData(kKeychainContractItem, keychainBytes("x")), keychain_status::itemNotFound);
    EXPECT_EQ(this->keychain().remove(kKeychainContractItem), keychain_status::itemNotFound);
}

TYPED_TEST(KeychainItemsContract, ASecondAddIsADuplicateAndKeepsTheFirstData) {
    ASSERT_EQ(this->keychain().add(kKeychainContractItem, keychainBytes("first"), KeychainAccessibility::whenUnlocked),
              keychain_status::success);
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
    const GenericPasswordQuery variants[] = {
        kKeychainContractItem,
        {"com.example.contract.other", "session", KeychainStore::dataProtection},
        {"com.example.contract.auth", "session.other", KeychainStore::dataProtection},
        {"com.example.contract.auth", "session", KeychainStore::legacyFile},
    };
    for (std::size_t index = 0; index < std::size(variants); ++index) {
        ASSERT_EQ(this->keychain().add(variants[index], keychainBytes(std::to_string(index)),
                                       KeychainAccessibility::afterFirstUnlock),
                  keychain_status::success)
            << index;
    }
    for (std::size_t index = 0; index < std::size(variants); ++index) {
        EXPECT_EQ(this->keychain().copyData(variants[index]).data, keychainBytes(std::to_string(index))) << index;
    }
    ASSERT_EQ(this->keychain().remove(variants[0]), keychain_status::success);
    for (std::size_t index = 1; index < std::size(variants); ++index) {
        EXPECT_EQ(this->keychain().copyData(variants[index]).status, keychain_status::success) << index;
    }
}

TYPED_TEST(KeychainItemsContract, UnknownStatusesHaveNoMessageAndKnownOnesDo) {
    EXPECT_TRUE(this->keychain().statusMessage(keychain_status::itemNotFound).has_value());
    EXPECT_FALSE(this->keychain().statusMessage(-987654).has_value());
}

} // namespace
} // namespace orvane::platform
