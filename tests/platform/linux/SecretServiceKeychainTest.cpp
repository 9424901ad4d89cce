#include "platform/linux/secrets/SecretServiceKeychain.h"

#include "platform/sim/SimLog.h"
#include "tests/support/SecretServiceDaemon.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <map>
#include <memory>
#include <string>

namespace orvane::platform::linux_host {
namespace {

using SecretServiceAttributes = std::map<std::string, std::string>;

KeychainData secretServiceBytes(std::string_view text) {
    return KeychainData(text.begin(), text.end());
}

// Reaches the keyring directly, as another program (or a keyring browser) would, to see what the store leaves there.
class SecretServiceKeyringView {
public:
    SecretServiceKeyringView() {
        GError* error = nullptr;
        service_ = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
    }
    ~SecretServiceKeyringView() {
        if (service_)
            g_object_unref(service_);
    }
    SecretServiceKeyringView(const SecretServiceKeyringView&) = delete;
    SecretServiceKeyringView& operator=(const SecretServiceKeyringView&) = delete;

    // Adds an item to the default collection under `schemaName` without replacing anything already there.
    void create(const std::string& schemaName, const SecretServiceAttributes& attributes, std::string_view secret) {
        GError* error = nullptr;
        SecretCollection* collection = secret_collection_for_alias_sync(service_, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &error);
        ASSERT_NE(collection, nullptr) << (error ? error->message : "no default collection");
        GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
        for (const auto& [name, value] : attributes)
            g_hash_table_insert(table, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
        g_hash_table_insert(table, const_cast<char*>("xdg:schema"), const_cast<char*>(schemaName.c_str()));
        SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        SecretItem* item = secret_item_create_sync(collection, nullptr, table, "planted", value,
                                                   SECRET_ITEM_CREATE_NONE, nullptr, &error);
        EXPECT_NE(item, nullptr) << (error ? error->message : "");
        if (item)
            g_object_unref(item);
        secret_value_unref(value);
        g_hash_table_unref(table);
        g_object_unref(collection);
    }

    // The attributes of every item whose attributes include `match`, whatever its schema.
    std::vector<SecretServiceAttributes> items(const SecretServiceAttributes& match) {
        GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
        for (const auto& [name, value] : match)
            g_hash_table_insert(table, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
        GError* error = nullptr;
        GList* found = secret_service_search_sync(service_, nullptr, table, SECRET_SEARCH_ALL, nullptr, &error);
        g_hash_table_unref(table);
        EXPECT_EQ(error, nullptr) << error->message;
        std::vector<SecretServiceAttributes> result;
        for (GList* entry = found; entry; entry = entry->next) {
            GHashTable* attributes = secret_item_get_attributes(static_cast<SecretItem*>(entry->data));
            SecretServiceAttributes copy;
            GHashTableIter iterator;
            gpointer name = nullptr;
            gpointer value = nullptr;
            g_hash_table_iter_init(&iterator, attributes);
            while (g_hash_table_iter_next(&iterator, &name, &value))
                copy[static_cast<const char*>(name)] = static_cast<const char*>(value);
            g_hash_table_unref(attributes);
            result.push_back(std::move(copy));
        }
        g_list_free_full(found, g_object_unref);
        return result;
    }

private:
    SecretService* service_ = nullptr;
};

class SecretServiceKeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto shared = testsupport::SecretServiceDaemon::shared();
        if (!shared)
            GTEST_SKIP() << shared.error();
        daemon_ = *shared;
        ASSERT_TRUE(daemon_->startEmpty());
    }

