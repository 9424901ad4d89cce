/*
 * Tests HistoryStoragePolicyStore. It resolves the effective policy from the policy file, the
 * preferences mirror and the older retention key. It refuses to read oversized files and keeps a
 * free-space reserve when writing. At mount, it either writes a default for a new namespace or
 * asks for a choice. It also checks for an intent file and whether a history directory is
 * pristine. The fixture runs a real temporary directory through SimFileSystem and
 * PrivateFileBoundary over simulated preferences. The store's free-space callback returns free_,
 * so each test controls whether writes fit.
 */
#include "orvane/history/HistoryStoragePolicyStore.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Retention = HistoryRetentionPolicy;
using Audio = HistoryAudioPolicy;

// Used both as the namespace directory name and as the suffix of every preference key.
constexpr const char* kPolicyNamespace = "5f0c9e1d2b3a4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5";

class HistoryStoragePolicyStoreTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order. boundary_, defaults_ and free_ are declared
    // before store_, which uses them; the lambda reads free_ on each call, so later changes to it
    // take effect.
    HistoryStoragePolicyStoreTest()
        : fileSystem_(temporary_.path()), boundary_(fileSystem_, process_, crypto_), defaults_("suite"),
          store_(
              boundary_, [this](const fs::path&) { return free_; }, defaults_) {
        // Directories get mode 0700 and files get 0600, the same mode a written policy file is
        // checked for.
        fs::create_directories(namespaceDirectory());
        ::chmod(accountRoot().parent_path().c_str(), 0700);
        ::chmod(accountRoot().c_str(), 0700);
        ::chmod(namespaceDirectory().c_str(), 0700);
    }

    fs::path accountRoot() const { return temporary_.path() / "account_data" / "v2"; }
    fs::path namespaceDirectory() const { return accountRoot() / kPolicyNamespace; }
    fs::path policyFile() const { return namespaceDirectory() / "history-policy-v2.json"; }

    void writePolicyFile(std::string_view text) {
        testsupport::writeFile(policyFile(), text);
        ::chmod(policyFile().c_str(), 0600);
    }
    // The mirror is stored as data under the v2 key for this namespace.
    void setMirror(std::string_view text) {
        ASSERT_TRUE(defaults_
                        .set(std::string("Tavrin.historyStoragePolicy.v2.") + kPolicyNamespace,
                             platform::PropertyValue::Data(text.begin(), text.end()))
                        .has_value());
    }
    // The older retention key holds a plain string such as "seven_days".
    void setRetentionKey(std::string_view raw) {
        ASSERT_TRUE(defaults_.set(std::string("Tavrin.historyRetention.v1.") + kPolicyNamespace, raw).has_value());
    }
    // The resolution carries only the account root, so no choice is forced.
    HistoryStoragePolicyV2 effective() {
        HistoryStoragePolicyStore::Resolution resolution;
        resolution.accountRoot = accountRoot();
        return store_.effectivePolicy(kPolicyNamespace, resolution);
    }

    testsupport::TemporaryDirectory temporary_;
    platform::sim::SimFileSystem fileSystem_;
    platform::sim::SimProcess process_;
    platform::linux_host::LinuxCrypto crypto_;
    PrivateFileBoundary boundary_;
    platform::sim::SimPreferencesSuite defaults_;
    // Starts at 2^40 bytes free, so writes succeed unless a test lowers it.
    std::optional<std::int64_t> free_ = std::int64_t{1} << 40;
    HistoryStoragePolicyStore store_;
};

// The mirror says one_day. A file wins only if it is complete and any archive limit it carries is
// accepted: 1e9 is accepted, while 2e9 and a missing audio field fall back to the mirror.
TEST_F(HistoryStoragePolicyStoreTest, TheFileDecidesWhenItCarriesAnAcceptedArchiveLimit) {
    setMirror(R"({"enabled":true,"retention":"one_day","audio":"none"})");
    struct Case {
        const char* file;
        Retention expected;
    };
    const std::vector<Case> cases{
        {R"({"enabled":true,"retention":"forever","audio":"legacy"})", Retention::forever},
        {R"({"enabled":true,"retention":"forever","audio":"legacy","archiveByteLimit":1000000000})",
         Retention::forever},
        {R"({"enabled":true,"retention":"forever","audio":"legacy","archiveByteLimit":2000000000})", Retention::oneDay},
        {R"({"enabled":true,"retention":"forever"})", Retention::oneDay},
    };
    for (const auto& c : cases) {
        writePolicyFile(c.file);
        EXPECT_EQ(effective().retention, c.expected) << c.file;
    }
}

