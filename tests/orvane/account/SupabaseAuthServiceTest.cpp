/*
 * Tests the auth service's construction checks, its persisted retirement flag, its session-refusal
 * rule, its quarantine of events from retired sessions and its journaling of identity changes.
 * Each case builds a fresh fixture world that fakes preferences, stored session, log, journal and
 * counters. world.make then builds a service from an authentication experience, a client auth mode
 * and a background-work flag. The retirement flag lives in the "channel" preferences suite under
 * the key retiredKeyOf derives. Tests can therefore seed it before construction and read it after
 * retirement, and a second make in the same world acts as a restarted service of the same
 * installation.
 */
#include "orvane/account/SupabaseAuthService.h"

#include "orvane/account/SupabaseAuthRetirementStorage.h"
#include "orvane/account/SupabaseAuthStorageNamespace.h"
#include "tests/orvane/account/SupabaseAuthServiceFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane {
namespace {

using ServiceExperience = AppAuthenticationExperience;
using ServiceMode = BakedClientConfig::ClientAuthMode;
using ServicePhase = SupabaseAuthState::Phase;

const platform::Uuid kServiceAnna = *platform::Uuid::parse("11111111-2222-4333-8444-555555555555");
const platform::Uuid kServiceBoris = *platform::Uuid::parse("22222222-2222-4333-8444-555555555555");

// Both optionals are dereferenced, so the world's bundle identifier must map to a known channel
// contract.
std::string retiredKeyOf(testsupport::SupabaseAuthServiceWorld& world) {
    const auto& contract = *AppChannelNamespace::contract(*world.process.bundleIdentifier());
    return SupabaseAuthRetirementStorage::retiredFlagKey(contract, contract.authService);
}

// Table-driven. Compare "dev static key" with the same case without background work: both are
// valid and both forbid automatic bootstrap. Only the one with background work fails construction
// and logs the invalid-build line, so the background flag decides whether that check runs.
TEST(SupabaseAuthService, ConstructionDecidesWhetherTheBuildMayTalkToTheBackend) {
    struct Case {
        const char* name;
        std::string_view bundle;
        ServiceExperience experience;
        ServiceMode mode;
        bool background;
        bool valid;
        bool automaticAllowed;
        ServicePhase phase;
        bool buildCheckLine;
    };
    const Case cases[] = {
        {"prod jwt", kProdBundleIdentifier, ServiceExperience::emailRegistration, ServiceMode::jwtOnly, false, true,
         true, ServicePhase::signedOut, false},
        {"prod static key", kProdBundleIdentifier, ServiceExperience::emailRegistration, ServiceMode::legacyStatic,
         true, false, false, ServicePhase::failed, false},
        {"configuration forbidden", kBtBundleIdentifier, ServiceExperience::buildConfigured, ServiceMode::jwtOnly,
         false, false, true, ServicePhase::failed, false},
        {"dev static key", kDevBundleIdentifier, ServiceExperience::automaticAnonymous, ServiceMode::legacyStatic, true,
         true, false, ServicePhase::failed, true},
        {"dev static key without background work", kDevBundleIdentifier, ServiceExperience::automaticAnonymous,
         ServiceMode::legacyStatic, false, true, false, ServicePhase::signedOut, false},
        {"bt invalid mode", kBtBundleIdentifier, ServiceExperience::buildConfigured, ServiceMode::invalid, false, true,
         true, ServicePhase::signedOut, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::SupabaseAuthServiceWorld world;
        world.process.setBundleIdentifier(std::string(c.bundle));
        // The fourth argument is true only for the "configuration forbidden" case, chosen by
        // matching the case name.
        const auto service =
            world.make(c.experience, c.mode, c.background, std::string_view(c.name) == "configuration forbidden");
        EXPECT_EQ(service->runtimeConfigurationIsValid(), c.valid);
        EXPECT_EQ(service->automaticAnonymousBootstrapAllowed(), c.automaticAllowed);
        EXPECT_EQ(service->state()->phase, c.phase);
        EXPECT_EQ(world.log.contains("automatic_anonymous_bootstrap_disabled_invalid_build"), c.buildCheckLine);
        // The baseline milestone is journaled exactly when the configuration is valid.
        EXPECT_EQ(world.eventsNamed("support_auth").size(), c.valid ? 1u : 0u);
    }
}

// The flag is seeded true before construction. Non-automatic experiences keep it, start retired
// and stop auto-refresh once. The automatic anonymous experience rewrites it to false and stops
// nothing.
TEST(SupabaseAuthService, AStoredRetiredFlagHoldsExceptInAutomaticBuildsWhichRewriteIt) {
    for (const bool automatic : {false, true}) {
        SCOPED_TRACE(automatic);
        testsupport::SupabaseAuthServiceWorld world;
        auto defaults = world.preferences.suite("channel");
        ASSERT_TRUE(defaults->set(retiredKeyOf(world), platform::PropertyValue(true)));
        const auto service =
            world.make(automatic ? ServiceExperience::automaticAnonymous : ServiceExperience::emailRegistration);
        EXPECT_EQ(service->sessionIsRetired(), !automatic);
        EXPECT_EQ(defaults->boolValue(retiredKeyOf(world)), !automatic);
        EXPECT_EQ(world.autoRefreshStops, automatic ? 0 : 1);
    }
}

// The first retirement adds Boris plus the active Anna; the second adds no user. The preference
// observer sees one write, while the generation and the auto-refresh stop count both reach 2.
TEST(SupabaseAuthService, RetiringTwiceStoresTheFlagOnceAndAdvancesTheGenerationTwice) {
    testsupport::SupabaseAuthServiceWorld world;
    const auto service = world.make(ServiceExperience::emailRegistration);
    service->installActiveSession(world.session("anna", kServiceAnna, false));
    int flagWrites = 0;
    auto subscription = world.preferences.suite("channel")->observe([&](const std::string&) { ++flagWrites; });

    service->retireSession(kServiceBoris);
    service->retireSession();
    EXPECT_TRUE(service->sessionIsRetired());
    EXPECT_EQ(service->sessionRetirementGeneration(), 2u);
    EXPECT_EQ(flagWrites, 1);
    EXPECT_EQ(service->retiredSessionUserIDs(), (std::set<platform::Uuid>{kServiceAnna, kServiceBoris}));
    EXPECT_EQ(world.autoRefreshStops, 2);

    // A new service of the same installation starts retired, and refuses every session.
    const auto restarted = world.make(ServiceExperience::emailRegistration);
    EXPECT_TRUE(restarted->sessionIsRetired());
    // Refused even though Boris had no session in this service: the stored flag alone rejects him.
    EXPECT_TRUE(restarted->isSessionRejected(world.session("carol", kServiceBoris, false)));
}

// In a named build, a new user is accepted while nobody is signed in, but once Anna is live
// another user is refused. In an automatic build, any non-anonymous session is refused and an
// anonymous one accepted.
TEST(SupabaseAuthService, TheRefusalTestChecksFlagRefusedUsersExperienceAndTheLiveUser) {
    testsupport::SupabaseAuthServiceWorld world;
    const auto named = world.make(ServiceExperience::emailRegistration);
    EXPECT_FALSE(named->isSessionRejected(world.session("anna", kServiceAnna, false)));
    named->installActiveSession(world.session("anna", kServiceAnna, true));
    EXPECT_FALSE(named->isSessionRejected(world.session("anna", kServiceAnna, false)));
    EXPECT_TRUE(named->isSessionRejected(world.session("boris", kServiceBoris, true)));

    const auto automatic = world.make(ServiceExperience::automaticAnonymous);
    EXPECT_TRUE(automatic->isSessionRejected(world.session("anna", kServiceAnna, false)));
    EXPECT_FALSE(automatic->isSessionRejected(world.session("anna", kServiceAnna, true)));
}

TEST(SupabaseAuthService, AQuarantineRetiresClearsAndRemovesTheStoredSession) {
    testsupport::SupabaseAuthServiceWorld world;
    const auto service = world.make(ServiceExperience::emailRegistration);
    const AuthSession live = world.session("anna", kServiceAnna, false);
    world.storedSession = live;
    service->installActiveSession(live);
    // Registers Anna's token as the current credential identity, so the final check shows the
    // quarantine cleared it.
    service->observeCredentialIdentity(live.accessToken, false);

    // Anna is live and also stored, so the event matches storage and the full quarantine runs:
    // retire, clear snapshot and user, sign out, remove storage, log.
    service->quarantineRetiredSessionEvent(live, "session_adoption");
    EXPECT_TRUE(service->sessionIsRetired());
    EXPECT_FALSE(service->activeSessionSnapshot());
    EXPECT_FALSE(service->activeSessionUserID().get());
    EXPECT_EQ(service->state()->phase, ServicePhase::signedOut);
    EXPECT_FALSE(world.storedSession);
    EXPECT_TRUE(world.log.contains("retired_session_quarantined"));
    EXPECT_FALSE(service->currentScopedCredential());
}

TEST(SupabaseAuthService, AQuarantineWhileSigningInIsDeferredButStillRefusesTheUser) {
    testsupport::SupabaseAuthServiceWorld world;
    const auto service = world.make(ServiceExperience::emailRegistration);
    const AuthSession live = world.session("anna", kServiceAnna, false);
    world.storedSession = live;
    service->installActiveSession(live);
    // Forces the signing-in phase directly, which is what makes the following quarantine defer.
    service->state() = SupabaseAuthState::signingIn();

    service->quarantineRetiredSessionEvent(world.session("boris", kServiceBoris, false), "session_adoption_named");
    EXPECT_TRUE(world.log.contains("retired_session_event_deferred"));
    EXPECT_EQ(service->state()->phase, ServicePhase::signingIn);
    EXPECT_EQ(world.storedSession, live);
    EXPECT_EQ(world.removals, 0);
    EXPECT_TRUE(service->retiredSessionUserIDs().contains(kServiceBoris));
    // Cleanup still reports success and removes nothing, because the stored session belongs to
    // Anna, not to the deferred Boris.
    EXPECT_TRUE(service->cleanUpRetiredSession());
    EXPECT_EQ(world.removals, 0);
}

TEST(SupabaseAuthService, ALateEventForAnUnstoredPreviousUserLeavesTheLiveStoredSession) {
    testsupport::SupabaseAuthServiceWorld world;
    const auto service = world.make(ServiceExperience::emailRegistration);
    const AuthSession live = world.session("anna", kServiceAnna, false);
    world.storedSession = live;
    service->installActiveSession(live);

    // The event names Boris while storage holds Anna, so it is ignored: Anna stays live and
    // nothing is retired.
    service->quarantineRetiredSessionEvent(world.session("boris", kServiceBoris, false), "session_adoption");
    EXPECT_TRUE(world.log.contains("retired_session_event_ignored_not_stored"));
    EXPECT_EQ(service->activeSessionSnapshot(), live);
    EXPECT_FALSE(service->sessionIsRetired());
}

// With removal failing, cleanup returns false and the last "retired_session_cleanup_failed" line
// has error level.
TEST(SupabaseAuthService, AFailedRemovalIsLoggedAsAnError) {
    testsupport::SupabaseAuthServiceWorld world;
    world.removalSucceeds = false;
    const auto service = world.make(ServiceExperience::emailRegistration);
    EXPECT_FALSE(service->cleanUpRetiredSession());
    ASSERT_TRUE(world.log.last("retired_session_cleanup_failed"));
    EXPECT_EQ(world.log.last("retired_session_cleanup_failed")->level, platform::LogLevel::error);
}

// In an automatic build a retirement becomes a reset. No flag persists, the session is cleared
// from memory and storage, and the generation still advances to 1. A support_auth "session_reset"
// event gives the reason "retirement_requested".
TEST(SupabaseAuthService, AutomaticBuildsResetInsteadOfPersistingARetirement) {
    testsupport::SupabaseAuthServiceWorld world;
    const auto service = world.make(ServiceExperience::automaticAnonymous);
    const AuthSession live = world.session("anon", kServiceAnna, true);
    world.storedSession = live;
    service->installActiveSession(live);

    service->retireSession();
    EXPECT_FALSE(service->sessionIsRetired());
    EXPECT_FALSE(world.preferences.suite("channel")->boolValue(retiredKeyOf(world)).value_or(false));
    EXPECT_FALSE(service->activeSessionSnapshot());
    EXPECT_FALSE(world.storedSession);
    EXPECT_EQ(service->sessionRetirementGeneration(), 1u);
    const auto events = world.eventsNamed("support_auth");
    const auto reset = std::find_if(events.begin(), events.end(), [](const auto& event) {
        return event.fields.at("support_action") == "session_reset";
    });
    ASSERT_NE(reset, events.end());
    EXPECT_EQ(reset->fields.at("support_auth_reason"), "retirement_requested");
    EXPECT_TRUE(world.log.contains("automatic_anonymous_reset"));
}

TEST(SupabaseAuthService, PublishingTheSameUserAgainRecordsNoIdentityChange) {
    testsupport::SupabaseAuthServiceWorld world;
    const auto service = world.make(ServiceExperience::emailRegistration);
    // Clears the baseline milestone written at construction, so only the publish calls below are
    // counted.
    world.events.clear();
    service->publishActiveSessionUserID(kServiceAnna);
    service->publishActiveSessionUserID(kServiceAnna);
    service->publishActiveSessionUserID(std::nullopt);
    const auto changes = world.eventsNamed("support_auth");
    // Three publishes give two events: the repeated Anna records nothing. The change to nullopt
    // carries only the previous profile.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[0].fields.contains("support_profile"));
    EXPECT_FALSE(changes[1].fields.contains("support_profile"));
    EXPECT_TRUE(changes[1].fields.contains("support_previous_profile"));
}

} // namespace
} // namespace orvane