    testsupport::SecretServiceDaemon* daemon_ = nullptr;
    sim::SimLog log_;
    SecretServiceKeychain keychain_{Logger(log_, "com.example.keychain", "keychain")};
};

const GenericPasswordQuery kSecretServiceItem{"com.example.keychain.auth", "session", KeychainStore::dataProtection};

TEST_F(SecretServiceKeychainTest, StoresServiceAccountStoreAndAccessibilityAsAttributesThatAnUpdateKeeps) {
    struct Case {
        KeychainStore store;
        KeychainAccessibility accessibility;
        std::string storeValue;
        std::string accessibilityValue;
    };
    const Case cases[] = {
        {KeychainStore::dataProtection, KeychainAccessibility::afterFirstUnlock, "data-protection",
         "after-first-unlock"},
        {KeychainStore::legacyFile, KeychainAccessibility::whenUnlocked, "legacy-file", "when-unlocked"},
    };
    for (const Case& item : cases) {
        GenericPasswordQuery query = kSecretServiceItem;
        query.store = item.store;
        ASSERT_EQ(keychain_.add(query, secretServiceBytes("first"), item.accessibility), keychain_status::success);
        ASSERT_EQ(keychain_.updateData(query, secretServiceBytes("second")), keychain_status::success);

        SecretServiceKeyringView keyring;
        const auto found = keyring.items({{"store", item.storeValue}});
        ASSERT_EQ(found.size(), 1u) << item.storeValue;
        EXPECT_EQ(found[0].at("service"), "com.example.keychain.auth");
        EXPECT_EQ(found[0].at("account"), "session");
        EXPECT_EQ(found[0].at("accessibility"), item.accessibilityValue);
        EXPECT_EQ(found[0].at("xdg:schema"), SecretServiceKeychain::kSchemaName);
    }
}

TEST_F(SecretServiceKeychainTest, NeverMatchesAnotherProgramsItemWithTheSameAttributes) {
    SecretServiceKeyringView keyring;
    const SecretServiceAttributes attributes{
        {"service", kSecretServiceItem.service}, {"account", kSecretServiceItem.account}, {"store", "data-protection"}};
    keyring.create("org.example.OtherProgram", attributes, "theirs");

    EXPECT_EQ(keychain_.copyData(kSecretServiceItem).status, keychain_status::itemNotFound);
    EXPECT_EQ(keychain_.remove(kSecretServiceItem), keychain_status::itemNotFound);
    ASSERT_EQ(keychain_.add(kSecretServiceItem, secretServiceBytes("ours"), KeychainAccessibility::afterFirstUnlock),
              keychain_status::success);
    EXPECT_EQ(keychain_.copyData(kSecretServiceItem).data, secretServiceBytes("ours"));
    ASSERT_EQ(keychain_.remove(kSecretServiceItem), keychain_status::success);
    const auto left = keyring.items(attributes);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].at("xdg:schema"), "org.example.OtherProgram");
}

TEST_F(SecretServiceKeychainTest, UpdateAndDeleteReachEveryCopyTwoProcessesAddedAtOnce) {
    SecretServiceKeyringView keyring;
    const SecretServiceAttributes attributes{{"service", kSecretServiceItem.service},
                                             {"account", kSecretServiceItem.account},
                                             {"store", "data-protection"},
                                             {"accessibility", "after-first-unlock"}};
    const std::string schema(SecretServiceKeychain::kSchemaName);
    keyring.create(schema, attributes, "one");
    keyring.create(schema, attributes, "two");

    ASSERT_EQ(keychain_.updateData(kSecretServiceItem, secretServiceBytes("same")), keychain_status::success);
    EXPECT_EQ(keychain_.copyData(kSecretServiceItem).data, secretServiceBytes("same"));
    ASSERT_EQ(keychain_.remove(kSecretServiceItem), keychain_status::success);
    EXPECT_EQ(keychain_.copyData(kSecretServiceItem).status, keychain_status::itemNotFound);
    EXPECT_TRUE(keyring.items(attributes).empty());
}

TEST_F(SecretServiceKeychainTest, LogsAFailureWithItsOperationAndStatusButNeverTheSecret) {
    const std::string secret = "refresh-token-7f3a9c";
    ASSERT_EQ(keychain_.add(kSecretServiceItem, secretServiceBytes(secret), KeychainAccessibility::afterFirstUnlock),
              keychain_status::success);
    daemon_->stopKeyring();

    EXPECT_EQ(keychain_.updateData(kSecretServiceItem, secretServiceBytes(secret)), keychain_status::notAvailable);
    const auto failure = log_.last("keychain_secret_service_failed");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->field("operation"), "update");
    EXPECT_EQ(failure->field("status"), std::to_string(keychain_status::notAvailable));
    EXPECT_TRUE(failure->field("reason").has_value());
    for (const auto& line : log_.lines(false))
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
    ASSERT_TRUE(daemon_->restartUnlocked());
}

} // namespace
} // namespace orvane::platform::linux_host
