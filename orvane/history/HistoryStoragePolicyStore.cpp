/*
 * Reads and writes one account namespace's storage policy across several sources. The policy file
 * lives in the namespace directory and is written atomically through the private file boundary,
 * only when the volume keeps a fixed reserve free. The preferences suite holds the JSON mirror and
 * the older retention and storage-limit keys. effectivePolicy picks among these sources without
 * failing. applyAtMount seeds a new namespace, decides whether the user must choose, then resolves
 * the published values through effectivePolicy.
 */
#include "orvane/history/HistoryStoragePolicyStore.h"

#include "orvane/foundation/PrivateFileBoundary.h"

namespace orvane {
namespace {

// Keys are the prefix followed directly by the namespace name, e.g. kRetentionKeyPrefix and "work"
// give "Tavrin.historyRetention.v1.work".
std::string key(std::string_view prefix, const std::string& namespaceName) {
    return std::string(prefix) + namespaceName;
}

} // namespace

HistoryStoragePolicyStore::HistoryStoragePolicyStore(const PrivateFileBoundary& boundary,
                                                     CapacityProvider availableCapacity,
                                                     platform::PreferencesSuite& defaults)
    : boundary_(boundary), availableCapacity_(std::move(availableCapacity)), defaults_(defaults) {}

std::optional<HistoryStoragePolicyV2> HistoryStoragePolicyStore::readPolicyFile(const Path& namespaceDirectory) const {
    std::string text;
    try {
        text = boundary_.readTextFile(namespaceDirectory / kPolicyFileName, namespaceDirectory, kPolicyFileReadLimit);
    } catch (const PrivateFileBoundaryError& error) {
        // Only a missing file means no policy; every other boundary error propagates.
        if (error.isMissingItem()) {
            return std::nullopt;
        }
        throw;
    }
    auto policy = HistoryStoragePolicyV2::decode(text);
    if (!policy) {
        throw policy.error();
    }
    // A document that decodes but carries an archive limit other than 1,000,000,000 is refused as
    // resourceLimit, neither used nor rewritten.
    if (!policy->hasAcceptedArchiveLimit()) {
        throw PrivateFileBoundaryError(PrivateFileBoundaryErrorCode::resourceLimit);
    }
    return *policy;
}

void HistoryStoragePolicyStore::writePolicyFile(const HistoryStoragePolicyV2& policy,
                                                const Path& namespaceDirectory) const {
    const auto text = policy.encoded();
    if (!text) {
        throw text.error();
    }
    writeReservingCapacity(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()),
                           namespaceDirectory / kPolicyFileName, namespaceDirectory);
}

void HistoryStoragePolicyStore::writeReservingCapacity(std::span<const std::uint8_t> bytes, const Path& file,
                                                       const Path& root) const {
    const auto free = availableCapacity_ ? availableCapacity_(root) : std::nullopt;
    // Example: a 200-byte policy needs at least 536,879,304 free bytes (200 plus the 536,879,104
    // reserve). An unknown capacity or a missing provider refuses the write the same way.
    if (!free || *free < static_cast<std::int64_t>(bytes.size()) + kPolicyWriteReserve) {
        throw PrivateFileBoundaryError(PrivateFileBoundaryErrorCode::resourceLimit);
    }
    boundary_.writeFileAtomically(bytes, file, root);
}

HistoryRetentionPolicy HistoryStoragePolicyStore::legacyRetentionPolicy(const std::string& namespaceName,
                                                                        HistoryRetentionPolicy fallback) const {
    const auto stored = defaults_.string(key(kRetentionKeyPrefix, namespaceName));
    const auto parsed = stored ? historyRetentionPolicyFromRawValue(*stored) : std::nullopt;
    // A missing key and a stored string that is not a known raw value both give the fallback.
    return parsed.value_or(fallback);
}

