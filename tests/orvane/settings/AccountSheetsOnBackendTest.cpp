// The e-mail code sheet and the browser account entry over the real account session service, its hosted-backend
// client talking TLS to the fake auth backend on loopback.

#include "orvane/account/BackendDateTime.h"
#include "orvane/settings/AccountEmailCodeRole.h"
#include "orvane/settings/AccountEmailOTPSheet.h"
#include "orvane/settings/BrowserAccountEntryAccount.h"
#include "orvane/settings/DirectBrowserAccountEntry.h"
#include "platform/linux/network/LinuxLoopbackListener.h"
#include "platform/sim/SimDesktop.h"
#include "tests/orvane/account/AuthBackendWorld.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/RoutedHttpSessionFactory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvane {
namespace {

// A plain sign-in from no session against the fake backend, then the browser entry opening the
// account page for the new named account.
TEST(AccountSheetsOnBackend, ACodeFromTheBackendSignsInThenTheAccountPageOpensForThatAccount) {
    testsupport::AuthBackendWorld world;
    const std::shared_ptr<SupabaseAuthService> service =
        world.makeOnBackend(AppAuthenticationExperience::emailRegistration, false);

    int finishes = 0;
    std::vector<std::optional<platform::Uuid>> verified;
    AccountEmailOTPSheet::Callbacks callbacks;
    callbacks.onFinish = [&] { ++finishes; };
    callbacks.onVerified = [&](std::optional<platform::Uuid> previous) { verified.push_back(previous); };
    const auto sheet =
        std::make_shared<AccountEmailOTPSheet>(std::make_shared<SupabaseAccountEmailCodeRole>(service),
                                               world.time.main(), false, false, callbacks, world.time.scope());
    sheet->appear();
    EXPECT_EQ(sheet->title(), AccountEmailOTPSheet::kSignInTitle);
    sheet->setEmail(" New.User@Example.COM ");
    ASSERT_TRUE(sheet->isSendCodeEnabled());
    sheet->sendCode();
    // `pump` runs the world until the condition holds. Code stage and not busy means the send has
    // completed.
    ASSERT_TRUE(world.pump([&] { return sheet->stage() == AccountEmailOTPSheet::Stage::code && !sheet->isBusy(); }));
    EXPECT_EQ(sheet->subtitle(), "Введите код из письма на new.user@example.com.");
    EXPECT_FALSE(sheet->showsSwitchWarning());

    // The "email" kind is the sign-in code the backend mailed for this address.
    const std::optional<std::string> code = world.backend.lastCodeMailedTo("new.user@example.com", "email");
    ASSERT_TRUE(code);
    // A hyphen goes after the third character, for example "123456" becomes "123-456", and confirm
    // stays enabled, so the sheet accepts the split form.
    sheet->setCode(code->substr(0, 3) + "-" + code->substr(3));
    ASSERT_TRUE(sheet->isConfirmEnabled());
    sheet->submit();
    ASSERT_TRUE(world.pump([&] { return finishes > 0; }));
    EXPECT_EQ(finishes, 1);
    // One report with no previous id, since no session existed before the code.
    EXPECT_EQ(verified, (std::vector<std::optional<platform::Uuid>>{std::nullopt}));
    EXPECT_EQ(sheet->stage(), AccountEmailOTPSheet::Stage::verified);
    const std::optional<testsupport::FakeAuthUser> user = world.backend.userWithEmail("new.user@example.com");
    ASSERT_TRUE(user);
    // The session now belongs to the user the backend created for the address.
    EXPECT_EQ(service->activeSessionUserID().get(), user->id);
    EXPECT_EQ(service->state().get(), SupabaseAuthState::signedIn("new.user@example.com"));

    // The account is now a named one with a confirmed address: the entry opens its page.
    testsupport::LoopbackHttpServer website{{world.authority.issueServerCertificate()}};
    // The website serves TLS with a certificate from the same authority, and the routed factory
    // sends the site's host to the loopback server.
    testsupport::RoutedHttpSessionFactory routed(*world.factory, world.authority.certificatePem(),
                                                 {{"https://www.orvane.test", website.url("")}});
    // The ticket expires 300 seconds after the world's wall clock, written in the backend's date
    // format.
    const std::string expiry = formatBackendDateTime(world.time.wallNow() + std::chrono::seconds(300));
    testsupport::TestResponse ticket;
    // Fixed-length filler values stand in for the attempt id and the web capability.
    ticket.body =
        nlohmann::json{{"attempt_id", std::string(43, 'a')}, {"web_cap", std::string(43, 'c')}, {"expires_at", expiry}}
            .dump();
    website.route("POST", "/x/app-session/create", ticket);
    testsupport::TestResponse completed;
    // The completion names the signed-in user's id in lowercase as its subject.
    completed.body = nlohmann::json{{"subject", user->id.lowerString()}}.dump();
    website.route("POST", "/x/app-session/complete", completed);
    platform::linux_host::LinuxLoopbackListenerFactory listeners;
    platform::sim::SimDesktop desktop(world.time);
    platform::sim::SimWorkspace& browser = desktop.workspace();
    const auto entry = std::make_shared<DirectBrowserAccountEntry>(DirectBrowserAccountEntry::Dependencies{
        world.time, listeners, routed, world.crypto, platform::Logger(world.log, "test", "auth"),
        std::string(kProdBundleIdentifier), AppAuthenticationExperience::emailRegistration, "https://www.orvane.test"});
    entry->openCabinet(std::make_shared<SupabaseBrowserAccountEntryAccount>(service),
                       DirectBrowserAccountEntry::openURLInWorkspace(browser));
    // The entry goes inactive once the flow has ended; then exactly one URL has been opened and no
    // failure message is set.
    ASSERT_TRUE(world.pump([&] { return !entry->isActive().get(); }));
    ASSERT_EQ(browser.openedURLs().size(), 1u);
    EXPECT_TRUE(browser.openedURLs().front().starts_with("https://www.orvane.test/account/connect/#v2:"));
    EXPECT_EQ(entry->message().get(), std::nullopt);
    ASSERT_EQ(website.requests().size(), 2u);
    ASSERT_TRUE(service->activeSessionSnapshot());
    // The site's first request carries the current session's access token as a bearer token.
    EXPECT_EQ(website.requests().front().headers.get("Authorization"),
              "Bearer " + service->activeSessionSnapshot()->accessToken);
}

// Counts PUT requests on the user endpoint, which this test treats as attempts to change an
// address.
std::size_t sheetsOnBackendAddressChanges(const testsupport::FakeAuthBackend& backend) {
    std::size_t changes = 0;
    for (const testsupport::RecordedRequest& request : backend.requests("/auth/v1/user")) {
        changes += request.method == "PUT" ? 1 : 0;
    }
    return changes;
}

// Leaving the live account for another one mails a sign-in code to the other account's address, never an address
// change of the live account; the code replaces the session and the sheet names the account that was left.
TEST(AccountSheetsOnBackend, SwitchingSignsInToTheOtherAccountAndLeavesTheLiveOneUntouched) {
    struct Row {
        const char* name;
        bool fromNamedAccount; // else from an anonymous account, with the sheet's plain sign-in
        std::size_t addressChanges;
    };
    // The anonymous account first tries to take the address, is refused, and falls back to the other account.
    const Row rows[] = {{"switch from a named account", true, 0}, {"sign-in from an anonymous account", false, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testsupport::AuthBackendWorld world;
        const std::shared_ptr<SupabaseAuthService> service =
            world.makeOnBackend(AppAuthenticationExperience::emailRegistration, false);
        const testsupport::FakeAuthUser boris = world.backend.addUser(false, "boris@example.com");
        // In the anonymous row the live user is added with `true` and no address.
        const testsupport::FakeAuthUser live =
            row.fromNamedAccount ? world.backend.addUser(false, "anna@example.com") : world.backend.addUser(true);
        // Seeding and adopting a stored session starts the service signed in as the live user.
        ASSERT_TRUE(service->adoptSession(world.seedStoredSession(live), false));
        ASSERT_EQ(service->hasVerifiedEmailIdentity(), row.fromNamedAccount);

        int finishes = 0;
        std::vector<std::optional<platform::Uuid>> verified;
        AccountEmailOTPSheet::Callbacks callbacks;
        callbacks.onFinish = [&] { ++finishes; };
        callbacks.onVerified = [&](std::optional<platform::Uuid> previous) { verified.push_back(previous); };
        const auto sheet = std::make_shared<AccountEmailOTPSheet>(
            std::make_shared<SupabaseAccountEmailCodeRole>(service), world.time.main(), row.fromNamedAccount, false,
            callbacks, world.time.scope());
        sheet->appear();
        sheet->setEmail("Boris@Example.com");
        sheet->sendCode();
        // Both conditions are awaited so the pump cannot stop before the send has moved the OTP
        // state off idle.
        ASSERT_TRUE(world.pump([&] {
            return !sheet->isBusy() && service->accountEmailOTPState()->phase != AccountEmailOTPState::Phase::idle;
        }));
        // On failure, the sheet's error message is printed with the assertion.
        ASSERT_EQ(sheet->stage(), AccountEmailOTPSheet::Stage::code) << sheet->errorMessage().value_or("");
        EXPECT_EQ(sheetsOnBackendAddressChanges(world.backend), row.addressChanges);
        // Exactly one OTP request, and no address-change code for boris, so the live account was
        // never asked to take his address.
        EXPECT_EQ(world.backend.requestCount("/auth/v1/otp"), 1u);
        EXPECT_FALSE(world.backend.lastCodeMailedTo("boris@example.com", "email_change"));
        // The switch warning shows in both rows.
        EXPECT_TRUE(sheet->showsSwitchWarning());

        const std::optional<std::string> code = world.backend.lastCodeMailedTo("boris@example.com", "email");
        ASSERT_TRUE(code);
        sheet->setCode(*code);
        sheet->submit();
        ASSERT_TRUE(world.pump([&] { return finishes > 0; }));
        // The sheet reports the account that was left.
        EXPECT_EQ(verified, (std::vector<std::optional<platform::Uuid>>{live.id}));
        EXPECT_EQ(service->activeSessionUserID().get(), boris.id);
        EXPECT_EQ(service->state().get(), SupabaseAuthState::signedIn("boris@example.com"));
        // The stored session now belongs to boris, the live user keeps its address, and no third
        // user was created.
        ASSERT_TRUE(world.stored());
        EXPECT_EQ(world.stored()->user.id, boris.id);
        EXPECT_EQ(world.backend.user(live.id)->email, live.email);
        EXPECT_EQ(world.backend.userCount(), 2u);
    }
}

} // namespace
} // namespace orvane
