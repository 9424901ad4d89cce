/*
 * Unit tests of TranscriptionManager on ManagerRig, whose simulated time, network, configuration
 * loader and jwt source let each test steer loads, failures and timing. The fixture adds a state
 * subscription that records the kind of each published state. Tests start concurrent calls, drive
 * them with runUntilIdle and then check load counts, published state sequences, the selector's
 * lifecycle, URL derivation for feedback and backend calls, credential identity, recording
 * preparation, cloud deadlines and the bounded probe history.
 */
#include "orvane/transcription/TranscriptionManager.h"

#include "tests/orvane/transcription/ManagerTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::managertest;
using namespace std::chrono_literals;

namespace {

using StateKind = TranscriptionManager::StateKind;

class TranscriptionManagerTest : public ManagerRig {
protected:
    std::vector<StateKind> publishedStates;
    // Held in the fixture so the subscription lasts for the whole test.
    std::optional<concurrency::Subscription> stateSubscription;

    void watchStates() {
        stateSubscription = manager->sinkState(
            [this](const TranscriptionManager::State& state) { publishedStates.push_back(state.kind); });
        publishedStates.clear(); // only the changes
    }
};

// Both preparations start before the simulated time runs, so they overlap. They must share one
// configuration load, return the same client, and publish loading, warming and ready once each.
TEST_F(TranscriptionManagerTest, TwoConcurrentPreparationsBuildOneClientAndOneSelector) {
    build();
    watchStates();
    auto first = start(manager->prepareClient());
    auto second = start(manager->prepareClient());
    time.runUntilIdle();
    ASSERT_TRUE(first.isDone() && second.isDone());
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(first.get(), manager->client());
    EXPECT_EQ(loads, 1);
    ASSERT_TRUE(manager->endpointSelector());
    EXPECT_EQ(log.count("Resolved cloud transcription config from"), 1u);
    EXPECT_EQ(publishedStates, (std::vector{StateKind::loading, StateKind::warming, StateKind::ready}));
    // The client starts on the safe default and keeps its connection warm there.
    auto relay = std::dynamic_pointer_cast<OpenAITranscriptionClient>(manager->client());
    ASSERT_TRUE(relay);
    // The first client uses kManagerProxyURL, the safe default, before any routing pass picks
    // another endpoint.
    EXPECT_EQ(relay->endpoint(), kManagerProxyURL);
    EXPECT_TRUE(run(relay->isKeepAliveRunning()));
    EXPECT_TRUE(run(manager->endpointSelector()->isStarted()));
}

// Both overlapping callers receive the loader's error from a single load, and the error state and
// the configuration issue are published once.
TEST_F(TranscriptionManagerTest, ConcurrentCallersOfAFailedPreparationGetTheSameErrorAndOneIssue) {
    loadFailure =
        TranscriptionConfigurationLoaderError::invalidSignedBackendConfiguration("the endpoint allowlist is empty");
    build();
    watchStates();
    auto first = start(manager->prepareClient());
    auto second = start(manager->prepareClient());
    time.runUntilIdle();
    ASSERT_TRUE(first.failed() && second.failed());
    EXPECT_TRUE(managerFailedWith<TranscriptionConfigurationLoaderError>(first.error()));
    EXPECT_TRUE(managerFailedWith<TranscriptionConfigurationLoaderError>(second.error()));
    EXPECT_EQ(loads, 1);
    // Published once, outside any preload, instead of leaving "loading" showing.
    EXPECT_EQ(publishedStates, (std::vector{StateKind::loading, StateKind::error}));
    EXPECT_EQ(manager->state()->message, loadFailure->what());
    ASSERT_TRUE(manager->lastIssue().get());
    EXPECT_EQ(manager->lastIssue().get()->kind, TranscriptionIssueKind::configuration);
}

// A failed preload publishes the error state and an issue. Once the loader works again, a preload
// publishes ready with the baked friend-build source and clears the issue.
TEST_F(TranscriptionManagerTest, AFailedPreloadIsPublishedAndALaterPreparationClearsIt) {
    loadFailure = TranscriptionConfigurationLoaderError::invalidSignedBackendConfiguration("bad list");
    build();
    run(manager->preload());
    EXPECT_EQ(manager->state()->kind, StateKind::error);
    EXPECT_TRUE(manager->lastIssue().get());
    loadFailure.reset();
    run(manager->preload());
    EXPECT_EQ(manager->state().get(),
              TranscriptionManager::State::ready(TranscriptionConfigurationSource::bakedFriendBuild));
    EXPECT_FALSE(manager->lastIssue().get());
}

// With only one candidate and no backend URL, preparation fails. The second call fails again from
// the cached configuration without a new load, although the resolution is logged twice and no
// selector is kept.
TEST_F(TranscriptionManagerTest, ASinglePathWithoutBackendURLStaysWarmingThenFailsAgainFromTheCache) {
    configuration.backendCandidates = std::vector{managerTestCandidates().back()};
    configuration.backendURL.reset();
    build();
    auto failure = failureOf(manager->prepareClient());
    ASSERT_TRUE(managerFailedWith<TranscriptionConfigurationLoaderError>(failure));
    failure = failureOf(manager->prepareClient());
    ASSERT_TRUE(managerFailedWith<TranscriptionConfigurationLoaderError>(failure));
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(log.count("Resolved cloud transcription config from"), 2u);
    EXPECT_FALSE(manager->endpointSelector());
}

// A single candidate gives a plain client and no selector. backendURL swaps the candidate's path
// for the given one on the proxy host and pairs it with the current bearer.
TEST_F(TranscriptionManagerTest, OneCandidateBuildsASingleClientOnTheBackendURL) {
    configuration = managerTestConfiguration({managerTestCandidates().back()});
    build();
    auto client = std::dynamic_pointer_cast<OpenAITranscriptionClient>(run(manager->prepareClient()));
    ASSERT_TRUE(client);
    EXPECT_EQ(client->endpoint(), kManagerProxyURL);
    EXPECT_FALSE(manager->endpointSelector());
    const auto [url, bearer] = run(manager->backendURL("/v1/text/cleanup"));
    EXPECT_EQ(url, "https://proxy.test/v1/text/cleanup");
    EXPECT_EQ(bearer, "token-alice");
}

// Case 1: priorities 5 and 3, so the 3 wins. Case 2: two entries of priority 2, so the one listed
// first wins. The unload stops each case's manager before the next build.
TEST_F(TranscriptionManagerTest, WithoutASafeDefaultTheSmallestPriorityStartsAndEqualPrioritiesKeepListOrder) {
    struct Case {
        std::vector<EndpointCandidate> candidates;
        std::string expectedURL;
    };
    const std::vector<Case> cases{
        {{{"b", "https://b.test/v1/transcriptions", 5, false, std::nullopt},
          {"a", "https://a.test/v1/transcriptions", 3, false, std::nullopt}},
         "https://a.test/v1/transcriptions"},
        {{{"first", "https://first.test/v1/transcriptions", 2, false, std::nullopt},
          {"second", "https://second.test/v1/transcriptions", 2, false, std::nullopt}},
         "https://first.test/v1/transcriptions"},
    };
    for (const auto& c : cases) {
        configuration = managerTestConfiguration(c.candidates);
        build();
        auto client = std::dynamic_pointer_cast<OpenAITranscriptionClient>(run(manager->prepareClient()));
        ASSERT_TRUE(client);
        EXPECT_EQ(client->endpoint(), c.expectedURL);
        run(manager->unload());
    }
}

// After an unload the old selector and the old client's keep-alive stop, and every accessor
// returns nothing. The next preload loads again (loads becomes 2) and builds a selector with a new
// identity.
TEST_F(TranscriptionManagerTest, UnloadReturnsToNotLoadedAndTheNextPreloadBuildsANewSelector) {
    build();
    run(manager->preload());
    auto firstSelector = manager->endpointSelector();
    const auto firstIdentity = manager->endpointSelectorIdentity();
    auto firstClient = std::dynamic_pointer_cast<OpenAITranscriptionClient>(manager->client());
    run(manager->unload());
    EXPECT_EQ(manager->state()->kind, StateKind::notLoaded);
    EXPECT_FALSE(manager->client());
    EXPECT_FALSE(manager->endpointSelector());
    EXPECT_FALSE(manager->backendBearerToken());
    EXPECT_FALSE(run(firstSelector->isStarted()));
    EXPECT_FALSE(run(firstClient->isKeepAliveRunning()));
    EXPECT_FALSE(run(manager->feedbackEndpoint()));
    run(manager->preload());
    EXPECT_EQ(loads, 2);
    EXPECT_NE(manager->endpointSelector(), firstSelector);
    EXPECT_NE(manager->endpointSelectorIdentity(), firstIdentity);
    EXPECT_EQ(manager->state()->kind, StateKind::ready);
}

TEST_F(TranscriptionManagerTest, AnUnloadDuringResolutionStopsWhatItBuiltAndPublishesNothing) {
    build();
    // The rig's selector-queue hook starts an unload while resolution is still in flight.
    onSelectorQueue = [this] { (void)start(manager->unload()); };
    auto preparation = start(manager->prepareClient());
    time.runUntilIdle();
    // Cleared so that the fresh preparation at the end of the test is not cancelled again.
    onSelectorQueue = nullptr;
    ASSERT_TRUE(preparation.isDone());
    // The preparation ends in a cancellation error. No error state or issue is published, and no
    // path monitor is left running.
    EXPECT_TRUE(managerFailedWith<concurrency::CancellationError>(preparation.error()));
    EXPECT_EQ(manager->state()->kind, StateKind::notLoaded);
    EXPECT_FALSE(manager->lastIssue().get());
    EXPECT_FALSE(manager->client());
    EXPECT_FALSE(manager->endpointSelector());
    EXPECT_TRUE(log.contains("transcription_resolution_abandoned"));
    EXPECT_EQ(paths->runningMonitors(), 0u);
    // A fresh preparation after the unload builds everything again.
    auto client = run(manager->prepareClient());
    EXPECT_TRUE(client);
    EXPECT_EQ(manager->state()->kind, StateKind::ready);
}

// A preload cancelled by an unload swallows the cancellation: the state returns to notLoaded with
// no issue.
TEST_F(TranscriptionManagerTest, APreloadCancelledByAnUnloadPublishesNoError) {
    build();
    onSelectorQueue = [this] { (void)start(manager->unload()); };
    run(manager->preload());
    EXPECT_EQ(manager->state()->kind, StateKind::notLoaded);
    EXPECT_FALSE(manager->lastIssue().get());
}

// Before any preparation, feedbackEndpoint returns none and loads nothing. Case 1 keeps host and
// port but replaces path, query and fragment with /v1/feedback. The other cases point at outside
// provider hosts, written in mixed letter case, and are refused.
TEST_F(TranscriptionManagerTest, FeedbackEndpointPreparesNothingAndRefusesOutsideProvidersInAnyLetterCase) {
    build();
    EXPECT_FALSE(run(manager->feedbackEndpoint()));
    EXPECT_EQ(loads, 0);
    struct Case {
        std::string candidateURL;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"https://proxy.test:8443/v1/transcriptions?x=1#frag", "https://proxy.test:8443/v1/feedback"},
        {"https://api.openai.com/v1/audio/transcriptions", std::nullopt},
        {"https://API.OpenAI.com/v1/audio/transcriptions", std::nullopt},
        {"https://eu.Api.Groq.com/v1/x", std::nullopt},
    };
    for (const auto& c : cases) {
        auto candidates = managerTestCandidates();
        candidates.back().url = c.candidateURL;
        configuration = managerTestConfiguration(candidates);
        build();
        (void)run(manager->prepareClient());
        const auto endpoint = run(manager->feedbackEndpoint());
        if (c.expected) {
            ASSERT_TRUE(endpoint) << c.candidateURL;
            EXPECT_EQ(endpoint->first, *c.expected);
            EXPECT_EQ(endpoint->second, "token-alice");
        } else {
            EXPECT_FALSE(endpoint) << c.candidateURL;
        }
        run(manager->unload());
    }
}

