/*
 * Exercises SecretServiceKeychain against a keyring daemon on a private test bus, checking what
 * the keychain leaves in the keyring and what crosses the bus. Each test starts the shared daemon
 * empty through the fixture, drives the keychain's add, updateData, copyData and remove, then
 * checks the outcome three ways: through the keychain itself, through SecretServiceKeyringView
 * reading the keyring directly with libsecret, and through a dbus-monitor recording of the raw
 * traffic. A relay that drops the keychain's connection at a chosen message covers calls whose
 * answer is lost. A locked-keyring fixture with gcr's mock prompter covers when the unlock prompt
 * may be shown, and virtual time drives the keychain's idle close of its session.
 */
#include "platform/linux/secrets/SecretServiceKeychain.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimLog.h"
#include "tests/support/BusConnectionDropper.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/SecretServiceDaemon.h"
#include "tests/support/TemporaryDirectory.h"

// gcr's mock system prompter: the keyring daemon's unlock prompt, answered as a user would, without a display.
#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace orvane::platform::linux_host {
namespace {

using SecretServiceAttributes = std::map<std::string, std::string>;

// Copies the characters as bytes with no terminator, so "first" becomes five bytes; tests compare
// these against what the keychain and the keyring hand back.
KeychainData secretServiceBytes(std::string_view text) {
    return KeychainData(text.begin(), text.end());
}

// Our items as the build before our own client wrote and read them: through libsecret, with this schema.
const SecretSchema kLibsecretSchema = {
    SecretServiceKeychain::kSchemaName.data(),
    SECRET_SCHEMA_NONE,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"store", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"accessibility", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

GHashTable* attributeTable(const SecretServiceAttributes& attributes) {
    // No key or value destroy functions are given, so unref frees only the table itself; names
    // come from a std::map, so each name appears once.
    GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
    // The table borrows the strings, which outlive it.
    for (const auto& [name, value] : attributes)
        g_hash_table_insert(table, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
    return table;
}

// Reaches the keyring directly, as another program (or a keyring browser) would, to see what the store leaves there.
class SecretServiceKeyringView {
public:
    // Opens a connection with a session of its own, apart from the keychain under test; a failure
    // is recorded as a test failure and leaves service_ null instead of throwing.
    SecretServiceKeyringView() {
        GError* error = nullptr;
        service_ = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
    }
    // service_ is null when opening failed, so only a held service is released.
    ~SecretServiceKeyringView() {
        if (service_)
            g_object_unref(service_);
    }
    // A copy would unref the same service a second time in its own destructor.
    SecretServiceKeyringView(const SecretServiceKeyringView&) = delete;
    SecretServiceKeyringView& operator=(const SecretServiceKeyringView&) = delete;

    // Adds an item to the default collection under `schemaName` without replacing anything already there.
    void create(const std::string& schemaName, const SecretServiceAttributes& attributes, std::string_view secret) {
        GError* error = nullptr;
        // The default collection is looked up afresh on each call; an ASSERT here returns from
        // this helper only, and the calling test goes on.
        SecretCollection* collection = secret_collection_for_alias_sync(service_, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &error);
        ASSERT_NE(collection, nullptr) << (error ? error->message : "no default collection");
        GHashTable* table = attributeTable(attributes);
        // No schema is passed to the create call below, so the schema name is planted by hand as
        // the xdg:schema attribute, the one items() later reads back to tell whose item it is.
        g_hash_table_insert(table, const_cast<char*>("xdg:schema"), const_cast<char*>(schemaName.c_str()));
        SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        // SECRET_ITEM_CREATE_NONE does not replace a matching item, so two calls with identical
        // attributes leave two items, which the copies test relies on.
        SecretItem* item = secret_item_create_sync(collection, nullptr, table, "planted", value,
                                                   SECRET_ITEM_CREATE_NONE, nullptr, &error);
        EXPECT_NE(item, nullptr) << (error ? error->message : "");
        if (item)
            g_object_unref(item);
        // Every reference taken above is released, the item only when it was created.
        secret_value_unref(value);
        g_hash_table_unref(table);
        g_object_unref(collection);
    }

    // Adds an item with libsecret's schema form, bytes and all, as the build before our own client added them.
    void createWithSchema(const SecretServiceAttributes& attributes, const KeychainData& secret) {
        GError* error = nullptr;
        SecretCollection* collection = secret_collection_for_alias_sync(service_, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, &error);
        ASSERT_NE(collection, nullptr) << (error ? error->message : "no default collection");
        GHashTable* table = attributeTable(attributes);
        // The length is passed rather than found by a terminator, so embedded zero bytes are
        // stored as given.
        SecretValue* value = secret_value_new(reinterpret_cast<const char*>(secret.data()),
                                              static_cast<gssize>(secret.size()), "application/octet-stream");
        // Passing kLibsecretSchema lets libsecret add the schema's name as xdg:schema itself; that
        // name is the keychain's kSchemaName, so these items carry the same schema name the
        // keychain uses.
        SecretItem* item = secret_item_create_sync(collection, &kLibsecretSchema, table, "written by libsecret", value,
                                                   SECRET_ITEM_CREATE_NONE, nullptr, &error);
        EXPECT_NE(item, nullptr) << (error ? error->message : "");
        if (item)
            g_object_unref(item);
        secret_value_unref(value);
        g_hash_table_unref(table);
        g_object_unref(collection);
    }

    // The secret of the item libsecret's schema form finds for `match`; none when it finds nothing.
    std::optional<KeychainData> lookupWithSchema(const SecretServiceAttributes& match) {
        GHashTable* table = attributeTable(match);
        GError* error = nullptr;
        // The schema limits matches to items of its name; without SECRET_SEARCH_ALL at most one
        // item comes back, so only the first list entry is read, and LOAD_SECRETS fetches its
        // secret with it.
        GList* found =
            secret_service_search_sync(service_, &kLibsecretSchema, table,
                                       static_cast<SecretSearchFlags>(SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
        g_hash_table_unref(table);
        EXPECT_EQ(error, nullptr) << error->message;
        std::optional<KeychainData> secret;
        if (found) {
            // secret_item_get_secret returns a new reference, released once the bytes are copied
            // out.
            SecretValue* value = secret_item_get_secret(static_cast<SecretItem*>(found->data));
            EXPECT_NE(value, nullptr);
            if (value) {
                gsize length = 0;
                const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value, &length));
                // The length from secret_value_get bounds the copy, so zero and high bytes such as
                // 0x00 and 0x80 survive.
                secret.emplace(bytes, bytes + length);
                secret_value_unref(value);
            }
        }
        // Frees the list and drops each item; an empty list is fine here.
        g_list_free_full(found, g_object_unref);
        return secret;
    }

    // The attributes of every item whose attributes include `match`, whatever its schema.
    std::vector<SecretServiceAttributes> items(const SecretServiceAttributes& match) {
        GHashTable* table = attributeTable(match);
        GError* error = nullptr;
        // A null schema with SECRET_SEARCH_ALL returns every item of any schema whose attributes
        // include all of match; secrets are not loaded, since only attributes are read.
        GList* found = secret_service_search_sync(service_, nullptr, table, SECRET_SEARCH_ALL, nullptr, &error);
        g_hash_table_unref(table);
        EXPECT_EQ(error, nullptr) << error->message;
        std::vector<SecretServiceAttributes> result;
        for (GList* entry = found; entry; entry = entry->next) {
            // The returned table includes xdg:schema, which the tests read to tell whose item it
            // is.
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
    // Null when opening the service failed.
    SecretService* service_ = nullptr;
};

class SecretServiceKeychainTest : public ::testing::Test {
protected:
    // The daemon is shared by all tests; when it cannot start, each test of the fixture is skipped
    // with the reason and daemon_ stays null, which TearDown of the locked fixture checks.
    void SetUp() override {
        auto shared = testsupport::SecretServiceDaemon::shared();
        if (!shared)
            GTEST_SKIP() << shared.error();
        daemon_ = *shared;
        // startEmpty gives each test a keyring with no items left by earlier tests.
        ASSERT_TRUE(daemon_->startEmpty());
    }

    testsupport::SecretServiceDaemon* daemon_ = nullptr;
    sim::SimLog log_;
    concurrency::VirtualTime time_;
    // Declared after log_ and time_, so both exist when it is built from time_'s main queue and a
    // Logger over log_, and both outlive it.
    SecretServiceKeychain keychain_{time_.main(), Logger(log_, "com.example.keychain", "keychain")};
};

// The item most tests use; its store dataProtection shows in the keyring as the store attribute
// data-protection.
const GenericPasswordQuery kSecretServiceItem{"com.example.keychain.auth", "session", KeychainStore::dataProtection};

// Each case adds and then updates an item, then finds it directly by its store attribute: exactly
// one item, still carrying service, account, accessibility and schema as added, shows the update
// changed the secret in place. The second case differs only in store and its add succeeds beside
// the first item, so store is part of what identifies an item.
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

        // A fresh view per case reads the keyring after both calls of that case.
        SecretServiceKeyringView keyring;
        const auto found = keyring.items({{"store", item.storeValue}});
        ASSERT_EQ(found.size(), 1u) << item.storeValue;
        EXPECT_EQ(found[0].at("service"), "com.example.keychain.auth");
        EXPECT_EQ(found[0].at("account"), "session");
        EXPECT_EQ(found[0].at("accessibility"), item.accessibilityValue);
        EXPECT_EQ(found[0].at("xdg:schema"), SecretServiceKeychain::kSchemaName);
    }
}

// A planted item with the same service, account and store but another schema name stands for
// another program's item.
TEST_F(SecretServiceKeychainTest, NeverMatchesAnotherProgramsItemWithTheSameAttributes) {
    SecretServiceKeyringView keyring;
    const SecretServiceAttributes attributes{
        {"service", kSecretServiceItem.service}, {"account", kSecretServiceItem.account}, {"store", "data-protection"}};
    keyring.create("org.example.OtherProgram", attributes, "theirs");

    // Neither read nor remove sees the planted item, and the add after them is not reported as a
    // duplicate of it.
    EXPECT_EQ(keychain_.copyData(kSecretServiceItem).status, keychain_status::itemNotFound);
    EXPECT_EQ(keychain_.remove(kSecretServiceItem), keychain_status::itemNotFound);
    ASSERT_EQ(keychain_.add(kSecretServiceItem, secretServiceBytes("ours"), KeychainAccessibility::afterFirstUnlock),
              keychain_status::success);
    EXPECT_EQ(keychain_.copyData(kSecretServiceItem).data, secretServiceBytes("ours"));
    ASSERT_EQ(keychain_.remove(kSecretServiceItem), keychain_status::success);
    // The match has no accessibility attribute, so it would also find our item; one item left,
    // with the other schema, shows remove deleted only ours.
    const auto left = keyring.items(attributes);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].at("xdg:schema"), "org.example.OtherProgram");
}

// Two create calls with identical attributes leave two copies under our schema, as two processes
// adding at once could.
TEST_F(SecretServiceKeychainTest, UpdateAndDeleteReachEveryCopyTwoProcessesAddedAtOnce) {
    SecretServiceKeyringView keyring;
    const SecretServiceAttributes attributes{{"service", kSecretServiceItem.service},
                                             {"account", kSecretServiceItem.account},
                                             {"store", "data-protection"},
                                             {"accessibility", "after-first-unlock"}};
    const std::string schema(SecretServiceKeychain::kSchemaName);
    keyring.create(schema, attributes, "one");
    keyring.create(schema, attributes, "two");

    // The read sees same afterwards, and the empty search after remove shows no copy was left
    // behind.
    ASSERT_EQ(keychain_.updateData(kSecretServiceItem, secretServiceBytes("same")), keychain_status::success);
    EXPECT_EQ(keychain_.copyData(kSecretServiceItem).data, secretServiceBytes("same"));
    ASSERT_EQ(keychain_.remove(kSecretServiceItem), keychain_status::success);
    EXPECT_EQ(keychain_.copyData(kSecretServiceItem).status, keychain_status::itemNotFound);
    EXPECT_TRUE(keyring.items(attributes).empty());
}

TEST_F(SecretServiceKeychainTest, ReadsChangesAndRemovesAnItemLibsecretsSchemaFormStored) {
    // Zero bytes and 0xff and 0x80 are not valid UTF-8, so this checks that binary data passes
    // untouched in both directions.
    const KeychainData stored{0x00, 0xff, 's', 'e', 'c', 0x00, 0x80};
    SecretServiceKeyringView keyring;
    const SecretServiceAttributes attributes{{"service", kSecretServiceItem.service},
                                             {"account", kSecretServiceItem.account},
                                             {"store", "data-protection"},
                                             {"accessibility", "after-first-unlock"}};
    keyring.createWithSchema(attributes, stored);

    const KeychainCopyResult copied = keychain_.copyData(kSecretServiceItem);
    EXPECT_EQ(copied.status, keychain_status::success);
    EXPECT_EQ(copied.data, stored);
    // add answers duplicateItem for the item libsecret wrote, so the keychain counts it as its
    // own.
    EXPECT_EQ(keychain_.add(kSecretServiceItem, secretServiceBytes("again"), KeychainAccessibility::afterFirstUnlock),
              keychain_status::duplicateItem);
    ASSERT_EQ(keychain_.updateData(kSecretServiceItem, secretServiceBytes("changed")), keychain_status::success);
    // libsecret's schema lookup sees the updated bytes, so the update kept the item findable by
    // that schema.
    EXPECT_EQ(keyring.lookupWithSchema(attributes), secretServiceBytes("changed"));
    ASSERT_EQ(keychain_.remove(kSecretServiceItem), keychain_status::success);
    EXPECT_FALSE(keyring.lookupWithSchema(attributes).has_value());
}

// The reverse direction: an item the keychain adds is found by libsecret's schema lookup, with
// accessibility whenUnlocked written as when-unlocked and the bytes unchanged.
TEST_F(SecretServiceKeychainTest, LibsecretsSchemaFormFindsWhatItAddsByteForByte) {
    const KeychainData secret{0x01, 0x00, 0xfe, 'k', 'e', 'y'};
    ASSERT_EQ(keychain_.add(kSecretServiceItem, secret, KeychainAccessibility::whenUnlocked), keychain_status::success);
    SecretServiceKeyringView keyring;
    EXPECT_EQ(keyring.lookupWithSchema({{"service", kSecretServiceItem.service},
                                        {"account", kSecretServiceItem.account},
                                        {"store", "data-protection"},
                                        {"accessibility", "when-unlocked"}}),
              secret);
}

// Every message on the test's bus, as its bytes, recorded by dbus-monitor (a peer we did not write).
class SecretServiceBusRecording {
public:
    // Needs both dbus-monitor and dbus-send; without either, the error lets the caller fail. The
    // monitor writes every message in binary form to bus.bin and its errors to monitor.err in a
    // temporary folder, and start returns only after a first marker shows in the recording, so the
    // monitor is recording before the test's calls begin.
    static std::expected<std::unique_ptr<SecretServiceBusRecording>, std::string> start(const std::string& bus) {
        const auto monitor = testsupport::findProgram("dbus-monitor");
        const auto send = testsupport::findProgram("dbus-send");
        if (!monitor || !send)
            return std::unexpected("no dbus-monitor or dbus-send (scripts/setup installs dbus)");
        // The constructor is private, so make_unique cannot reach it and new is used.
        std::unique_ptr<SecretServiceBusRecording> recording(new SecretServiceBusRecording(bus, *send));
        const auto& folder = recording->folder_.path();
        auto pid = testsupport::spawnProgram(*monitor, {"--address", bus, "--binary"}, {"PATH=/usr/bin:/bin"},
                                             folder / "bus.bin", folder / "monitor.err");
        if (!pid)
            return std::unexpected(pid.error());
        recording->pid_ = *pid;
        // If the marker never shows within the deadline, the monitor's error output becomes the
        // error.
        if (!recording->mark("orvane.recording.started"))
            return std::unexpected("dbus-monitor did not record: " +
                                   testsupport::readWholeFile(folder / "monitor.err"));
        return recording;
    }
    // Stops the monitor process when the recording goes.
    ~SecretServiceBusRecording() { testsupport::stopChild(pid_); }
    SecretServiceBusRecording(const SecretServiceBusRecording&) = delete;
    SecretServiceBusRecording& operator=(const SecretServiceBusRecording&) = delete;

