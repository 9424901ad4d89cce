/*
 * Tests the client's setup and connection handling around the transcription call itself. The areas
 * covered are derived health URLs, the backend request headers, credential identity, session
 * rebuilds, and the keep-alive ping loop with its wake observer. Most cases build a client through
 * ClientRig with relay options. They then run its coroutines to completion on simulated time and
 * check the recorded requests and log lines. A session is either owned, in which case rebuilds
 * replace it, or injected, in which case rebuilds are skipped. Several clients can share one
 * connection until one of them rebuilds.
 */
#include "orvane/transcription/OpenAITranscriptionClient.h"
#include "platform/sim/SimDesktop.h"
#include "tests/orvane/transcription/ClientTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::clienttest;
using namespace std::chrono_literals;

namespace {

class OpenAITranscriptionClientSetup : public ClientRig {};

TEST(OpenAITranscriptionClient, HealthURLReplacesPathQueryAndFragmentAndRefusesOutsideProviders) {
    struct Case {
        std::string endpoint;
        std::optional<std::string> health;
    };
    // The health URL keeps scheme, host and port and replaces everything after them with /health.
    // Outside provider hosts are refused, and so is a string that does not parse as a URL. The
    // host check ignores letter case, and a longer host that merely contains a provider's name is
    // refused too.
    const std::vector<Case> cases{
        {"https://relay.test/v1/audio/transcriptions?x=1#part", "https://relay.test/health"},
        {"https://relay.test:8443/v1", "https://relay.test:8443/health"},
        {"https://API.OpenAI.com/v1/audio/transcriptions", std::nullopt},
        {"https://eu.api.groq.com.example/v1", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(backendHealthURL(c.endpoint), c.health) << c.endpoint;
    }
}

TEST(OpenAITranscriptionClient, DigitTestAcceptsOnlyASCIIDigits) {
    // An empty string contains no non-digit, so it passes.
    EXPECT_FALSE(containsNonASCIIDigit(""));
    EXPECT_FALSE(containsNonASCIIDigit("0123456789"));
    EXPECT_TRUE(containsNonASCIIDigit("12a"));
    EXPECT_TRUE(containsNonASCIIDigit("١٢")); // Arabic-Indic digits are not ASCII digits
}

TEST_F(OpenAITranscriptionClientSetup, BackendRequestCarriesTheBearerAndUpperCaseRequestIDOnly) {
    auto client = makeClient(relayOptions());
    const auto id = clientTestRequest().requestID;
    // The request is built without sending anything. It carries only the endpoint, a 60 s timeout,
    // the bearer and the upper-case request ID.
    const auto request = client->makeBackendRequest("tok", id);
    EXPECT_EQ(request.url, kClientEndpoint);
    EXPECT_EQ(request.timeout, std::optional<concurrency::Duration>(60s));
    EXPECT_EQ(request.headers.get("Authorization"), "Bearer tok");
    EXPECT_EQ(request.headers.get("X-Request-ID"), id.upperString());
    EXPECT_FALSE(request.headers.contains("X-Tavrin-Installation"));
    // An empty token still yields an Authorization header with "Bearer " and nothing after it.
    // This differs from transcribe, which leaves the header out for an empty lease.
    EXPECT_EQ(client->makeBackendRequest("", id).headers.get("Authorization"), "Bearer ");
}

TEST_F(OpenAITranscriptionClientSetup, AClientThatIsNoRelayHasNoKeepAliveAndRefusesBackendRequests) {
    // The host only starts like an outside provider's host. This case and the features-off case
    // both expect a client that is not a relay.
    auto outside = relayOptions("https://api.openai.com.proxy.test/v1/audio/transcriptions");
    auto featuresOff = relayOptions();
    featuresOff.backendRelayFeaturesEnabled = false;
    for (auto options : {outside, featuresOff}) {
        auto client = makeClient(options);
        EXPECT_FALSE(client->usesBackendRelay());
        EXPECT_FALSE(client->keepAliveURL());
        // A client that is not a relay throws a wire failure instead of building a request.
        // Starting the keep-alive is a no-op, and no request or start log appears.
        EXPECT_THROW((void)client->makeBackendRequest("tok", platform::Uuid{}), CloudDictationWire::Failure);
        run(client->startKeepAlive());
        EXPECT_FALSE(run(client->isKeepAliveRunning()));
    }
    EXPECT_TRUE(network.requests().empty());
    EXPECT_FALSE(log.contains("Keep-alive ping loop started — interval"));
}

TEST_F(OpenAITranscriptionClientSetup, CredentialIdentityNamesTheTokensSubjectOrLegacyStatic) {
    struct Case {
        std::optional<std::string> resolverToken; // none: no resolver
        std::string apiKey;
        std::optional<FeedbackPrincipal> principal;
    };
    using Kind = FeedbackPrincipal::Kind;
    // Without a resolver, the apiKey is the token. A static key names the legacy principal, and a
    // key shaped like an access token names its subject. When a resolver is present its token wins
    // over the apiKey: an opaque token gives no principal at all, and a subject token names that
    // subject.
    const std::vector<Case> cases{
        {std::nullopt, "static-key", FeedbackPrincipal{Kind::legacyStatic, "legacy-static"}},
        {std::nullopt, clientTestToken("user-1"), FeedbackPrincipal{Kind::authenticatedSubject, "user-1"}},
        {"opaque-token", "static-key", std::nullopt},
        {clientTestToken("user-2"), "static-key", FeedbackPrincipal{Kind::authenticatedSubject, "user-2"}},
    };
    for (const auto& c : cases) {
        auto options = relayOptions();
        options.apiKey = c.apiKey;
        if (c.resolverToken) {
            resolver->token = c.resolverToken;
        } else {
            options.bearerResolver = nullptr;
        }
        auto client = makeClient(options);
        const auto identity = run(client->resolveCredentialIdentity());
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->token, c.resolverToken.value_or(c.apiKey));
        EXPECT_EQ(identity->principal, c.principal);
    }
}

TEST_F(OpenAITranscriptionClientSetup, AResolverFailureReachesTheCallerUnchanged) {
    // With no token set, the resolver fails. The test expects the client to surface that failure
    // unchanged.
    resolver->token.reset();
    auto client = makeClient(relayOptions());
    const auto error = failureOf(client->resolveCredentialIdentity());
    ASSERT_TRUE(clientErrorOf<std::runtime_error>(error));
}

TEST_F(OpenAITranscriptionClientSetup, RebuildReplacesAnOwnedSessionAndSkipsAnInjectedOne) {
    auto client = makeClient(relayOptions());
    const auto oldSession = run(client->connection())->session();
    // A rebuild of an owned session creates a new one and invalidates the old one. The reason
    // string is logged as the first field.
    run(client->rebuildURLSession("test"));
    const auto after = run(client->connection());
    EXPECT_NE(oldSession, after->session());
    EXPECT_TRUE(after->owned());
    EXPECT_TRUE(oldSession->isInvalidated()); // released by the client: finishes its transfers, takes no new ones
    EXPECT_EQ(log.last("URLSession rebuilt")->fields.front().value, "test");

    auto injectedOptions = relayOptions();
    injectedOptions.injectedSession = sessions->makeSession({});
    auto injected = makeClient(injectedOptions);
    // An injected session is never replaced. The rebuild only logs that it was skipped.
    run(injected->rebuildURLSession("test"));
    EXPECT_EQ(run(injected->connection())->session(), injectedOptions.injectedSession);
    EXPECT_FALSE(run(injected->connection())->owned());
    EXPECT_TRUE(log.contains("Skipping URLSession rebuild — externally-injected session in use"));
}

TEST_F(OpenAITranscriptionClientSetup, ACopyForAnotherEndpointSharesTheConnectionUntilOneRebuilds) {
    auto original = makeClient(relayOptions());
    auto copyOptions = relayOptions("https://relay-two.test/v1/audio/transcriptions");
    // The copy starts out with the original's connection object.
    copyOptions.connection = run(original->connection());
    auto copy = makeClient(copyOptions);
    EXPECT_EQ(run(copy->connection()), run(original->connection()));
    // The copy's rebuild gives the copy a new connection. The original keeps its own session, and
    // that session is not invalidated.
    run(copy->rebuildURLSession("test"));
    EXPECT_NE(run(copy->connection()), run(original->connection()));
    EXPECT_FALSE(run(original->connection())->session()->isInvalidated());
}

TEST_F(OpenAITranscriptionClientSetup, ANetworkPathChangeRestartsTheResidualStreakAndRebuilds) {
    auto client = makeClient(relayOptions());
    time.advance(10s);
    const auto before = run(client->connection());
    // The path change clears the alert streak, records a rebuild uptime for the cooldown, and
    // replaces the session.
    run(client->handleNetworkPathChange());
    const auto policy = run(client->networkResidualRecovery());
    EXPECT_EQ(policy.consecutiveAlerts, 0);
    ASSERT_TRUE(policy.lastRebuildUptimeMs);
    EXPECT_NE(run(client->connection()), before);
    EXPECT_EQ(log.last("URLSession rebuilt")->fields.front().value, "network_path_change");
}

class OpenAITranscriptionClientKeepAlive : public ClientRig {};

TEST_F(OpenAITranscriptionClientKeepAlive, PingsAtOnceThenEveryTwentyFourToThirtySixSeconds) {
    network.route("GET", kClientHealthURL, clientTestReply(204, ""));
    auto client = makeClient(relayOptions());
    // The first ping goes out during start, before any interval has passed.
    run(client->startKeepAlive());
    run(client->startKeepAlive()); // a second start changes nothing
    EXPECT_EQ(log.count("Keep-alive ping loop started — interval"), 1U);
    EXPECT_EQ(sentTo(kClientHealthURL).size(), 1U);
    EXPECT_TRUE(run(client->lastPingSuccessUptimeMs()));
    // Each later ping is expected no earlier than 24 s and no later than 36 s after the previous
    // one. At 23,999 ms the count must not have grown; at 36,001 ms it must have.
    for (int ping = 2; ping <= 5; ++ping) {
        const auto last = sentTo(kClientHealthURL).back().at;
        time.advanceTo(last + 23'999ms);
        EXPECT_EQ(sentTo(kClientHealthURL).size(), static_cast<std::size_t>(ping - 1));
        time.advanceTo(last + 36'001ms);
        ASSERT_EQ(sentTo(kClientHealthURL).size(), static_cast<std::size_t>(ping));
    }
    // After stop, 100 s of simulated time bring no further pings.
    run(client->stopKeepAlive());
    EXPECT_FALSE(run(client->isKeepAliveRunning()));
    const auto count = sentTo(kClientHealthURL).size();
    time.advance(100s);
    EXPECT_EQ(sentTo(kClientHealthURL).size(), count);
}

TEST_F(OpenAITranscriptionClientKeepAlive, OnlyATwoHundredAnswerRecordsThePing) {
    struct Case {
        int status;
        bool recorded;
    };
    // 204 and 200 record a successful ping. A server error or a redirect does not record one.
    for (const auto& c : {Case{500, false}, Case{204, true}, Case{200, true}, Case{301, false}}) {
        network.clearRoutes();
        network.route("GET", kClientHealthURL, clientTestReply(c.status, ""));
        auto client = makeClient(relayOptions());
        run(client->sendKeepAlivePing());
        EXPECT_EQ(run(client->lastPingSuccessUptimeMs()).has_value(), c.recorded) << c.status;
    }
}

TEST_F(OpenAITranscriptionClientKeepAlive, NoPingIsSentWhileATranscriptionIsInFlight) {
    auto slow = clientTestReply(200, R"({"text":"ok"})");
    // The 10 s delay keeps the upload in flight while the ping is attempted.
    slow.headDelay = 10s;
    network.route("POST", kClientEndpoint, slow);
    network.route("GET", kClientHealthURL, clientTestReply(200, "{}"));
    auto client = makeClient(relayOptions());
    auto upload = start(client->transcribe(clientTestRequest()));
    time.advance(1s);
    EXPECT_EQ(run(client->inFlightTranscribes()), 1);
    // A ping attempted while a transcription is in flight sends nothing and records nothing.
    run(client->sendKeepAlivePing());
    EXPECT_TRUE(sentTo(kClientHealthURL).empty());
    EXPECT_FALSE(run(client->lastPingSuccessUptimeMs()));
    time.advance(10s);
    ASSERT_TRUE(upload.isDone());
    EXPECT_EQ(run(client->inFlightTranscribes()), 0);
}

} // namespace

namespace {

class OpenAITranscriptionClientWake : public ClientRig {
protected:
    // The simulated desktop shares the rig's clock, so workspace notifications run on the same
    // simulated time.
    platform::sim::SimDesktop desktop{time};
};

TEST_F(OpenAITranscriptionClientWake, AWakeWhileTheKeepAliveRunsPingsAtOnceAndStopRemovesTheObserver) {
    network.route("GET", kClientHealthURL, clientTestReply(204, ""));
    auto env = environment();
    env.workspace = &desktop.workspace();
    env.mainExecutor = &time.main();
    // Unlike makeClient, this builds the client with a workspace and a main executor, which it
    // needs in order to observe wake notifications.
    auto client = OpenAITranscriptionClient::make(std::move(env), relayOptions());
    run(client->startKeepAlive());
    time.runUntilIdle();
    ASSERT_EQ(sentTo(kClientHealthURL).size(), 1U);

    // A wake while the keep-alive runs triggers one immediate ping. runUntilIdle lets the main
    // executor deliver the notification first.
    desktop.workspace().postNotification({platform::WorkspaceEvent::didWake, std::nullopt});
    time.runUntilIdle();
    EXPECT_EQ(sentTo(kClientHealthURL).size(), 2U);
    EXPECT_TRUE(log.contains("System woke from sleep — re-warming connection via immediate ping"));

    run(client->stopKeepAlive());
    time.runUntilIdle();
    // After stop, the observer is gone, so a wake sends no ping.
    desktop.workspace().postNotification({platform::WorkspaceEvent::didWake, std::nullopt});
    time.runUntilIdle();
    EXPECT_EQ(sentTo(kClientHealthURL).size(), 2U);
}

} // namespace