TEST_F(HistoryStoragePolicyStoreTest, AFileAboveFourKibibytesIsNotRead) {
    setMirror(R"({"enabled":true,"retention":"one_day","audio":"none"})");
    std::string big = R"({"enabled":true,"retention":"forever","audio":"legacy","pad":")";
    // The padding fills the text so that, with the closing quote and brace, it is exactly 4097
    // bytes, one more than four kibibytes.
    big += std::string(4'097 - big.size() - 2, 'x') + "\"}";
    ASSERT_EQ(big.size(), 4'097u);
    writePolicyFile(big);
    EXPECT_EQ(effective().retention, Retention::oneDay);
    try {
        (void)store_.readPolicyFile(namespaceDirectory());
        ADD_FAILURE() << "an oversized file was read";
    } catch (const PrivateFileBoundaryError& error) {
        EXPECT_EQ(error.code(), PrivateFileBoundaryErrorCode::resourceLimit);
    }
}

TEST_F(HistoryStoragePolicyStoreTest, TheOlderRetentionKeyOverridesTheMirrorButNotTheFile) {
    setMirror(R"({"enabled":true,"retention":"forever","audio":"none"})");
    setRetentionKey("seven_days");
    // The older key's seven_days replaces the mirror's forever, while the mirror's other fields
    // stay.
    EXPECT_EQ(effective(),
              (HistoryStoragePolicyV2{true, Retention::sevenDays, Audio::none, std::nullopt, std::nullopt}));
    writePolicyFile(R"({"enabled":true,"retention":"forever","audio":"none"})");
    // A valid file beats the older key.
    EXPECT_EQ(effective().retention, Retention::forever);
}

TEST_F(HistoryStoragePolicyStoreTest, WithoutAValidSourceTheFallbackKeepsLegacyAudio) {
    setMirror(R"({"enabled":true,"retention":"forever","audio":"none","archiveByteLimit":7})");
    setRetentionKey("seven_dayz");
    // The mirror is rejected and the key is misspelled, so the fallback applies: latest50 with
    // legacy audio.
    EXPECT_EQ(effective(),
              (HistoryStoragePolicyV2{true, Retention::latest50, Audio::legacy, std::nullopt, std::nullopt}));
    setRetentionKey("one_year");
    // A valid older key still sets the retention on top of that fallback.
    EXPECT_EQ(effective().retention, Retention::oneYear);

    HistoryStoragePolicyStore::Resolution choosing;
    choosing.choiceRequiredForNamespace = true;
    // When the namespace requires a choice, the placeholder is returned whatever is stored.
    EXPECT_EQ(store_.effectivePolicy(kPolicyNamespace, choosing), HistoryStoragePolicyV2::choiceRequiredPlaceholder());
}

TEST_F(HistoryStoragePolicyStoreTest, WritingKeepsTheReservePlusTheDocumentFree) {
    const auto policy = HistoryStoragePolicyV2::newNamespaceDefault();
    const auto size = static_cast<std::int64_t>(policy.encoded().value().size());
    // One byte short of 536,879,104 plus the encoded size is refused, and no file is left behind.
    free_ = 536'879'104 + size - 1;
    try {
        store_.writePolicyFile(policy, namespaceDirectory());
        ADD_FAILURE() << "written without the reserve";
    } catch (const PrivateFileBoundaryError& error) {
        EXPECT_EQ(error.code(), PrivateFileBoundaryErrorCode::resourceLimit);
    }
    EXPECT_FALSE(fs::exists(policyFile()));
    // Unknown free space is refused too.
    free_ = std::nullopt;
    EXPECT_THROW(store_.writePolicyFile(policy, namespaceDirectory()), PrivateFileBoundaryError);

    // Exactly the threshold is enough, and the file written reads back as the same policy.
    free_ = 536'879'104 + size;
    store_.writePolicyFile(policy, namespaceDirectory());
    EXPECT_EQ(store_.readPolicyFile(namespaceDirectory()), policy);
    struct ::stat status {};
    ASSERT_EQ(::stat(policyFile().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(HistoryStoragePolicyStoreTest, ANewNamespaceGetsTheDefaultPolicyWrittenAndMirrored) {
    HistoryStoragePolicyStore::NamespaceFacts facts;
    facts.historyDirectoryPristine = true;
    facts.outboxEmpty = true;
    facts.journalEmpty = true;
    ASSERT_TRUE(facts.isNew());
    // All facts say fresh, so the default is written to the file and to both preference keys.
    const auto mounted = store_.applyAtMount(kPolicyNamespace, namespaceDirectory(), facts, {}, false);
    const auto expected = HistoryStoragePolicyV2::newNamespaceDefault();
    EXPECT_EQ(mounted.storagePolicy, expected);
    EXPECT_EQ(mounted.retentionPolicy, Retention::sevenDays);
    EXPECT_FALSE(mounted.storageChoiceRequired);
    EXPECT_FALSE(mounted.policyOperationFailed);
    EXPECT_EQ(store_.readPolicyFile(namespaceDirectory()), expected);
    // The older key mirrors the default's retention as seven_days.
    EXPECT_EQ(defaults_.string(std::string("Tavrin.historyRetention.v1.") + kPolicyNamespace), "seven_days");
    EXPECT_TRUE(defaults_.data(std::string("Tavrin.historyStoragePolicy.v2.") + kPolicyNamespace).has_value());
    EXPECT_FALSE(mounted.backupKeysFailed);
}

TEST_F(HistoryStoragePolicyStoreTest, RefusedBackupKeysDoNotStopTheMountButAreReported) {
    HistoryStoragePolicyStore::NamespaceFacts facts;
    facts.historyDirectoryPristine = true;
    facts.outboxEmpty = true;
    facts.journalEmpty = true;
    // Failing preference writes are only reported; the file still gets the default.
    defaults_.setWritesFail(true);
    const auto mounted = store_.applyAtMount(kPolicyNamespace, namespaceDirectory(), facts, {}, false);
    EXPECT_TRUE(mounted.backupKeysFailed);
    EXPECT_EQ(mounted.storagePolicy, HistoryStoragePolicyV2::newNamespaceDefault());
}

TEST_F(HistoryStoragePolicyStoreTest, AFreshAccountWithoutTheReserveIsRefusedAndGetsNoPolicy) {
    HistoryStoragePolicyStore::NamespaceFacts facts;
    facts.historyDirectoryPristine = true;
    facts.outboxEmpty = true;
    facts.journalEmpty = true;
    // Below the reserve, the mount throws and leaves neither a file nor any preference key.
    free_ = 100'000'000;
    EXPECT_THROW(store_.applyAtMount(kPolicyNamespace, namespaceDirectory(), facts, {}, false),
                 PrivateFileBoundaryError);
    EXPECT_FALSE(fs::exists(policyFile()));
    EXPECT_FALSE(store_.anyPolicyKeyStored(kPolicyNamespace));
}

TEST_F(HistoryStoragePolicyStoreTest, AnExistingNamespaceWithoutAnyPolicyRequiresAChoice) {
    HistoryStoragePolicyStore::NamespaceFacts facts;
    // The directory existed, so the namespace is old and has no policy of its own.
    facts.directoryExisted = true;
    facts.outboxEmpty = true;
    facts.journalEmpty = true;
    const auto mounted = store_.applyAtMount(kPolicyNamespace, namespaceDirectory(), facts, {}, false);
    EXPECT_TRUE(mounted.storageChoiceRequired);
    EXPECT_EQ(mounted.storagePolicy, HistoryStoragePolicyV2::choiceRequiredPlaceholder());
    EXPECT_FALSE(fs::exists(policyFile()));

    setRetentionKey("thirty_days");
    // A stored older key is enough to end the need for a choice.
    const auto remembered = store_.applyAtMount(kPolicyNamespace, namespaceDirectory(), facts, {}, false);
    EXPECT_FALSE(remembered.storageChoiceRequired);
    EXPECT_EQ(remembered.retentionPolicy, Retention::thirtyDays);
}

TEST_F(HistoryStoragePolicyStoreTest, AnyLeftoverMakesANamespaceOld) {
    const auto fresh = [] {
        HistoryStoragePolicyStore::NamespaceFacts facts;
        facts.historyDirectoryPristine = true;
        facts.outboxEmpty = true;
        facts.journalEmpty = true;
        return facts;
    };
    std::vector<std::function<void(HistoryStoragePolicyStore::NamespaceFacts&)>> leftovers{
        [](auto& f) { f.anyPolicyKeyStored = true; },
        [](auto& f) { f.directoryExisted = true; },
        [](auto& f) { f.recoveryMayBelongToNamespace = true; },
        [](auto& f) { f.historyDirectoryPristine = false; },
        [](auto& f) { f.outboxEmpty = false; },
        [](auto& f) { f.journalEmpty = false; },
        [](auto& f) { f.ownedResultHeld = true; }};
    for (const auto& leftover : leftovers) {
        auto facts = fresh();
        // Each leftover alone makes the namespace old.
        leftover(facts);
        EXPECT_FALSE(facts.isNew());
    }
}

TEST_F(HistoryStoragePolicyStoreTest, AnIntentOrAPendingOperationMarksThePolicyOperationFailed) {
    HistoryStoragePolicyStore::NamespaceFacts old;
    old.directoryExisted = true;
    setRetentionKey("forever");
    // The true argument marks a pending operation, which is reported as a failed policy operation.
    EXPECT_TRUE(store_.applyAtMount(kPolicyNamespace, namespaceDirectory(), old, {}, true).policyOperationFailed);
    EXPECT_FALSE(store_.intentFilePresent(namespaceDirectory()));
    // An absent intent file, or an absent directory, counts as no intent.
    EXPECT_FALSE(store_.intentFilePresent(namespaceDirectory() / "missing"));
    testsupport::writeFile(namespaceDirectory() / "history-policy-intent-v2.json", "{}");
    ::chmod((namespaceDirectory() / "history-policy-intent-v2.json").c_str(), 0600);
    EXPECT_TRUE(store_.intentFilePresent(namespaceDirectory()));
    fs::remove(namespaceDirectory() / "history-policy-intent-v2.json");
    // Any entry under the intent file's name counts, even a symlink to a directory.
    fs::create_directory_symlink(temporary_.path(), namespaceDirectory() / "history-policy-intent-v2.json");
    EXPECT_TRUE(store_.intentFilePresent(namespaceDirectory()));
}

TEST_F(HistoryStoragePolicyStoreTest, OnlyAnEmptyMarkerLeavesAHistoryDirectoryPristine) {
    const fs::path history = namespaceDirectory() / "history-v3";
    fs::create_directory(history);
    ::chmod(history.c_str(), 0700);
    // An empty directory is pristine, and so is one holding only an empty .metadata_never_index
    // marker.
    EXPECT_TRUE(store_.historyDirectoryIsPristine(history));
    testsupport::writeFile(history / ".metadata_never_index", "");
    ::chmod((history / ".metadata_never_index").c_str(), 0600);
    EXPECT_TRUE(store_.historyDirectoryIsPristine(history));
    testsupport::writeFile(history / "X.json", "{}");
    EXPECT_FALSE(store_.historyDirectoryIsPristine(history));
    fs::remove(history / "X.json");
    // A marker with content also ends pristineness, as any other file does.
    testsupport::writeFile(history / ".metadata_never_index", "x");
    EXPECT_FALSE(store_.historyDirectoryIsPristine(history));
}

} // namespace
} // namespace orvane