    // Everything recorded so far: sends a marker across the bus and waits until the monitor has written it.
    std::string recorded() {
        // The marker goes out after the calls being checked, so once it shows, the recording holds
        // what came before it on the bus.
        EXPECT_TRUE(mark("orvane.recording.read"));
        return testsupport::readFile(folder_.path() / "bus.bin");
    }

private:
    SecretServiceBusRecording(std::string bus, std::filesystem::path send)
        : bus_(std::move(bus)), send_(std::move(send)) {}

    // Each try calls NameHasOwner on the bus daemon with the marker as its argument; the call
    // itself puts the marker on the bus for the monitor to record. Tries repeat every 20 ms for up
    // to 15 s of real time, and false means the marker never showed.
    bool mark(const std::string& marker) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            // The monitor begins at a moment of its own: the marker goes again until it shows in the recording.
            (void)testsupport::runProgram(send_,
                                          {"--address=" + bus_, "--type=method_call", "--print-reply",
                                           "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus.NameHasOwner", "string:" + marker},
                                          {"PATH=/usr/bin:/bin"}, folder_.path());
            // The whole file is read again on each try.
            if (testsupport::readFile(folder_.path() / "bus.bin").find(marker) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Holds bus.bin, monitor.err and the working folder dbus-send runs in.
    testsupport::TemporaryDirectory folder_;
    std::string bus_;
    std::filesystem::path send_;
    // Stays -1 until start has spawned the monitor.
    pid_t pid_ = -1;
};

// Adds, updates and reads two distinct tokens, then checks the recording: a session was opened
// with the encrypted algorithm's name and not with plain, secrets were fetched, and neither token
// appears as clear bytes anywhere in the traffic.
TEST_F(SecretServiceKeychainTest, SecretsCrossTheBusOnlyEncryptedWhenTheServiceOffersIt) {
    auto recording = SecretServiceBusRecording::start(daemon_->busAddress());
    ASSERT_TRUE(recording) << recording.error();
    const std::string first = "refresh-token-first-5d1c0b";
    const std::string second = "refresh-token-second-93e2aa";
    ASSERT_EQ(keychain_.add(kSecretServiceItem, secretServiceBytes(first), KeychainAccessibility::afterFirstUnlock),
              keychain_status::success);
    ASSERT_EQ(keychain_.updateData(kSecretServiceItem, secretServiceBytes(second)), keychain_status::success);
    EXPECT_EQ(keychain_.copyData(kSecretServiceItem).data, secretServiceBytes(second));

    const std::string bus = (*recording)->recorded();
    EXPECT_NE(bus.find("OpenSession"), std::string::npos);
    EXPECT_NE(bus.find("dh-ietf1024-sha256-aes128-cbc-pkcs7"), std::string::npos);
    // "plain" as a string argument on the wire (length, bytes, terminator): the algorithm a clear session asks for.
    EXPECT_EQ(bus.find(std::string("\x05\0\0\0plain\0", 10)), std::string::npos);
    EXPECT_NE(bus.find("GetSecret"), std::string::npos);
    EXPECT_EQ(bus.find(first), std::string::npos);
    EXPECT_EQ(bus.find(second), std::string::npos);
}

// With the keyring stopped after a successful add, the update fails as notAvailable; the last
// failure event must name the operation and status and give a reason, and no log line may contain
// the token.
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
    // Leaves the shared daemon running unlocked again.
    ASSERT_TRUE(daemon_->restartUnlocked());
}

// Counts how often a member name appears in a recording by its wire form. The length goes into the
// first byte followed by three zero bytes, so for OpenSession, 11 characters, the pattern is 0x0b,
// 0, 0, 0, the name and a zero byte; the length has to fit in that one byte.
std::size_t secretServiceCallsOf(const std::string& bus, std::string_view member) {
    // A member name on the wire: its length, its bytes and a terminator.
    std::string wire(4, '\0');
    wire[0] = static_cast<char>(member.size());
    wire.append(member);
    wire.push_back('\0');
    std::size_t count = 0;
    // Each search resumes after the previous match, so matches never overlap.
    for (auto at = bus.find(wire); at != std::string::npos; at = bus.find(wire, at + wire.size()))
        ++count;
    return count;
}

// Three calls, then two more reads each just under kIdleClose after the one before, all share one
// OpenSession even though the time in total passes kIdleClose, so the idle period counts from the
// last call. A full kIdleClose with no calls closes the session, so the next read opens a second
// one.
TEST_F(SecretServiceKeychainTest, ABurstOfCallsSharesOneSessionThatClosesOnceTheCallsStop) {
    auto recording = SecretServiceBusRecording::start(daemon_->busAddress());
    ASSERT_TRUE(recording) << recording.error();
    ASSERT_EQ(keychain_.add(kSecretServiceItem, secretServiceBytes("one"), KeychainAccessibility::afterFirstUnlock),
              keychain_status::success);
    ASSERT_EQ(keychain_.updateData(kSecretServiceItem, secretServiceBytes("two")), keychain_status::success);
    EXPECT_EQ(keychain_.copyData(kSecretServiceItem).data, secretServiceBytes("two"));
    // Each call keeps the connection for another idle period.
    time_.advance(SecretServiceKeychain::kIdleClose - std::chrono::milliseconds(1));
    EXPECT_EQ(keychain_.copyData(kSecretServiceItem).data, secretServiceBytes("two"));
    time_.advance(SecretServiceKeychain::kIdleClose - std::chrono::milliseconds(1));
    EXPECT_EQ(keychain_.copyData(kSecretServiceItem).data, secretServiceBytes("two"));
    EXPECT_EQ(secretServiceCallsOf((*recording)->recorded(), "OpenSession"), 1u);

    time_.advance(SecretServiceKeychain::kIdleClose);
    EXPECT_EQ(keychain_.copyData(kSecretServiceItem).data, secretServiceBytes("two"));
    EXPECT_EQ(secretServiceCallsOf((*recording)->recorded(), "OpenSession"), 2u);
}

// Reads and updates after each of three restarts succeed and log no failure event, so the keychain
// reopens its session by itself instead of reporting the stale one.
TEST_F(SecretServiceKeychainTest, ACallAfterTheKeyringDaemonRestartedGoesOnANewSessionWithoutAFailure) {
    ASSERT_EQ(keychain_.add(kSecretServiceItem, secretServiceBytes("kept"), KeychainAccessibility::afterFirstUnlock),
              keychain_status::success);
    // The restarted daemon no longer knows the session the held connection opened.
    ASSERT_TRUE(daemon_->restartUnlocked());
    EXPECT_EQ(keychain_.copyData(kSecretServiceItem).data, secretServiceBytes("kept"));
    ASSERT_TRUE(daemon_->restartUnlocked());
    EXPECT_EQ(keychain_.updateData(kSecretServiceItem, secretServiceBytes("changed")), keychain_status::success);
    ASSERT_TRUE(daemon_->restartUnlocked());
    EXPECT_EQ(keychain_.copyData(kSecretServiceItem).data, secretServiceBytes("changed"));
    EXPECT_FALSE(log_.last("keychain_secret_service_failed").has_value());
}

// A keychain that reaches the test's keyring through a relay, which closes the keychain's connection once where the
// message `rule` names would have reached it (BusConnectionDropper).
struct SecretServiceBehindDropper {
    // Declared before keychain, so it is destroyed after the keychain that connects through it.
    std::unique_ptr<testsupport::BusConnectionDropper> dropper;
    std::unique_ptr<SecretServiceKeychain> keychain;