// If the bearer cannot be resolved after preparation, the result is none and an unavailability
// line is logged.
TEST_F(TranscriptionManagerTest, FeedbackEndpointGivesNoneWhenTheBearerCannotBeResolved) {
    build();
    (void)run(manager->prepareClient());
    jwt.reset();
    EXPECT_FALSE(run(manager->feedbackEndpoint()));
    EXPECT_TRUE(log.contains("feedback_endpoint unavailable"));
}

// backendURL keeps scheme, host and port and replaces path, query and fragment, so port 9443
// survives.
TEST_F(TranscriptionManagerTest, BackendURLReplacesPathQueryAndFragmentAndRefusesOutsideHosts) {
    auto candidates = managerTestCandidates();
    candidates.back().url = "https://proxy.test:9443/base/path?q=1#f";
    configuration = managerTestConfiguration(candidates);
    build();
    const auto [url, bearer] = run(manager->backendURL("/v1/text/cleanup"));
    EXPECT_EQ(url, "https://proxy.test:9443/v1/text/cleanup");
    EXPECT_EQ(bearer, "token-alice");
    run(manager->unload());

    // No build() here: after the unload, backendURL loads the changed configuration itself and
    // refuses the outside host with a loader error.
    candidates.back().url = "https://API.DEEPINFRA.COM/v1/x";
    configuration = managerTestConfiguration(candidates);
    auto failure = failureOf(manager->backendURL("/v1/vivora/realtime"));
    ASSERT_TRUE(managerFailedWith<TranscriptionConfigurationLoaderError>(failure));

    run(manager->unload());
    configuration = managerTestConfiguration(managerTestCandidates());
    // An empty jwt fails inside the bearer resolver rather than in the loader.
    jwt = "";
    failure = failureOf(manager->backendURL("/v1/text/cleanup"));
    EXPECT_FALSE(managerFailedWith<TranscriptionConfigurationLoaderError>(failure)); // the resolver's own refusal
}

