/*
 * Provides the ManagerRig fixture, which builds a TranscriptionManager on virtual time over the
 * simulated network, path monitor, file system and AAC writer, along with small helpers for its
 * tests. The rig's fields act both as the manager's inputs and as its record. dependencies()
 * returns lambdas that read configuration, jwt and the failure switches at call time and count
 * each call. Tests set those fields, call build(), and then drive the manager's tasks through
 * start, settle, run or failureOf, which step virtual time until a task ends.
 */
#pragma once

#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/capture/AACm4aEncoder.h"
#include "orvane/transcription/TranscriptionManager.h"
#include "platform/sim/SimAacFileWriter.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimHttpNetwork.h"
#include "platform/sim/SimHttpSession.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimNetworkPathMonitor.h"
#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimProcess.h"
#include "platform/sim/SimSampleRateConverter.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::managertest {

// These are the endpoints of the two candidates below plus the proxy's health URL. requestsTo
// matches against them with any query stripped.
inline const std::string kManagerDirectURL = "https://direct.test:8443/v1/transcriptions";
inline const std::string kManagerProxyURL = "https://proxy.test/v1/transcriptions";
inline const std::string kManagerProxyHealthURL = "https://proxy.test/health";

// Access tokens of this rig name their account: "token-<account>" belongs to the namespace "ns-<account>".
inline std::optional<std::string> managerTestNamespaceOf(std::string_view token) {
    constexpr std::string_view prefix = "token-";
    // Returns nullopt unless the token has the prefix with something after it. For example,
    // "token-alice" gives "ns-alice", while "token-" and "alice" give nothing.
    if (token.substr(0, prefix.size()) != prefix || token.size() == prefix.size()) {
        return std::nullopt;
    }
    return "ns-" + std::string(token.substr(prefix.size()));
}

// Stands in for the account service's bearer resolver: the jwt provider's token, or a refusal without one.
class ManagerTestBearerResolver final : public BackendBearerResolving {
public:
    explicit ManagerTestBearerResolver(TranscriptionManager::JwtProvider provider) : provider_(std::move(provider)) {}
    concurrency::Task<std::string> resolve() override {
        // Awaits the rig's jwt provider on every call. An absent or empty token throws instead of
        // being returned as an empty bearer.
        auto token = co_await provider_();
        if (!token || token->empty()) {
            throw std::runtime_error("no session");
        }
        co_return *token;
    }

private:
    TranscriptionManager::JwtProvider provider_;
};

inline ResolvedTranscriptionConfiguration managerTestConfiguration(std::vector<EndpointCandidate> candidates) {
    ResolvedTranscriptionConfiguration config;
    config.apiKey = "";
    config.clientAuthMode = BakedClientConfig::ClientAuthMode::jwtOnly;
    // backendURL is the last candidate's URL, which with managerTestCandidates is the proxy. An
    // empty list leaves backendURL unset.
    config.backendURL = candidates.empty() ? std::nullopt : std::optional(candidates.back().url);
    config.backendCandidates = std::move(candidates);
    return config;
}

inline std::vector<EndpointCandidate> managerTestCandidates() {
    // The direct candidate comes first and the proxy last, so managerTestConfiguration points
    // backendURL at the proxy.
    return {{"hetzner-direct", kManagerDirectURL, 1, false, std::nullopt},
            {"cloud-run", kManagerProxyURL, 2, true, std::nullopt}};
}

