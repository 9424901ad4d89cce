/*
 * Builds the fixed table of channel contracts and answers lookups on it by bundle identifier or by
 * channel. Each row is written as a RowSpec and expanded by makeContract, which derives the
 * Keychain service names, the defaults suite and the key prefix from the row's namespace word. The
 * account-flow-test contract sits outside the table in its own function-local static, and
 * contract() checks for it before scanning the rows. Both statics are built on their first call,
 * and the references they hand out stay valid until the process exits.
 */
#include "shared/AppChannelNamespace.h"

#include "shared/BundleIdentifiers.h"

#include <array>
#include <cstddef>
#include <vector>

namespace orvane {
namespace {

constexpr std::string_view kServicePrefix = "com.varnel.dictation.v2.";
constexpr std::string_view kKeyPrefix = "Orvane.v2.";

// Input of one table row: the namespace word feeds the derived names and the rest is copied into
// the contract as given. The identifiers are a vector because prod lists two.
struct RowSpec {
    AppChannel channel;
    std::string_view namespaceWord;
    std::vector<std::string_view> bundleIdentifiers;
    std::string_view applicationSupportDirectoryName;
    bool allowsLocalSecretFile;
    bool allowsDevelopmentURLScheme;
    bool authUsesLegacyMacOSKeychain;
    AppAuthenticationExperience authenticationExperience;
};

std::string join(std::string_view a, std::string_view b, std::string_view c = {}) {
    std::string result;
    // Reserving the summed length lets the three appends run without reallocating; c defaults to
    // empty for two-part names.
    result.reserve(a.size() + b.size() + c.size());
    result.append(a).append(b).append(c);
    return result;
}

// Five of a row's strings follow one rule from its namespace word; the rest are given per row.
AppChannelNamespace::Contract makeContract(RowSpec spec) {
    // Computed once because the custom-ASR service and the account prefix are the same text: the
    // service prefix, the namespace word, then ".custom-asr".
    const std::string customASR = join(kServicePrefix, spec.namespaceWord, ".custom-asr");
    return AppChannelNamespace::Contract{
        .channel = spec.channel,
        .bundleIdentifiers =
            std::set<std::string, std::less<>>(spec.bundleIdentifiers.begin(), spec.bundleIdentifiers.end()),
        .authService = join(kServicePrefix, spec.namespaceWord, ".auth"),
        .termsService = join(kServicePrefix, spec.namespaceWord, ".terms"),
        .customASRService = customASR,
        .customASRAccountPrefix = customASR,
        .applicationSupportDirectoryName = std::string(spec.applicationSupportDirectoryName),
        .userDefaultsSuiteName = join(kServicePrefix, spec.namespaceWord, ".defaults"),
        .userDefaultsKeyPrefix = join(kKeyPrefix, spec.namespaceWord),
        .allowsLocalSecretFile = spec.allowsLocalSecretFile,
        .allowsDevelopmentURLScheme = spec.allowsDevelopmentURLScheme,
        .authUsesLegacyMacOSKeychain = spec.authUsesLegacyMacOSKeychain,
        .authenticationExperience = spec.authenticationExperience,
    };
}

using Table = std::array<AppChannelNamespace::Contract, kAllAppChannels.size()>;

// Rows must stay in the enum's declaration order. tableRow indexes this array by the channel's
// underlying value, so a reordered row would hand one channel another channel's namespace.
const Table& table() {
    using enum AppAuthenticationExperience;
    // Per row: channel, namespace word, bundle identifiers; folder name, the three capability flags
    // (local secret file, development URL scheme, legacy keychain) and the sign-in experience.
    // clang-format off
    static const Table rows{
        makeContract({AppChannel::dev, "dev", {kDevBundleIdentifier},
                      "Orvane DEV v2", true, true, true, automaticAnonymous}),
        makeContract({AppChannel::prod, "prod", {kProductBundleIdentifier, kProdBundleIdentifier},
                      "Orvane PROD v2", false, false, false, emailRegistration}),
        makeContract({AppChannel::bt, "bt", {kBtBundleIdentifier},
                      "Orvane BT v2", false, false, false, buildConfigured}),
        makeContract({AppChannel::ui, "ui", {kUiBundleIdentifier},
                      "Orvane UI v2", false, false, false, buildConfigured}),
        makeContract({AppChannel::preview, "preview", {kPreviewBundleIdentifier},
                      "Orvane Preview v2", false, false, false, buildConfigured}),
        makeContract({AppChannel::ordinaryTest, "ordinary-test", {kOrdinaryTestBundleIdentifier},
                      "Tavrin Ordinary TEST v1", false, false, false, emailRegistration}),
        makeContract({AppChannel::acceptance, "acceptance", {kAcceptanceBundleIdentifier},
                      "Tavrin Acceptance v2", false, false, false, restoreOnly}),
    };
    // clang-format on
    return rows;
}

// The account sign-in test build belongs to the ordinary-test channel but keeps a namespace of its own.
const AppChannelNamespace::Contract& accountFlowTestContract() {
    static const AppChannelNamespace::Contract contract =
        makeContract({AppChannel::ordinaryTest,
                      "account-flow-test",
                      {kAccountFlowTestBundleIdentifier},
                      "Tavrin Account Flow TEST v1",
                      false,
                      false,
                      false,
                      AppAuthenticationExperience::emailRegistration});
    return contract;
}

} // namespace

// Matching is an exact set lookup, and std::less<> lets the string_view be searched without
// building a string. The first row that claims the identifier wins; in the shown rows each
// identifier appears in only one row.
const AppChannelNamespace::Contract* AppChannelNamespace::contract(std::optional<std::string_view> bundleIdentifier) {
    if (!bundleIdentifier) {
        return nullptr;
    }
    // Checked first because this contract reports channel ordinaryTest yet is not in the table;
    // tableRow(ordinaryTest) gives the ordinary-test row instead.
    if (*bundleIdentifier == kAccountFlowTestBundleIdentifier) {
        return &accountFlowTestContract();
    }
    for (const Contract& row : table()) {
        if (row.bundleIdentifiers.contains(*bundleIdentifier)) {
            return &row;
        }
    }
    return nullptr;
}

const AppChannelNamespace::Contract& AppChannelNamespace::tableRow(AppChannel channel) {
    return table()[static_cast<std::size_t>(channel)];
}

std::string AppChannelNamespace::namespacedKey(const Contract& contract, std::string_view name) {
    // The prefix already ends in the namespace word, so a key named "x" reads as the prefix
    // followed by ".x".
    return join(contract.userDefaultsKeyPrefix, ".", name);
}

} // namespace orvane