    // Starts the relay on the daemon's bus, then a keychain whose Options point it at the relay's
    // address instead of the test's bus; a relay that fails to start becomes the error.
    static std::expected<SecretServiceBehindDropper, std::string> start(const testsupport::SecretServiceDaemon& daemon,
                                                                        const std::string& rule,
                                                                        concurrency::VirtualTime& time,
                                                                        sim::SimLog& log) {
        auto dropper = testsupport::BusConnectionDropper::start(daemon.busAddress(), rule);
        if (!dropper)
            return std::unexpected(dropper.error());
        auto keychain = std::make_unique<SecretServiceKeychain>(
            time.main(), Logger(log, "com.example.keychain", "keychain"),
            SecretServiceKeychain::Options{.busAddress = (*dropper)->address()});
        return SecretServiceBehindDropper{std::move(*dropper), std::move(keychain)};
    }

    // Counts exact matches of member among the calls the relay saw the keychain send.
    std::size_t callsOf(std::string_view member) const {
        const auto calls = dropper->callsSent();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), member));
    }
};

// For each call, the relay drops the connection where the named reply would reach the keychain.
// The call must still answer success, the relay must have dropped exactly once, and the keyring,
// read directly and through the fixture's keychain, must hold what the service carried out: saved
// after add, new after update, nothing after remove, kept after a read. No failure event may be
// logged.
TEST_F(SecretServiceKeychainTest, ACallWhoseAnswerWasLostWithTheConnectionEndsAsTheServiceCarriedItOut) {
    struct Case {
        std::string rule;
        std::optional<std::string> storedBefore;
        std::function<KeychainStatus(KeychainItems&)> call;
        std::optional<std::string> storedAfter;
    };
    const Case cases[] = {
        {"reply:CreateItem", std::nullopt,
         [](KeychainItems& keychain) {
             return keychain.add(kSecretServiceItem, secretServiceBytes("saved"), KeychainAccessibility::whenUnlocked);
         },
         "saved"},
        {"reply:SetSecret", "old",
         [](KeychainItems& keychain) { return keychain.updateData(kSecretServiceItem, secretServiceBytes("new")); },
         "new"},
        {"reply:Delete", "old", [](KeychainItems& keychain) { return keychain.remove(kSecretServiceItem); },
         std::nullopt},
        {"reply:GetSecret", "kept",
         [](KeychainItems& keychain) {
             const KeychainCopyResult copied = keychain.copyData(kSecretServiceItem);
             EXPECT_EQ(copied.data, secretServiceBytes("kept"));
             return copied.status;
         },
         "kept"},
    };
    const SecretServiceAttributes ours{{"service", kSecretServiceItem.service},
                                       {"account", kSecretServiceItem.account}};
    for (const Case& item : cases) {
        SCOPED_TRACE(item.rule);
        // Each case starts from an empty keyring, so items from an earlier case do not count.
        ASSERT_TRUE(daemon_->startEmpty());
        if (item.storedBefore) {
            // The item before the call goes in through the fixture's keychain, which talks to the
            // daemon directly rather than through the relay.
            ASSERT_EQ(keychain_.add(kSecretServiceItem, secretServiceBytes(*item.storedBefore),
                                    KeychainAccessibility::whenUnlocked),
                      keychain_status::success);
        }
        auto relayed = SecretServiceBehindDropper::start(*daemon_, item.rule, time_, log_);
        ASSERT_TRUE(relayed) << relayed.error();
        // The connection a burst of calls shares, kept from an earlier call.
        EXPECT_EQ(relayed->keychain->copyData({"com.example.keychain.other", "earlier"}).status,
                  keychain_status::itemNotFound);

        EXPECT_EQ(item.call(*relayed->keychain), keychain_status::success);
        EXPECT_EQ(relayed->dropper->connectionsDropped(), 1u);
        SecretServiceKeyringView keyring;
        const auto stored = keyring.items(ours);
        // The search uses only service and account, so an item of any store or accessibility
        // counts.
        EXPECT_EQ(stored.size(), item.storedAfter ? 1u : 0u);
        EXPECT_EQ(keychain_.copyData(kSecretServiceItem).data,
                  item.storedAfter ? std::optional(secretServiceBytes(*item.storedAfter)) : std::nullopt);
        EXPECT_FALSE(log_.last("keychain_secret_service_failed").has_value());
    }
}