// The model decides first: custom and vivoraV2 get fixed labels even when a route is given. Other
// models take the route's label, and tavrin without a route falls back to "singular_override".
TEST_F(TranscriptionManagerTest, RouteLabelsFollowTheModelFirstThenTheRoute) {
    EndpointSelector::DispatchRoute route;
    route.label = "hetzner-direct";
    struct Case {
        TranscriptionModel model;
        bool withRoute;
        std::string expected;
    };
    const std::vector<Case> cases{
        {TranscriptionModel::custom, true, "custom"},
        {TranscriptionModel::vivoraV2, true, "elevenlabs_vivora_v2_direct"},
        {TranscriptionModel::tavrin, false, "singular_override"},
        {TranscriptionModel::tavrin, true, "hetzner-direct"},
        {TranscriptionModel::ultra, true, "hetzner-direct"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TranscriptionManager::routeLabel(c.model, c.withRoute ? std::optional(route) : std::nullopt),
                  c.expected);
    }
}

// An identity is given only when the requested namespace matches the one mapped from the token. A
// jwt that maps to no session gives none.
TEST_F(TranscriptionManagerTest, CredentialIdentityIsGivenOnlyForTheExpectedAccount) {
    build();
    const auto identity = run(manager->currentCredentialIdentity("ns-alice"));
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->first, manager->client());
    EXPECT_EQ(identity->second.token, "token-alice");
    EXPECT_FALSE(run(manager->currentCredentialIdentity("ns-bob")));
    jwt = "not-a-session";
    EXPECT_FALSE(run(manager->currentCredentialIdentity("ns-alice")));
}