HistoryStorageLimit HistoryStoragePolicyStore::legacyStorageLimitSetting(const std::string& namespaceName,
                                                                         HistoryStorageLimit fallback) const {
    const auto stored = defaults_.string(key(kStorageLimitKeyPrefix, namespaceName));
    const auto parsed = stored ? historyStorageLimitFromRawValue(*stored) : std::nullopt;
    return parsed.value_or(fallback);
}

std::expected<void, platform::PreferencesError>
HistoryStoragePolicyStore::writeLegacyRetentionKey(HistoryRetentionPolicy policy, const std::string& namespaceName) {
    return defaults_.set(key(kRetentionKeyPrefix, namespaceName), rawValue(policy));
}

std::expected<void, platform::PreferencesError>
HistoryStoragePolicyStore::writeLegacyStorageLimitKey(HistoryStorageLimit limit, const std::string& namespaceName) {
    return defaults_.set(key(kStorageLimitKeyPrefix, namespaceName), rawValue(limit));
}

bool HistoryStoragePolicyStore::anyPolicyKeyStored(const std::string& namespaceName) const {
    // Presence of any one of the three keys counts, whether or not its value parses.
    return defaults_.hasObject(key(kRetentionKeyPrefix, namespaceName)) ||
           defaults_.hasObject(key(kStorageLimitKeyPrefix, namespaceName)) ||
           defaults_.hasObject(key(kPolicyMirrorKeyPrefix, namespaceName));
}

bool HistoryStoragePolicyStore::writePolicyMirror(const HistoryStoragePolicyV2& policy,
                                                  const std::string& namespaceName) {
    const auto text = policy.encoded();
    if (!text) {
        return false;
    }
    return defaults_
        .set(key(kPolicyMirrorKeyPrefix, namespaceName), platform::PropertyValue::Data(text->begin(), text->end()))
        .has_value();
}