// gcr's mock prompter on the test's bus, answering the keyring daemon's prompts as told; stopped with the test.
class SecretServiceMockPrompter {
public:
    // The bus name returned by gcr_mock_prompter_start is kept; the locked daemon is later pointed
    // at it.
    SecretServiceMockPrompter() : busName_(gcr_mock_prompter_start()) {}
    ~SecretServiceMockPrompter() { gcr_mock_prompter_stop(); }
    SecretServiceMockPrompter(const SecretServiceMockPrompter&) = delete;
    SecretServiceMockPrompter& operator=(const SecretServiceMockPrompter&) = delete;

    const std::string& busName() const { return busName_; }
    // Queues the answer for the next prompt: this password typed and confirmed.
    void typePassword(const std::string& password) { gcr_mock_prompter_expect_password_ok(password.c_str(), nullptr); }
    // Queues a dismissal as the answer for the next prompt.
    void cancel() { gcr_mock_prompter_expect_password_cancel(); }
    // True until the daemon has shown the prompt told to come.
    bool stillExpecting() const { return gcr_mock_prompter_is_expecting(); }

private:
    std::string busName_;
};

// Takes the query by value and returns a copy marked as asked for by the user, leaving the
// caller's query unchanged.
GenericPasswordQuery userRequested(GenericPasswordQuery query) {
    query.interaction = KeychainInteraction::userRequested;
    return query;
}

