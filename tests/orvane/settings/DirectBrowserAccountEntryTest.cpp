/*
 * Checks the entry that opens the account cabinet in the browser: it tests the signed-in account
 * and the build's experience, asks the website's app-session service for a ticket, runs a loopback
 * page server, hands the browser one address carrying that ticket, and reports failure through a
 * message. `EntryWorld` wires a loopback TLS server in place of the website, a routed HTTP factory
 * that sends both the website address and a fixed loopback address to it, the simulated workspace
 * as the browser, and an account double the test edits between steps. Tests cover the address
 * shape, silent refusals, account switches mid-attempt, how long the failure message lasts, the
 * joint build, destruction mid-attempt and a bad website address.
 */
#include "orvane/settings/DirectBrowserAccountEntry.h"

#include "orvane/account/BackendDateTime.h"
#include "orvane/settings/BrowserAccountEntryAccount.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/sim/SimDesktop.h"
#include "shared/BundleIdentifiers.h"
#include "tests/orvane/account/LoopbackServerWorld.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/RoutedHttpSessionFactory.h"
#include "tests/support/TestCertificateAuthority.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace orvane {
namespace {

using testsupport::TestResponse;

// Anna is the double's default user; Boris replaces her to simulate an account switch during an
// attempt.
const platform::Uuid kEntryAnna = *platform::Uuid::parse("88888888-aaaa-4bbb-8ccc-00000000000a");
const platform::Uuid kEntryBoris = *platform::Uuid::parse("88888888-aaaa-4bbb-8ccc-00000000000b");
// The ticket response returns these, and the browser address must contain them verbatim.
const std::string kEntryAttempt = "attempt_" + std::string(35, 'A');
const std::string kEntryCapability = "cap-" + std::string(39, 'z');
constexpr std::string_view kEntryWebsite = "https://www.orvane.test";

// The signed-in account as the entry reads it; the test changes it between steps.
class EntryAccountDouble final : public BrowserAccountEntryAccount {
public:
    bool hasAuthenticatedSession() const override { return authenticated; }
    bool sessionIsRetired() const override { return retired; }
    std::optional<platform::Uuid> activeSessionUserID() const override { return user; }
    bool hasConfirmedEmailAccount() const override { return confirmedEmail; }
    // Counts calls and returns whatever token is set at call time, so a token changed mid-attempt
    // is what the next resolution sees.
    concurrency::Task<std::optional<std::string>> resolveSession() override {
        ++resolutions;
        co_return token;
    }

    // With these defaults every precondition holds: signed in, not retired, with a user id, a
    // confirmed email and a token.
    bool authenticated = true;
    bool retired = false;
    bool confirmedEmail = true;
    std::optional<platform::Uuid> user = kEntryAnna;
    std::optional<std::string> token = "bearer-anna";
    int resolutions = 0;
};

// A status-only answer with an empty JSON object body, used to make the service refuse.
TestResponse entryStatus(int status) {
    TestResponse response;
    response.status = status;
    response.body = "{}";
    return response;
}

// `headDelay` holds back the response by `delay`, so a test can change the account while a request
// is in flight.
TestResponse entryJson(std::string body, std::chrono::milliseconds delay = {}) {
    TestResponse response;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = std::move(body);
    response.headDelay = delay;
    return response;
}

// The website's app-session service on loopback TLS (reached under the website's own address), the real loopback
// page server, and the simulated desktop's workspace as the browser.
struct EntryWorld : testsupport::LoopbackServerWorld {
    testsupport::TestCertificateAuthority authority;
    // The server's certificate is issued by the test authority, whose PEM the routed factory
    // trusts, so TLS to the loopback server succeeds.
    testsupport::LoopbackHttpServer website{{authority.issueServerCertificate()}};
    // Both the website address and the joint build's loopback address lead to the same test
    // server.
    testsupport::RoutedHttpSessionFactory routed{
        *httpFactory,
        authority.certificatePem(),
        {{std::string(kEntryWebsite), website.url("")}, {"http://127.0.0.1:59433", website.url("")}}};
    platform::sim::SimDesktop desktop{time};
    platform::linux_host::LinuxCrypto crypto;
    platform::sim::SimLog log;
    std::shared_ptr<EntryAccountDouble> account = std::make_shared<EntryAccountDouble>();

    std::shared_ptr<DirectBrowserAccountEntry>
    makeEntry(AppAuthenticationExperience experience = AppAuthenticationExperience::emailRegistration,
              std::optional<std::string> bundleIdentifier = std::string(kProdBundleIdentifier)) {
        return std::make_shared<DirectBrowserAccountEntry>(DirectBrowserAccountEntry::Dependencies{
            time, listeners, routed, crypto, platform::Logger(log, "test", "auth"), std::move(bundleIdentifier),
            experience, std::string(kEntryWebsite)});
    }

