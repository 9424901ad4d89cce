#pragma once

#include "orvane/history/HistoryStoragePolicy.h"
#include "platform/Preferences.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane {
class PrivateFileBoundary;

// Where a namespace's storage policy lives and how the effective one is found: the file "history-policy-v2.json" in
// the namespace directory (the truth), its mirror in the channel defaults, and the two single-value keys of older
// builds. Reads never repair anything; the file is only written with 512 MiB + 8 KiB to spare on its volume.
class HistoryStoragePolicyStore {
public:
    using Path = std::filesystem::path;
    using CapacityProvider = std::function<std::optional<std::int64_t>(const Path& directory)>;

    static constexpr std::string_view kPolicyFileName = "history-policy-v2.json";
    static constexpr std::string_view kIntentFileName = "history-policy-intent-v2.json";
    static constexpr std::string_view kRetentionKeyPrefix = "Tavrin.historyRetention.v1.";
    static constexpr std::string_view kStorageLimitKeyPrefix = "Tavrin.historyStorageLimit.v1.";
    static constexpr std::string_view kPolicyMirrorKeyPrefix = "Tavrin.historyStoragePolicy.v2.";
    static constexpr std::size_t kPolicyFileReadLimit = 4'096;
    static constexpr std::int64_t kPolicyWriteReserve = 536'879'104;

    // The inputs of the effective policy that the store holds.
    struct Resolution {
        // storageChoiceRequired is set and the namespace asked about is the mounted one.
        bool choiceRequiredForNamespace = false;
        std::optional<Path> accountRoot;
        HistoryRetentionPolicy defaultRetention = HistoryRetentionPolicy::latest50;
        HistoryStorageLimit defaultStorageLimit = HistoryStorageLimit::unlimited;
    };

    // What a mount learns about a namespace before deciding whether it is new.
    struct NamespaceFacts {
        bool anyPolicyKeyStored = false;
        bool directoryExisted = false;
        // A capture-recovery record of this namespace, or a recovery folder that could not be listed.
        bool recoveryMayBelongToNamespace = false;
        bool historyDirectoryPristine = false;
        bool outboxEmpty = false;
        bool journalEmpty = false;
        bool ownedResultHeld = false;

        bool isNew() const {
            return !anyPolicyKeyStored && !directoryExisted && !recoveryMayBelongToNamespace &&
                   historyDirectoryPristine && outboxEmpty && journalEmpty && !ownedResultHeld;
        }
    };

    // What the mount publishes about the namespace's policy.
    struct MountedPolicy {
        HistoryRetentionPolicy retentionPolicy = HistoryRetentionPolicy::latest50;
        HistoryStorageLimit storageLimit = HistoryStorageLimit::unlimited;
        bool storageChoiceRequired = false;
        HistoryStoragePolicyV2 storagePolicy;
        bool policyOperationFailed = false;
        // The defaults refused the mirror or the older retention key of a new namespace: the values still hold for
        // this run and the policy file decides at the next mount, so the mount goes on; the caller logs it.
        bool backupKeysFailed = false;
    };

    HistoryStoragePolicyStore(const PrivateFileBoundary& boundary, CapacityProvider availableCapacity,
                              platform::PreferencesSuite& defaults);

    // None when there is no file. An archive limit other than the accepted one is resourceLimit; a document that does
    // not decode throws its decoding error; other failures are the file boundary's.
    std::optional<HistoryStoragePolicyV2> readPolicyFile(const Path& namespaceDirectory) const;
    void writePolicyFile(const HistoryStoragePolicyV2& policy, const Path& namespaceDirectory) const;
    // An atomic confined write that first makes sure the volume keeps the reserve beyond the data (resourceLimit
    // otherwise, also when the free space is unknown).
    void writeReservingCapacity(std::span<const std::uint8_t> bytes, const Path& file, const Path& root) const;

    HistoryRetentionPolicy legacyRetentionPolicy(const std::string& namespaceName,
                                                 HistoryRetentionPolicy fallback) const;
    HistoryStorageLimit legacyStorageLimitSetting(const std::string& namespaceName, HistoryStorageLimit fallback) const;
    [[nodiscard]] std::expected<void, platform::PreferencesError>
    writeLegacyRetentionKey(HistoryRetentionPolicy policy, const std::string& namespaceName);
    [[nodiscard]] std::expected<void, platform::PreferencesError>
    writeLegacyStorageLimitKey(HistoryStorageLimit limit, const std::string& namespaceName);
    bool anyPolicyKeyStored(const std::string& namespaceName) const;
    // Stores the policy's JSON as the namespace's suite mirror; false when it cannot be encoded or stored.
    bool writePolicyMirror(const HistoryStoragePolicyV2& policy, const std::string& namespaceName);

    // The effective policy, first match wins: the placeholder while the user must choose; the policy file; the suite
    // mirror with the older retention key's value in place of its retention; the fallback of the older retention key.
    // Never fails: every broken source falls through to the next.
    HistoryStoragePolicyV2 effectivePolicy(const std::string& namespaceName, const Resolution& resolution) const;

    // The mount's policy step, after the namespace directory exists and the older layout was carried over. A new
    // namespace gets the default policy written (its failure is thrown and must refuse the mount), mirrored and its
    // retention key set; then the published values are decided. `operationPending` says whether a policy change
    // operation is pending in the namespace.
    MountedPolicy applyAtMount(const std::string& namespaceName, const Path& namespaceDirectory,
                               const NamespaceFacts& facts, const Resolution& defaults, bool operationPending);

    // Whether an interrupted policy change left its intent: only a missing file or folder counts as absent.
    bool intentFilePresent(const Path& namespaceDirectory) const;
    // The history directory holds nothing but an empty never-index marker.
    bool historyDirectoryIsPristine(const Path& historyDirectory) const;

private:
    std::optional<HistoryStoragePolicyV2> validMirror(const std::string& namespaceName) const;

    const PrivateFileBoundary& boundary_;
    CapacityProvider availableCapacity_;
    platform::PreferencesSuite& defaults_;
};

} // namespace orvane