std::optional<HistoryStoragePolicyV2> HistoryStoragePolicyStore::validMirror(const std::string& namespaceName) const {
    const auto data = defaults_.data(key(kPolicyMirrorKeyPrefix, namespaceName));
    if (!data) {
        return std::nullopt;
    }
    auto policy =
        HistoryStoragePolicyV2::decode(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
    // An undecodable mirror, or one with an unaccepted archive limit, is treated as absent and
    // left in place.
    if (!policy || !policy->hasAcceptedArchiveLimit()) {
        return std::nullopt;
    }
    return *policy;
}

HistoryStoragePolicyV2 HistoryStoragePolicyStore::effectivePolicy(const std::string& namespaceName,
                                                                  const Resolution& resolution) const {
    if (resolution.choiceRequiredForNamespace) {
        return HistoryStoragePolicyV2::choiceRequiredPlaceholder();
    }
    // The file is looked up at accountRoot / namespaceName. Anything thrown as a std::exception
    // while reading drops through to the mirror.
    if (resolution.accountRoot) {
        try {
            if (auto policy = readPolicyFile(*resolution.accountRoot / namespaceName)) {
                return *policy;
            }
        } catch (const std::exception&) {
            // A file that cannot be read or trusted counts as none: the next source decides.
        }
    }
    if (auto mirror = validMirror(namespaceName)) {
        // When the older retention key holds a known value, it overrides the mirror's retention,
        // so a retention written only to that key still takes effect.
        mirror->retention = legacyRetentionPolicy(namespaceName, mirror->retention);
        return *mirror;
    }
    // Last resort: text retention from the older key or the resolution default, legacy audio, and
    // neither archive nor legacy limit.
    return {true, legacyRetentionPolicy(namespaceName, resolution.defaultRetention), HistoryAudioPolicy::legacy,
            std::nullopt, std::nullopt};
}

HistoryStoragePolicyStore::MountedPolicy HistoryStoragePolicyStore::applyAtMount(const std::string& namespaceName,
                                                                                 const Path& namespaceDirectory,
                                                                                 const NamespaceFacts& facts,
                                                                                 const Resolution& defaults,
                                                                                 bool operationPending) {
    const bool isNew = facts.isNew();
    MountedPolicy mounted;
    // The policy file is written first, and its failure throws out of the mount before the suite
    // is touched; failures of the mirror or retention key are only recorded.
    if (isNew) {
        const auto policy = HistoryStoragePolicyV2::newNamespaceDefault();
        writePolicyFile(policy, namespaceDirectory);
        // writePolicyFile has just encoded the same policy without throwing, so value() follows
        // that success.
        const std::string text = policy.encoded().value();
        const auto mirrored = defaults_.set(key(kPolicyMirrorKeyPrefix, namespaceName),
                                            platform::PropertyValue::Data(text.begin(), text.end()));
        const auto retained = writeLegacyRetentionKey(HistoryRetentionPolicy::sevenDays, namespaceName);
        mounted.backupKeysFailed = !mirrored || !retained;
    }

    // Both are provisional: storageLimit stays as read, while retentionPolicy is replaced below by
    // the effective policy's retention.
    mounted.retentionPolicy = legacyRetentionPolicy(namespaceName, defaults.defaultRetention);
    mounted.storageLimit = legacyStorageLimitSetting(namespaceName, defaults.defaultStorageLimit);

    const auto stored = defaults_.string(key(kRetentionKeyPrefix, namespaceName));
    const bool retentionKeyValid = stored && historyRetentionPolicyFromRawValue(*stored).has_value();
    bool validPolicy = validMirror(namespaceName).has_value();
    if (!validPolicy) {
        try {
            validPolicy = readPolicyFile(namespaceDirectory).has_value();
        } catch (const std::exception&) {
            validPolicy = false;
        }
    }
    // A choice is required only for an existing namespace with no known retention key, no valid
    // mirror and no readable policy file with the accepted limit. Example: an old namespace whose
    // only key holds an unknown string gets the placeholder, forever retention with legacy audio.
    mounted.storageChoiceRequired = !retentionKeyValid && !isNew && !validPolicy;

    Resolution resolution = defaults;
    resolution.choiceRequiredForNamespace = mounted.storageChoiceRequired;
    // effectivePolicy looks for the file at accountRoot / namespaceName, so the parent here is the
    // root it reads under.
    resolution.accountRoot = namespaceDirectory.parent_path();
    mounted.storagePolicy = effectivePolicy(namespaceName, resolution);
    mounted.retentionPolicy = mounted.storagePolicy.retention;
    // A leftover intent file or a pending operation marks the policy operation failed; neither
    // changes the policy resolved above.
    mounted.policyOperationFailed = intentFilePresent(namespaceDirectory) || operationPending;
    return mounted;
}

bool HistoryStoragePolicyStore::intentFilePresent(const Path& namespaceDirectory) const {
    try {
        (void)boundary_.fileSize(namespaceDirectory / kIntentFileName, namespaceDirectory);
        return true;
    } catch (const PrivateFileBoundaryError& error) {
        // Only a missing file or a missing namespace folder means absent; any other error counts
        // as present, so an intent that cannot be checked is not ignored.
        return !(error.isMissingItem() || error.code() == PrivateFileBoundaryErrorCode::missingParent);
    }
}

bool HistoryStoragePolicyStore::historyDirectoryIsPristine(const Path& historyDirectory) const {
    std::vector<Path> names;
    try {
        // A resourceLimit from the listing is read as more entries than the one allowed, hence not
        // pristine; other listing errors propagate.
        names = boundary_.listDirectory(historyDirectory, std::nullopt, 1);
    } catch (const PrivateFileBoundaryError& error) {
        if (error.code() == PrivateFileBoundaryErrorCode::resourceLimit) {
            return false; // more than the marker
        }
        throw;
    }
    if (names.empty()) {
        return true;
    }
    // Pristine means empty, or exactly one entry named ".metadata_never_index" of zero bytes; a
    // non-empty marker or any other single name fails.
    if (names.size() != 1 || names.front().filename() != ".metadata_never_index") {
        return false;
    }
    return boundary_.fileSize(names.front(), historyDirectory) == 0;
}

} // namespace orvane