class SecretServiceLockedKeychainTest : public SecretServiceKeychainTest {
protected:
    // Adds stored while the keyring is still unlocked, then restarts the daemon locked with the
    // prompter's bus name, so each test starts on a locked keyring holding one item. A skipped
    // base SetUp returns before any of this runs.
    void SetUp() override {
        SecretServiceKeychainTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_EQ(keychain_.add(kSecretServiceItem, secretServiceBytes("stored"), KeychainAccessibility::whenUnlocked),
                  keychain_status::success);
        ASSERT_TRUE(daemon_->restartLocked(prompter_.busName()));
    }
    // Unlocks the shared daemon again for later tests; daemon_ is null when the test was skipped.
    void TearDown() override {
        if (daemon_) {
            ASSERT_TRUE(daemon_->restartUnlocked());
        }
    }

    // Constructed with the fixture, before SetUp hands its bus name to the daemon.
    SecretServiceMockPrompter prompter_;
};

// A password is queued before any call, so a background call that showed a prompt would use up the
// answer; stillExpecting staying true shows none did. The user-requested read then uses it and
// unlocks the keyring.
TEST_F(SecretServiceLockedKeychainTest, OnlyACallTheUserAskedForShowsTheUnlockPrompt) {
    // The user stands ready to type the password: background calls must not ask them.
    prompter_.typePassword(daemon_->password());
    EXPECT_EQ(keychain_.copyData(kSecretServiceItem).status, keychain_status::interactionNotAllowed);
    EXPECT_EQ(keychain_.updateData(kSecretServiceItem, secretServiceBytes("new")),
              keychain_status::interactionNotAllowed);
    EXPECT_EQ(keychain_.add(GenericPasswordQuery{"com.example.keychain.other", "key"}, secretServiceBytes("new"),
                            KeychainAccessibility::whenUnlocked),
              keychain_status::interactionNotAllowed);
    EXPECT_TRUE(prompter_.stillExpecting());

    const KeychainCopyResult copied = keychain_.copyData(userRequested(kSecretServiceItem));
    EXPECT_EQ(copied.status, keychain_status::success);
    EXPECT_EQ(copied.data, secretServiceBytes("stored"));
    EXPECT_FALSE(prompter_.stillExpecting());
    // Unlocked by the user, the keyring now answers background calls too.
    EXPECT_EQ(keychain_.updateData(kSecretServiceItem, secretServiceBytes("new")), keychain_status::success);
}

