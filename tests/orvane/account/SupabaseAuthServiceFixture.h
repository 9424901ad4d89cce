/*
 * Builds one account session service per test on virtual time, backed by simulated process,
 * preferences, crypto and logging. The constructor wires the scripted operations to plain fields:
 * `storedSession`, `removalSucceeds`, `removals` and `autoRefreshStops`. Tests edit those fields
 * to stage storage and then read them back afterwards. `make` builds the baked configuration from
 * the process at call time, so process settings must be changed first. `session` mints tokens
 * shaped like JWTs, whose subject and version the service can read.
 */
#pragma once

#include "concurrency/Sleep.h"
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/diagnostics/journal/SupportDiagnosticJournal.h"
#include "orvane/foundation/Base64.h"
#include "orvane/foundation/TavrinIdleActivityCounters.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimProcess.h"
#include "shared/BundleIdentifiers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvane::testsupport {

// One account session service on virtual time, with simulated process, preferences and crypto, a support journal
// whose delivered events the test reads, and stored-session and removal steps the test scripts.
class SupabaseAuthServiceWorld {
public:
    // One delivery to the journal sink, copied out so tests can inspect it after the fact.
    struct JournalEvent {
        std::string name;
        DiagnosticFields fields;
    };

    SupabaseAuthServiceWorld() {
        // Defaults are a prod bundle and jwtOnly mode; a test changes them before calling `make`.
        process.setBundleIdentifier(std::string(kProdBundleIdentifier));
        process.setInfoValue("OVClientAuthMode", platform::PropertyValue("jwtOnly"));
        journal = std::make_shared<SupportDiagnosticJournal>(time.main());
        journal->attachSink([this](const std::string& name, const DiagnosticFields& fields) {
            events.push_back({name, fields});
        });
        // A session counts as stored only when access token, refresh token and user ID all match.
        // A same-user session with a new token version therefore does not match.
        operations.verifyStoredSession = [this](const AuthSession& session) {
            return storedSession && storedSession->accessToken == session.accessToken &&
                   storedSession->refreshToken == session.refreshToken && storedSession->user.id == session.user.id;
        };
        // Every attempt is counted. Storage is cleared only on success, so a failing removal
        // leaves the item behind for the test to find.
        operations.removeRetiredSession = [this] {
            ++removals;
            if (removalSucceeds) {
                storedSession.reset();
            }
            return removalSucceeds;
        };
        operations.stopAutoRefresh = [this] { ++autoRefreshStops; };
    }

    // Tasks the services left behind (cancelled when they went away) run to their end.
    ~SupabaseAuthServiceWorld() { time.runUntilIdle(); }

    std::shared_ptr<SupabaseAuthService>
    make(AppAuthenticationExperience experience,
         BakedClientConfig::ClientAuthMode mode = BakedClientConfig::ClientAuthMode::jwtOnly,
         bool backgroundRefreshAllowed = false, bool forbidRuntimeConfiguration = false) {
        // Replaced on every call, so each service sees the process settings as they were at its
        // own `make`.
        baked = std::make_unique<BakedClientConfig>(process);
        SupabaseAuthServiceOptions options;
        options.authenticationExperience = experience;
        options.clientAuthMode = mode;
        options.backgroundRefreshAllowed = backgroundRefreshAllowed;
        // `runtimeConfigurationAllowed` is written only to forbid; otherwise the option's own
        // default stands.
        if (forbidRuntimeConfiguration) {
            options.runtimeConfigurationAllowed = false;
        }
        auto defaults = preferences.suite("channel");
        // The dependencies are listed by position, so their order must follow the struct's field
        // order.
        return SupabaseAuthService::make(
            SupabaseAuthServiceDependencies{
                time.main(), time, time.scope(), crypto, platform::Logger(log, "test", "auth"), process, *baked,
                defaults, journal, journal, counters, nullptr, std::nullopt, nullptr, nullptr, nullptr, nullptr},
            operations, options);
    }

    // Returns copies in delivery order, so `back()` is the latest event with that name.
    std::vector<JournalEvent> eventsNamed(std::string_view name) const {
        std::vector<JournalEvent> found;
        for (const JournalEvent& event : events) {
            if (event.name == name) {
                found.push_back(event);
            }
        }
        return found;
    }

    // A session whose access token names `subject`, expiring `lifetime` after now.
    AuthSession session(std::string_view subject, const platform::Uuid& userID, bool anonymous,
                        std::chrono::seconds lifetime = std::chrono::hours(1), std::string_view tokenVersion = "1") {
        // JWT segments use unpadded base64url. The '+' and '/' characters become '-' and '_', and
        // trailing '=' is stripped.
        std::string payload =
            base64Encode("{\"sub\":\"" + std::string(subject) + "\",\"v\":\"" + std::string(tokenVersion) + "\"}");
        for (char& c : payload) {
            c = c == '+' ? '-' : c == '/' ? '_' : c;
        }
        while (payload.ends_with('=')) {
            payload.pop_back();
        }
        AuthSession made;
        made.accessToken = "eyJhbGciOiJIUzI1NiJ9." + payload + ".signature";
        // Version and subject together make the refresh token, e.g. subject "anna" with version
        // "2" gives "refresh-anna2".
        made.refreshToken = "refresh-" + std::string(subject) + std::string(tokenVersion);
        // Epoch seconds on the virtual wall clock, so advancing `time` brings expiry closer.
        made.expiresAt =
            std::chrono::duration_cast<std::chrono::seconds>((time.wallNow() + lifetime).time_since_epoch()).count();
        made.user.id = userID;
        made.user.isAnonymous = anonymous;
        return made;
    }

    concurrency::VirtualTime time;
    platform::sim::SimProcess process;
    platform::sim::SimLog log;
    platform::sim::SimCrypto crypto;
    platform::sim::SimPreferences preferences;
    std::shared_ptr<SupportDiagnosticJournal> journal;
    std::vector<JournalEvent> events;
    TavrinIdleActivityCounters counters;
    std::unique_ptr<BakedClientConfig> baked;
    SupabaseAuthOperations operations;
    // What `verifyStoredSession` compares against; empty means nothing is stored.
    std::optional<AuthSession> storedSession;
    bool removalSucceeds = true;
    int removals = 0;
    int autoRefreshStops = 0;
};

} // namespace orvane::testsupport