    // The service answers a ticket valid for five minutes and completes for Anna, `delay` after each request.
    void answerTickets(std::chrono::milliseconds delay = {}) {
        // The expiry comes from the virtual wall clock in the backend's date format, so it stays
        // five minutes ahead whatever the virtual time is.
        const std::string expiry = formatBackendDateTime(time.wallNow() + std::chrono::seconds(300));
        website.route(
            "POST", "/x/app-session/create",
            entryJson(
                nlohmann::json{{"attempt_id", kEntryAttempt}, {"web_cap", kEntryCapability}, {"expires_at", expiry}}
                    .dump(),
                delay));
        website.route("POST", "/x/app-session/complete",
                      entryJson(nlohmann::json{{"subject", kEntryAnna.lowerString()}}.dump()));
    }

    void startAttempt(DirectBrowserAccountEntry& entry) {
        // Each attempt gets an opener that passes the address to the simulated workspace, which
        // records it in `openedURLs`.
        entry.openCabinet(account, DirectBrowserAccountEntry::openURLInWorkspace(desktop.workspace()));
    }

    bool settle(const DirectBrowserAccountEntry& entry) {
        // Settled means the entry reports itself inactive; the result is whatever `pump` returns
        // for that condition.
        return pump([&] { return !entry.isActive().get(); });
    }

    std::size_t requestsTo(std::string_view call) const {
        std::size_t count = 0;
        for (const testsupport::RecordedRequest& request : website.requests()) {
            // An exact path match, so "create" is not counted for other calls.
            count += request.path == "/x/app-session/" + std::string(call) ? 1 : 0;
        }
        return count;
    }