// Each case relocks the daemon, queues the password and runs one user-requested operation, which
// must succeed and use up the prompt. The cases run in order: update then remove leave
// kSecretServiceItem gone, while the item add created stays through the later restarts.
TEST_F(SecretServiceLockedKeychainTest, EveryUserRequestedOperationUnlocksThroughThePrompt) {
    struct Case {
        std::string name;
        std::function<KeychainStatus(SecretServiceKeychain&)> call;
    };
    const Case cases[] = {
        {"add",
         [](SecretServiceKeychain& keychain) {
             return keychain.add(userRequested({"com.example.keychain.custom-asr", "slot-1"}),
                                 secretServiceBytes("key"), KeychainAccessibility::whenUnlocked);
         }},
        {"update",
         [](SecretServiceKeychain& keychain) {
             return keychain.updateData(userRequested(kSecretServiceItem), secretServiceBytes("updated"));
         }},
        {"remove", [](SecretServiceKeychain& keychain) { return keychain.remove(userRequested(kSecretServiceItem)); }},
    };
    for (const Case& item : cases) {
        ASSERT_TRUE(daemon_->restartLocked(prompter_.busName()));
        prompter_.typePassword(daemon_->password());
        EXPECT_EQ(item.call(keychain_), keychain_status::success) << item.name;
        EXPECT_FALSE(prompter_.stillExpecting()) << item.name;
    }
    EXPECT_EQ(keychain_.copyData(kSecretServiceItem).status, keychain_status::itemNotFound);
    EXPECT_EQ(keychain_.copyData({"com.example.keychain.custom-asr", "slot-1"}).data, secretServiceBytes("key"));
}