TEST_F(TranscriptionManagerTest, CredentialIdentityIsNoneWhenTheSelectorWasReplacedMeanwhile) {
    build();
    (void)run(manager->prepareClient());
    // The lease resolution asks the jwt provider; an unload and a new preparation happen while it waits.
    jwtSource = [this]() -> concurrency::Task<std::optional<std::string>> {
        co_await manager->unload();
        (void)co_await manager->prepareClient();
        co_return jwt;
    };
    EXPECT_FALSE(run(manager->currentCredentialIdentity("ns-alice")));
}

TEST_F(TranscriptionManagerTest, RecordingPreparationRefreshesTheSessionOnlyForBackendModels) {
    build();
    // Binds a reference to the rig's counter so each check reads its live value.
    const int& refreshes = recordingPreparations;
    // Custom and vivoraV2Realtime cause no session refresh; tavrin and ultra each cause one. A
    // routing pass runs only on a started selector.
    run(manager->prepareForRecordingSession(TranscriptionModel::custom));
    run(manager->prepareForRecordingSession(TranscriptionModel::vivoraV2Realtime));
    EXPECT_EQ(refreshes, 0);
    run(manager->prepareForRecordingSession(TranscriptionModel::tavrin));
    EXPECT_EQ(refreshes, 1);
    (void)run(manager->prepareClient());
    const auto passesBefore = authorizationRequests;
    run(manager->prepareForRecordingSession(TranscriptionModel::ultra));
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(authorizationRequests, passesBefore + 1); // one routing pass ran
    run(manager->endpointSelector()->stop());
    run(manager->prepareForRecordingSession(TranscriptionModel::tavrin));
    EXPECT_EQ(authorizationRequests, passesBefore + 1); // none on a selector that is not started
}