    const std::vector<std::string>& browser() { return desktop.workspace().openedURLs(); }
};

// The page server's port in an address the browser got; nothing may listen there any more.
bool entryPageServerStopped(const std::string& address) {
    std::smatch port;
    // An address without the port marker returns false, so the caller's check fails instead of
    // passing vacuously.
    if (!std::regex_search(address, port, std::regex("#v2:([0-9]+):"))) {
        return false;
    }
    // A failed connection to the extracted port means the page server has closed.
    testsupport::RawLoopbackClient page(static_cast<std::uint16_t>(std::stoi(port[1].str())));
    return !page.connected();
}

TEST(DirectBrowserAccountEntry, TheBrowserGetsExactlyOneAddressWithTheTicketAndTheServerIsStopped) {
    EntryWorld world;
    world.answerTickets(std::chrono::milliseconds(50));
    const auto entry = world.makeEntry();
    world.startAttempt(*entry);
    EXPECT_TRUE(entry->isActive().get());
    // The second call is ignored, as the single create request and single browser address below
    // confirm.
    world.startAttempt(*entry); // ignored while the attempt runs
    ASSERT_TRUE(world.settle(*entry));

    ASSERT_EQ(world.browser().size(), 1u);
    const std::string& address = world.browser().front();
    // Expected shape: the connect page, then a fragment with the port, 64 lower-case hex
    // characters, "success", the attempt id and the capability.
    EXPECT_TRUE(
        std::regex_match(address, std::regex("https://www\\.orvane\\.test/account/connect/#v2:[0-9]+:[0-9a-f]{64}:"
                                             "success:" +
                                             kEntryAttempt + ":" + kEntryCapability)))
        << address;
    EXPECT_TRUE(entryPageServerStopped(address));
    EXPECT_FALSE(entry->isActive().get());
    EXPECT_FALSE(entry->hasServer());
    EXPECT_EQ(entry->message().get(), std::nullopt);
    EXPECT_EQ(world.requestsTo("create"), 1u);
    EXPECT_EQ(world.requestsTo("complete"), 1u);
    for (const testsupport::RecordedRequest& request : world.website.requests()) {
        // Both the create and complete requests carry the resolved bearer token.
        EXPECT_EQ(request.headers.get("Authorization"), "Bearer bearer-anna");
    }
    const nlohmann::json create = nlohmann::json::parse(world.website.requests().front().body);
    EXPECT_EQ(create.at("intent"), "cabinet");
}

TEST(DirectBrowserAccountEntry, UnmetPreconditionsDoNothingAtAll) {
    struct Row {
        const char* name;
        std::function<void(EntryAccountDouble&)> account;
        AppAuthenticationExperience experience = AppAuthenticationExperience::emailRegistration;
    };
    // The first four rows break one account precondition each; the last three keep the account
    // valid and change the build's experience instead.
    const Row rows[] = {
        {"signed out", [](EntryAccountDouble& account) { account.authenticated = false; }},
        {"retired session", [](EntryAccountDouble& account) { account.retired = true; }},
        {"no account id", [](EntryAccountDouble& account) { account.user.reset(); }},
        {"anonymous or unconfirmed", [](EntryAccountDouble& account) { account.confirmedEmail = false; }},
        {"automatic build", [](EntryAccountDouble&) {}, AppAuthenticationExperience::automaticAnonymous},
        {"configured build", [](EntryAccountDouble&) {}, AppAuthenticationExperience::buildConfigured},
        {"restore-only build", [](EntryAccountDouble&) {}, AppAuthenticationExperience::restoreOnly},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EntryWorld world;
        world.answerTickets();
        // An earlier attempt failed: its message stays as it is.
        const auto entry = world.makeEntry(row.experience);
        // With the browser refusing, the earlier attempt ends with the failure message, giving a
        // non-empty message that the refused start must leave untouched.
        world.desktop.workspace().setOpenURLAccepted(false);
        // Only the email-registration experience can run that earlier attempt; for the others the
        // message keeps its initial value.
        if (row.experience == AppAuthenticationExperience::emailRegistration) {
            world.startAttempt(*entry);
            ASSERT_TRUE(world.settle(*entry));
            ASSERT_EQ(entry->message().get(), std::string(DirectBrowserAccountEntry::kFailureMessage));
        }
        const auto before = entry->message().get();
        const std::size_t requests = world.website.requests().size();
        const std::size_t opened = world.browser().size();
        row.account(*world.account);
        int changes = 0;
        // A refused start must change neither the active flag nor the message, which the two
        // listeners would count.
        const auto active = entry->isActive().onDidChange([&](bool) { ++changes; });
        const auto message = entry->message().onDidChange([&](const auto&) { ++changes; });
        world.startAttempt(*entry);
        world.time.runUntilIdle();
        EXPECT_EQ(changes, 0);
        EXPECT_FALSE(entry->isActive().get());
        EXPECT_EQ(entry->message().get(), before);
        EXPECT_EQ(world.website.requests().size(), requests);
        EXPECT_EQ(world.browser().size(), opened);
    }
}

TEST(DirectBrowserAccountEntry, AnAccountSwitchDuringTheTicketGivesTheFailureMessageAndNoBrowser) {
    for (const bool signOut : {false, true}) {
        SCOPED_TRACE(signOut ? "signed out" : "switched");
        EntryWorld world;
        world.answerTickets(std::chrono::milliseconds(300));
        const auto entry = world.makeEntry();
        world.startAttempt(*entry);
        // Waits for the create request to arrive, then changes the account while the 300 ms delay
        // still holds back the ticket.
        ASSERT_TRUE(world.pump([&] { return world.requestsTo("create") == 1; }));
        if (signOut) {
            world.account->authenticated = false;
        } else {
            world.account->user = kEntryBoris;
            world.account->token = "bearer-boris";
        }
        // Whether the user is signed out or switched, the attempt ends without a complete request,
        // without a browser address and with the server stopped.
        ASSERT_TRUE(world.settle(*entry));
        EXPECT_TRUE(world.browser().empty());
        EXPECT_EQ(world.requestsTo("complete"), 0u);
        EXPECT_EQ(entry->message().get(), std::string(DirectBrowserAccountEntry::kFailureMessage));
        EXPECT_FALSE(entry->hasServer());
    }
}

TEST(DirectBrowserAccountEntry, AFailureMessageStaysThroughLaterFailuresUntilASuccess) {
    EntryWorld world;
    world.answerTickets();
    const auto entry = world.makeEntry();
    // The browser refuses the address: the server is stopped all the same.
    world.desktop.workspace().setOpenURLAccepted(false);
    world.startAttempt(*entry);
    ASSERT_TRUE(world.settle(*entry));
    ASSERT_EQ(world.browser().size(), 1u);
    // The page server stops even when the browser refuses the address.
    EXPECT_TRUE(entryPageServerStopped(world.browser().back()));
    EXPECT_EQ(entry->message().get(), std::string(DirectBrowserAccountEntry::kFailureMessage));

    // A new attempt does not clear it; a refused ticket sets the same text again.
    world.website.route("POST", "/x/app-session/create", entryStatus(403));
    world.website.route("POST", "/x/app-session/status", entryStatus(403));
    std::vector<std::optional<std::string>> shown;
    const auto watch = entry->message().onDidChange([&](const auto& message) { shown.push_back(message); });
    world.desktop.workspace().setOpenURLAccepted(true);
    world.startAttempt(*entry);
    // The old failure text stays while the new attempt runs; starting does not clear it.
    EXPECT_TRUE(entry->isActive().get());
    EXPECT_EQ(entry->message().get(), std::string(DirectBrowserAccountEntry::kFailureMessage));
    ASSERT_TRUE(world.settle(*entry));
    // The refused ticket opens nothing, so the count stays at one.
    EXPECT_EQ(world.browser().size(), 1u);
    EXPECT_EQ(entry->message().get(), std::string(DirectBrowserAccountEntry::kFailureMessage));

    world.answerTickets();
    world.startAttempt(*entry);
    ASSERT_TRUE(world.settle(*entry));
    EXPECT_EQ(world.browser().size(), 2u);
    EXPECT_EQ(entry->message().get(), std::nullopt);
    // The watcher sees two changes: the refused ticket setting the same failure text again, then
    // success clearing it.
    EXPECT_EQ(shown, (std::vector<std::optional<std::string>>{std::string(DirectBrowserAccountEntry::kFailureMessage),
                                                              std::nullopt}));
}

TEST(DirectBrowserAccountEntry, TheJointAccountBuildUsesItsLocalServiceAndPageWhateverItsExperience) {
    EntryWorld world;
    world.answerTickets();
    // Built with the automatic experience, which alone would make the entry unavailable, as the
    // loop below shows for other identifiers.
    const auto joint =
        world.makeEntry(AppAuthenticationExperience::automaticAnonymous, std::string(kJointAccountBundleIdentifier));
    EXPECT_TRUE(joint->isJointAccountTestBuild());
    EXPECT_TRUE(joint->browserAccountEntryAvailable());
    // The joint build targets the fixed loopback address, which the routed factory sends to the
    // test server.
    EXPECT_EQ(joint->accountConnectURL(), "http://127.0.0.1:59433/account/connect/");
    world.startAttempt(*joint);
    ASSERT_TRUE(world.settle(*joint));
    ASSERT_EQ(world.browser().size(), 1u);
    EXPECT_TRUE(world.browser().front().starts_with("http://127.0.0.1:59433/account/connect/#v2:"))
        << world.browser().front();
    EXPECT_EQ(world.requestsTo("create"), 1u);

    // Any other identifier, or none, is not the joint build.
    for (const std::optional<std::string>& identifier :
         {std::optional<std::string>(std::string(kJointAccountBundleIdentifier) + "x"),
          std::optional<std::string>(std::string(kBtBundleIdentifier)), std::optional<std::string>()}) {
        const auto entry = world.makeEntry(AppAuthenticationExperience::emailRegistration, identifier);
        EXPECT_FALSE(entry->isJointAccountTestBuild());
        EXPECT_EQ(entry->accountConnectURL(), "https://www.orvane.test/account/connect/");
        EXPECT_FALSE(world.makeEntry(AppAuthenticationExperience::automaticAnonymous, identifier)
                         ->browserAccountEntryAvailable());
    }
}

TEST(DirectBrowserAccountEntry, AnEntryGoneMidAttemptEndsItWithoutOpeningTheBrowser) {
    EntryWorld world;
    world.answerTickets(std::chrono::milliseconds(200));
    auto entry = world.makeEntry();
    world.startAttempt(*entry);
    ASSERT_TRUE(world.pump([&] { return world.requestsTo("create") == 1; }));
    // The weak pointer shows that dropping the test's only shared pointer destroys the entry even
    // with its attempt in flight.
    const std::weak_ptr<DirectBrowserAccountEntry> gone = entry;
    entry.reset();
    EXPECT_TRUE(gone.expired());
    // Past the ticket's answer: the cancelled attempt neither completes it nor reaches the browser.
    EXPECT_FALSE(world.pump([&] { return !world.browser().empty(); }, std::chrono::milliseconds(400)));
    EXPECT_EQ(world.requestsTo("complete"), 0u);
}

TEST(DirectBrowserAccountEntry, AnUnusableWebsiteAddressFailsTheAttemptBeforeAnyRequest) {
    EntryWorld world;
    world.answerTickets();
    const auto entry = std::make_shared<DirectBrowserAccountEntry>(DirectBrowserAccountEntry::Dependencies{
        world.time, world.listeners, world.routed, world.crypto, platform::Logger(world.log, "test", "auth"),
        std::string(kProdBundleIdentifier), AppAuthenticationExperience::emailRegistration, "not a website"});
    world.startAttempt(*entry);
    // The entry still becomes active first; the failure is reported later, without any request
    // having been sent.
    EXPECT_TRUE(entry->isActive().get());
    ASSERT_TRUE(world.settle(*entry));
    EXPECT_TRUE(world.website.requests().empty());
    EXPECT_TRUE(world.browser().empty());
    EXPECT_EQ(entry->message().get(), std::string(DirectBrowserAccountEntry::kFailureMessage));
}

} // namespace
} // namespace orvane