template <class E>
bool managerFailedWith(const std::exception_ptr& error) {
    // True only when the error is non-null and rethrows as E or a type derived from E; any other
    // exception gives false.
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A manager on virtual time over the simulated network and path monitor, with the simulated AAC writer behind its
// encoder. Configuration loads, jwt requests and pending records handed to the coordinator are recorded.
class ManagerRig : public ::testing::Test {
protected:
    platform::sim::SimLog log;
    concurrency::VirtualTime time;
    platform::sim::SimHttpNetwork network;
    // Members initialize in declaration order, and several depend on earlier ones: sessions needs
    // network, fileSystem needs directory, and encoder needs converter, aacWriter, fileSystem,
    // crypto and log. Moving any of them earlier would hand their constructors unbuilt objects.
    std::shared_ptr<platform::sim::SimHttpSessionFactory> sessions =
        std::make_shared<platform::sim::SimHttpSessionFactory>(network);
    std::shared_ptr<platform::sim::SimNetworkPathMonitorFactory> paths =
        std::make_shared<platform::sim::SimNetworkPathMonitorFactory>();
    platform::sim::SimCrypto crypto;
    platform::sim::SimProcess process;
    platform::sim::SimPreferences preferences;
    std::shared_ptr<ChannelDefaults> defaults = preferences.suite("manager-test");
    testsupport::TemporaryDirectory directory;
    platform::sim::SimFileSystem fileSystem{directory.path()};
    platform::sim::SimAacFileWriter aacWriter;
    platform::sim::SimSampleRateConverter converter;
    AACm4aEncoder encoder{AudioResampler(converter), aacWriter, fileSystem, crypto,
                          platform::Logger(log, "orvane", "audio")};

    ResolvedTranscriptionConfiguration configuration = managerTestConfiguration(managerTestCandidates());
    // When set, each configuration load counts itself and then throws this value.
    std::optional<TranscriptionConfigurationLoaderError> loadFailure;
    int loads = 0;
    // Maps to ns-alice through managerTestNamespaceOf. Setting it to nullopt or empty makes
    // ManagerTestBearerResolver throw.
    std::optional<std::string> jwt = "token-alice";
    int jwtRequests = 0;
    int authorizationRequests = 0; // routing passes ask for the routing authorization first
    int recordingPreparations = 0;
    // Answers the jwt requests instead of `jwt` while set: lets a test act while a lease is being resolved.
    std::function<concurrency::Task<std::optional<std::string>>()> jwtSource;
    // Copied into the environment when build runs, so it must be set before build. The other
    // fields are read by the lambdas at each call.
    bool acceptanceBuild = false;
    // Called whenever the manager makes the selector's queue: lets a test act in the middle of a resolution.
    std::function<void()> onSelectorQueue;
    std::vector<std::pair<CloudDictationPendingRecord, std::string>> preparedRecords;
    std::optional<std::string> preparedFailure;
    std::vector<FriendFlowDiagnostic> diagnostics; // the selector's
    std::function<void(const FriendFlowDiagnostic&)> onDiagnostic;
    std::shared_ptr<TranscriptionManager> manager;

    // Creates the simulated file system's temporary directory up front, inside the rig's
    // TemporaryDirectory.
    ManagerRig() { std::filesystem::create_directories(fileSystem.temporaryDirectory()); }

    // Unloads the manager on the main executor and drains virtual time, so its tasks end before
    // the fields they capture are destroyed. The final drain runs even when no manager was built.
    ~ManagerRig() override {
        if (manager) {
            auto unloading = concurrency::spawn(time.main(), manager->unload());
            time.runUntilIdle();
        }
        time.runUntilIdle();
    }

    TranscriptionManager::Dependencies dependencies() {
        return {
            .loadConfiguration =
                [this] {
                    // Each lambda captures this, so changes a test makes after build are still
                    // seen on the next call.
                    ++loads;
                    if (loadFailure) {
                        throw *loadFailure;
                    }
                    return configuration;
                },
            .makeBearerResolver =
                [](TranscriptionManager::JwtProvider provider) {
                    return std::make_shared<ManagerTestBearerResolver>(std::move(provider));
                },
            .jwtProvider = [this]() -> concurrency::Task<std::optional<std::string>> {
                ++jwtRequests;
                if (jwtSource) {
                    co_return co_await jwtSource();
                }
                co_return jwt;
            },
            .recordingSessionPreparation = [this]() -> concurrency::Task<void> {
                ++recordingPreparations;
                co_return;
            },
            .routingAuthorizationProvider = [this]() -> concurrency::Task<RoutingAuthorizationSnapshot> {
                ++authorizationRequests;
                // The snapshot carries 1 and whatever jwt holds at the moment of the call.
                co_return RoutingAuthorizationSnapshot{1, jwt};
            },
            .makeSelectorQueue =
                [this](std::string label) {
                    if (onSelectorQueue) {
                        onSelectorQueue();
                    }
                    return time.makeSerialQueue(std::move(label));
                },
            .makeUuid = [this] { return crypto.randomUuid(); },
        };
    }

    TranscriptionManager::Environment environment() {
        // The client gets a predicate that returns true for every request and uses
        // managerTestNamespaceOf to map tokens to namespaces.
        auto client = OpenAITranscriptionClient::Environment(
            platform::Logger(log, "orvane", "cloud"), AcceptanceRedirectDelegate(process),
            [](const platform::HttpRequest&) { return true; },
            [](std::string_view token) { return managerTestNamespaceOf(token); });
        client.queue = time.makeSerialQueue("transcription-client");
        client.clocks = &time;
        client.sessionFactory = sessions;
        client.crypto = &crypto;
        TranscriptionManager::Environment env(std::move(client), dependencies());
        env.main = &time.main();
        env.scope = &time.scope();
        env.clocks = &time;
        env.selector.diagnostic = [this](const FriendFlowDiagnostic& diagnostic) {
            diagnostics.push_back(diagnostic);
            if (onDiagnostic) {
                onDiagnostic(diagnostic);
            }
        };
        // Read returns an empty pair, and write and forget do nothing, so the selector never finds
        // a stored choice.
        env.selector.persistence.read = [] {
            return std::pair<std::optional<std::string>, std::optional<std::string>>{};
        };
        env.selector.persistence.write = [](const std::string&, const std::string&) {};
        env.selector.persistence.forget = [] {};
        env.selector.pathMonitors = paths;
        env.defaults = defaults;
        env.isAcceptanceBuild = acceptanceBuild;
        env.encodingQueue = time.makeSerialQueue("transcription-encoding");
        env.encoder = &encoder;
        return env;
    }

    void build() { manager = TranscriptionManager::make(environment()); }

    void installPreparedCallback() {
        manager->setOnCloudDictationPrepared(
            [this](CloudDictationPendingRecord record, std::string directory) -> concurrency::Task<void> {
                // The record is stored before preparedFailure is checked, so a preparation that
                // throws is still recorded.
                preparedRecords.emplace_back(std::move(record), std::move(directory));
                if (preparedFailure) {
                    throw std::runtime_error(*preparedFailure);
                }
                co_return;
            });
    }

    template <class T>
    concurrency::TaskHandle<T> start(concurrency::Task<T> task) {
        return concurrency::spawn(time.main(), std::move(task));
    }

    // Runs due work and lets virtual time pass in small steps (backoffs, probe deadlines) until the task ends, for at
    // most `limit`.
    template <class T>
    void settle(const concurrency::TaskHandle<T>& handle, concurrency::Duration limit = std::chrono::seconds(20)) {
        // With the default 20 s limit and 50 ms steps, there are at most 400 advances. The loop
        // stops as soon as the task is done, so the clock passes the end by less than one step.
        time.runUntilIdle();
        for (concurrency::Duration waited{}; !handle.isDone() && waited < limit;
             waited += std::chrono::milliseconds(50)) {
            time.advance(std::chrono::milliseconds(50));
        }
    }

    // Runs the task to its end and returns its value; throws when it did not finish.
    template <class T>
    T run(concurrency::Task<T> task) {
        auto handle = start(std::move(task));
        settle(handle);
        // A task still pending after settle becomes a logic_error, which fails the test instead of
        // leaving it hanging.
        if (!handle.isDone()) {
            throw std::logic_error("the task did not finish");
        }
        if constexpr (std::is_void_v<T>) {
            // get is called even for void so that an exception from the task is rethrown here.
            handle.get();
        } else {
            return handle.get();
        }
    }

    template <class T>
    std::exception_ptr failureOf(concurrency::Task<T> task) {
        auto handle = start(std::move(task));
        settle(handle);
        if (!handle.isDone()) {
            // ADD_FAILURE marks the test failed without stopping it. The nullptr returned here
            // makes managerFailedWith give false.
            ADD_FAILURE() << "the task did not finish";
            return nullptr;
        }
        if (!handle.failed()) {
            ADD_FAILURE() << "the task succeeded";
            return nullptr;
        }
        return handle.error();
    }

    std::size_t requestsTo(std::string_view url) const {
        std::size_t count = 0;
        for (const auto& sent : network.requests()) {
            const auto& target = sent.request.url;
            count += target.substr(0, target.find('?')) == url ? 1 : 0;
        }
        return count;
    }
};

} // namespace orvane::managertest
