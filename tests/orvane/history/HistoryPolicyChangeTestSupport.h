/*
 * Shared pieces for tests of history policy changes: a spool that records retirements, two helpers
 * that assert a specific error code is thrown, and a fixture that wires the policy store, the
 * intent journal and the manifests over the store fixture's folders. The journal and manifests get
 * lambdas that read freeBytes_ and liveness_ at call time, so a test can change free space or
 * process liveness after construction. Each step the journal reports is appended to policySteps_
 * and passed to onPolicyStep_, which lets a test throw at a chosen step to simulate an
 * interruption.
 */
#pragma once

#include "HistoryStoreTestSupport.h"

#include "orvane/foundation/JsonWriter.h"
#include "orvane/history/HistoryCaptureSpool.h"
#include "orvane/history/HistoryPolicyIntent.h"
#include "orvane/history/HistoryPolicyManifest.h"
#include "orvane/history/HistoryRetentionChangeError.h"
#include "orvane/history/HistoryStoragePolicyStore.h"

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace orvane::testsupport {

// Remembers which spool files a policy change retired.
class PolicyChangeRecordingSpool final : public HistoryCaptureSpool {
public:
    // Records the namespace and request ID of each retirement so tests can count and match them;
    // nothing on disk changes.
    void retireSpool(const Path&, const std::string& namespaceDirectoryName, const platform::Uuid& requestID) override {
        retired.push_back({namespaceDirectoryName, requestID});
    }
    // Reports no spool files and removes none, so only retireSpool calls leave a trace.
    std::vector<Path> listNamespaceSpools(const Path&, const std::string&) override { return {}; }
    void removeSpool(const Path&, const std::string&, const Path&) override {}

    std::vector<std::pair<std::string, platform::Uuid>> retired;
};

// Passes only when operation throws HistoryRetentionChangeError with the given code; no throw is a
// test failure naming the expected code, and any other exception type escapes the catch and fails
// the test.
template <class Operation>
void expectPolicyChangeError(HistoryRetentionChangeErrorCode code, Operation&& operation) {
    try {
        operation();
        ADD_FAILURE() << "expected " << historyRetentionChangeErrorCodeName(code);
    } catch (const HistoryRetentionChangeError& error) {
        EXPECT_EQ(error.code(), code) << error.what();
    }
}

// Same shape for PrivateFileBoundaryError codes.
template <class Operation>
void expectPolicyBoundaryError(PrivateFileBoundaryErrorCode code, Operation&& operation) {
    try {
        operation();
        ADD_FAILURE() << "expected " << privateFileBoundaryErrorCodeName(code);
    } catch (const PrivateFileBoundaryError& error) {
        EXPECT_EQ(error.code(), code) << error.what();
    }
}

// The intent journal and the manifests of one namespace over the store fixture's folders, without a store.
class PolicyChangeFixture : public HistoryStoreFixture {
protected:
    // Timers and tasks of a mount end with it; their cancellation runs before the runtime goes.
    ~PolicyChangeFixture() override {
        store_.unmount();
        time_.runUntilIdle();
    }

    // The namespace root is the fixture's account directory; the intent, policy and operation
    // paths all hang off it.
    fs::path namespaceRoot() const { return accountDirectory(); }
    fs::path intentFile() const { return namespaceRoot() / "history-policy-intent-v2.json"; }
    fs::path policyFile() const { return namespaceRoot() / "history-policy-v2.json"; }
    fs::path operationDirectory() const { return namespaceRoot() / "history-policy-operation-v3"; }

    HistoryPolicyChangePlaces places() const {
        // Filled in the field order of HistoryPolicyChangePlaces: root, history folder, namespace
        // name, account root and a rec folder under the temporary directory; tests copy the result
        // and change single fields.
        return {namespaceRoot(), historyDirectory(), std::string(kNamespace), accountRoot_, temporary_.path() / "rec"};
    }

    // Builds a target from retention, audio and enabled, defaulting to legacy audio and enabled;
    // all other fields keep the type's defaults.
    static HistoryStoragePolicyV2 policyChangeTarget(HistoryRetentionPolicy retention,
                                                     HistoryAudioPolicy audio = HistoryAudioPolicy::legacy,
                                                     bool enabled = true) {
        HistoryStoragePolicyV2 policy;
        policy.enabled = enabled;
        policy.retention = retention;
        policy.audio = audio;
        return policy;
    }

    // An entry in the history directory with `audioBytes` of audio.
    DictationHistoryEntry putPolicyEntry(std::uint8_t n, std::size_t audioBytes = 32, double createdAt = 757'382'400) {
        // Writes the entry into the history directory and returns it so a test can compare IDs
        // later.
        auto entry = historyStoreEntry(n, "запись " + std::to_string(n), audioBytes, createdAt);
        putHistoryEntry(entry);
        return entry;
    }
    bool entryFilePresent(std::uint8_t n) const {
        return outboxItemPresent(historyDirectory() / outboxName(n, ".json"));
    }
    bool audioFilePresent(std::uint8_t n) const {
        return outboxItemPresent(historyDirectory() / outboxName(n, ".m4a"));
    }
    // Names in the namespace root that start with the preview prefix, for checking whether preview
    // folders were left behind.
    std::vector<std::string> previewDirectories() const {
        std::vector<std::string> names;
        for (const auto& name : outboxNames(namespaceRoot())) {
            if (name.starts_with(".history-policy-preview-")) {
                names.push_back(name);
            }
        }
        return names;
    }

    // Members initialise in declaration order, and intents_ and manifests_ take policyStore_,
    // policySpool_ and intents_ as constructor arguments, so those stay declared above them.
    std::vector<HistoryPolicyChangeStep> policySteps_;
    std::function<void(HistoryPolicyChangeStep)> onPolicyStep_;
    PolicyChangeRecordingSpool policySpool_;
    // Free space comes from freeBytes_ at each call, so a test can lower it or set it to nullopt
    // after construction.
    HistoryStoragePolicyStore policyStore_{boundary_, [this](const fs::path&) { return freeBytes_; }, defaults_};
    HistoryPolicyIntentJournal intents_{boundary_,
                                        policyStore_,
                                        services_,
                                        &policySpool_,
                                        [this](const fs::path&) { return freeBytes_; },
                                        [this](HistoryPolicyChangeStep step) {
                                            policySteps_.push_back(step);
                                            if (onPolicyStep_) {
                                                onPolicyStep_(step);
                                            }
                                        }};
    // Process liveness check for the manifests; every process counts as alive unless a test swaps
    // this function.
    std::function<bool(std::int32_t, std::optional<std::chrono::system_clock::time_point>)> liveness_ =
        [](std::int32_t, std::optional<std::chrono::system_clock::time_point>) { return true; };
    HistoryPolicyManifests manifests_{
        boundary_,
        crypto_,
        intents_,
        policyStore_,
        [this](const fs::path&) { return freeBytes_; },
        [this](std::int32_t pid, std::optional<std::chrono::system_clock::time_point> at) {
            // Forwards to liveness_ at call time, so replacing liveness_ later still takes effect.
            return liveness_(pid, at);
        }};
};

} // namespace orvane::testsupport