// Only a model that uploads through the relay makes the AAC writer prepare, once, and preparing
// writes nothing.
TEST_F(TranscriptionManagerTest, RecordingPreparationHasTheEncoderLoadWhatItNeedsBeforeTheFirstEncode) {
    build();
    EXPECT_EQ(aacWriter.preparations(), 0) << "nothing is loaded for the encoder at launch";
    run(manager->prepareForRecordingSession(TranscriptionModel::custom));
    EXPECT_EQ(aacWriter.preparations(), 0) << "a model that never uploads through the relay";
    run(manager->prepareForRecordingSession(TranscriptionModel::tavrin));
    EXPECT_EQ(aacWriter.preparations(), 1);
    EXPECT_TRUE(aacWriter.calls().empty()) << "preparing encodes nothing";
}

// Only tavrin gets a deadline, and it uses a default budget of 20000 ms. The configuration is
// loaded for it without building a client.
TEST_F(TranscriptionManagerTest, CloudDeadlineIsOnlyForTheBackendModelAndUsesTheDefaultBudget) {
    build();
    const auto start = time.continuousNow();
    EXPECT_FALSE(manager->cloudDictationDeadline(TranscriptionModel::ultra, start));
    const auto deadline = manager->cloudDictationDeadline(TranscriptionModel::tavrin, start);
    ASSERT_TRUE(deadline);
    EXPECT_EQ(deadline->expiresAt, start + 20'000ms);
    EXPECT_EQ(loads, 1); // loaded for the budget without building a client
    EXPECT_FALSE(manager->client());
    // The failure is set before the unload, so the next deadline lookup has to load again, fails,
    // gives none and logs the unavailability.
    loadFailure = TranscriptionConfigurationLoaderError::invalidSignedBackendConfiguration("x");
    run(manager->unload());
    EXPECT_FALSE(manager->cloudDictationDeadline(TranscriptionModel::tavrin, start));
    EXPECT_TRUE(log.contains("cloud_deadline_configuration_unavailable"));
}

// Before preparation the coverage is "unavailable". The selector is stopped so that only these
// probes land in the history.
TEST_F(TranscriptionManagerTest, TechnicalProbesKeepTheLastTwentyPerLabelInTimeOrder) {
    build();
    EXPECT_EQ(run(manager->technicalProbes()).second, "unavailable");
    (void)run(manager->prepareClient());
    auto selector = manager->endpointSelector();
    run(selector->stop()); // no routing pass of its own interferes
    const auto direct = managerTestCandidates().front();
    const auto proxy = managerTestCandidates().back();
    const auto baseline = run(selector->probeHistory());
    std::size_t before = 0;
    // Counts the existing entries, capped at 20 per label as the history keeps them.
    for (const auto& [label, entries] : baseline) {
        before += std::min<std::size_t>(entries.size(), 20);
    }
    for (int i = 0; i < 25; ++i) {
        // Each probe gets a later timestamp than the one before, so the time-order check means
        // something.
        time.advance(1s);
        run(selector->recordProbe(direct, EndpointSelector::ProbeResult{true, 40, 200, std::nullopt, false},
                                  crypto.randomUuid()));
    }
    for (int i = 0; i < 3; ++i) {
        time.advance(1s);
        run(selector->recordProbe(proxy, EndpointSelector::ProbeResult{false, 90, std::nullopt, "timeout", false},
                                  crypto.randomUuid()));
    }
    const auto [probes, coverage] = run(manager->technicalProbes());
    EXPECT_EQ(coverage, "current_selector_only");
    // Example: with an empty baseline, 25 direct probes keep their last 20 and 3 proxy probes keep
    // all 3, giving 23 entries.
    EXPECT_EQ(probes.size(), std::min<std::size_t>(before + 25, 20) + 3);
    EXPECT_TRUE(std::ranges::is_sorted(probes, {}, &DictationTechnicalProbe::occurredAt));
    EXPECT_EQ(probes.back().routeClass, "cloud_run");
    // The newest entry is a failed proxy probe, which is classed as cloud_run with outcome
    // transport_failure.
    EXPECT_EQ(probes.back().outcome, "transport_failure");
}

// Cancelling a capture that was never registered must send no network request.
TEST_F(TranscriptionManagerTest, CancellingAnUnregisteredCaptureChangesNothing) {
    build();
    manager->cancelEarlyCloudCapture(crypto.randomUuid(), TranscriptionManager::EarlyCaptureDiscard::byCapture);
    time.runUntilIdle();
    EXPECT_EQ(network.requestCount(), 0u);
}

} // namespace