// The relay drops the connection where the prompt's Completed signal would reach the keychain. A
// background read first opens the held connection and finds the keyring locked; the user-requested
// add then must show exactly one Prompt and not ask again after reconnecting, and its status
// follows the keyring's state after the lost answer.
TEST_F(SecretServiceLockedKeychainTest, ACallWhoseConnectionWasLostAtThePromptsAnswerNeverAsksTheUserAgain) {
    struct Case {
        std::string name;
        bool typesPassword;
        KeychainStatus status;
    };
    // Dismissed or not, the answer was lost with the connection: the keyring's state tells what the user did.
    const Case cases[] = {
        {"password typed", true, keychain_status::success},
        {"prompt dismissed", false, keychain_status::interactionNotAllowed},
    };
    const GenericPasswordQuery added = userRequested({"com.example.keychain.custom-asr", "slot-1"});
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        ASSERT_TRUE(daemon_->restartLocked(prompter_.busName()));
        auto relayed = SecretServiceBehindDropper::start(*daemon_, "signal:Completed", time_, log_);
        ASSERT_TRUE(relayed) << relayed.error();
        EXPECT_EQ(relayed->keychain->copyData(kSecretServiceItem).status, keychain_status::interactionNotAllowed);
        if (item.typesPassword)
            prompter_.typePassword(daemon_->password());
        else
            prompter_.cancel();

        EXPECT_EQ(relayed->keychain->add(added, secretServiceBytes("key"), KeychainAccessibility::whenUnlocked),
                  item.status);
        EXPECT_EQ(relayed->dropper->connectionsDropped(), 1u);
        EXPECT_EQ(relayed->callsOf("Prompt"), 1u);
        EXPECT_FALSE(prompter_.stillExpecting());
        if (item.typesPassword) {
            // Read through the fixture's direct keychain, which sees the keyring the user
            // unlocked.
            EXPECT_EQ(keychain_.copyData(added).data, secretServiceBytes("key"));
        }
    }
}

// The queued dismissal answers the user-requested read with userCanceled and uses up the prompt; a
// background read afterwards still meets a locked keyring.
TEST_F(SecretServiceLockedKeychainTest, ADismissedPromptAnswersUserCanceledAndLeavesTheKeyringLocked) {
    prompter_.cancel();
    EXPECT_EQ(keychain_.copyData(userRequested(kSecretServiceItem)).status, keychain_status::userCanceled);
    EXPECT_FALSE(prompter_.stillExpecting());
    EXPECT_EQ(keychain_.copyData(kSecretServiceItem).status, keychain_status::interactionNotAllowed);
}

} // namespace
} // namespace orvane::platform::linux_host
