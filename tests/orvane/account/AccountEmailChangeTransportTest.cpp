/*
 * Tests the transport that confirms an account email change by posting an address, a one-time code
 * and a key to a verify endpoint, against a loopback TLS server whose replies each test scripts.
 * EmailChangeWorld builds the fake auth backend, the server with a certificate from the world's
 * authority, and an HTTP session that trusts only that authority. Its verify helper runs the
 * transport's task on the world's main loop and folds every outcome into one variant: a result, a
 * failure code, or the text of any other exception. The tests cover the request's shape, how
 * status codes and bodies map to completed, another-confirmation-needed, rejected or uncertain,
 * the checks made before sending, the reply size limit, and which base URLs the constructor
 * accepts.
 */
#include "orvane/account/AccountEmailChangeTransport.h"

#include "orvane/account/AccountEmailRules.h"
#include "tests/orvane/account/AuthBackendWorld.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvane {
namespace {

using testsupport::LoopbackHttpServer;
using testsupport::TestResponse;
using ChangeCode = AccountEmailChangeTransport::FailureCode;

// Sent as the apikey header; the first test checks that it is the only credential on the request.
constexpr std::string_view kChangeKey = "change-anon-key";
// The space is there on purpose: the transport must send the code with it removed.
constexpr std::string_view kChangeCode = "123 456";

// A website on loopback TLS that answers the verify endpoint as the test says, and a transport pointed at it.
struct EmailChangeWorld {
    testsupport::AuthBackendWorld world;
    // The server's certificate is issued by the world's authority, so it is reached only through a
    // session that trusts that authority's PEM, as the constructor sets up.
    LoopbackHttpServer server{{world.authority.issueServerCertificate()}};
    std::shared_ptr<platform::HttpSession> session;
    // Anna's id is what verify passes as the expected account, so a session counts as completed
    // only for her.
    testsupport::FakeAuthUser anna = world.backend.addUser(false, "anna@example.com");

    // The session must exist before transport() is called, because the default sender is built
    // over it.
    EmailChangeWorld() {
        platform::HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = world.authority.certificatePem();
        session = world.factory->makeSession(configuration);
    }

    AccountEmailChangeTransport transport() {
        // The base is the server's root URL, and the transport appends the verify path to it
        // itself.
        return AccountEmailChangeTransport(server.url(""), std::string(kChangeKey),
                                           AccountEmailChangeTransport::defaultSender(session));
    }

    // The loop tests reuse one world and call this before each verify, relying on each call
    // setting the reply that the next request gets.
    void answer(TestResponse response) { server.route("POST", "/auth/v1/verify", std::move(response)); }

    // Verifies Anna's change to "anna@example.com" and says how it ended.
    std::variant<AccountEmailChangeTransport::Result, ChangeCode, std::string>
    verify(std::string email = "New@Example.com ", std::string target = "anna@example.com") {
        // A fresh transport is made for each call, so no state carries over from one verify to the
        // next.
        const AccountEmailChangeTransport made = transport();
        auto handle = concurrency::spawn(
            world.time.main(), made.verify(std::move(email), std::string(kChangeCode), anna.id, std::move(target)));
        // pumpTask drives the main loop until the task finishes; false would mean the task never
        // completed.
        EXPECT_TRUE(world.pumpTask(handle));
        try {
            return handle.get();
        } catch (const AccountEmailChangeTransport::Failure& failure) {
            return failure.code();
        } catch (const std::exception& other) {
            return std::string(other.what());
        }
    }

    // The body runs before the members are destroyed, so the session is cancelled while the server
    // and world still exist.
    ~EmailChangeWorld() { session->invalidateAndCancel(); }
};

// The code is given as the string "200" with the exact partial-confirmation message. The body
// expected below shows the address trimmed and lower-cased, the code with its space removed, the
// type email_change, and no Authorization header.
TEST(AccountEmailChangeTransport, PostsTheNormalisedAddressAndCleanedCodeWithTheKeyOnly) {
    EmailChangeWorld change;
    change.answer({200,
                   {},
                   std::string(R"({"code":"200","msg":")") +
                       std::string(AccountEmailChangeTransport::kPartialConfirmationMessage) + "\"}"});
    const auto outcome = change.verify();
    ASSERT_TRUE(std::holds_alternative<AccountEmailChangeTransport::Result>(outcome));
    EXPECT_EQ(std::get<AccountEmailChangeTransport::Result>(outcome),
              AccountEmailChangeTransport::Result::anotherConfirmationRequired());
    const auto requests = change.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/auth/v1/verify");
    EXPECT_EQ(requests[0].headers.get("apikey"), kChangeKey);
    EXPECT_EQ(requests[0].headers.get("Content-Type"), "application/json");
    EXPECT_FALSE(requests[0].headers.get("Authorization"));
    EXPECT_EQ(nlohmann::json::parse(requests[0].body),
              (nlohmann::json{{"email", "new@example.com"}, {"token", "123456"}, {"type", "email_change"}}));
}

// Only the refusals 401, 403, 404 and 422 count as rejected. Throttling, server errors, other 2xx
// statuses and a redirect all leave the outcome uncertain.
TEST(AccountEmailChangeTransport, RefusalsAreRejectedAndEverythingElseIsUncertain) {
    EmailChangeWorld change;
    const std::pair<int, ChangeCode> cases[] = {
        {401, ChangeCode::rejected},         {403, ChangeCode::rejected},         {404, ChangeCode::rejected},
        {422, ChangeCode::rejected},         {429, ChangeCode::outcomeUncertain}, {500, ChangeCode::outcomeUncertain},
        {503, ChangeCode::outcomeUncertain}, {201, ChangeCode::outcomeUncertain}, {204, ChangeCode::outcomeUncertain},
        {302, ChangeCode::outcomeUncertain},
    };
    for (const auto& [status, expected] : cases) {
        SCOPED_TRACE(status);
        TestResponse response;
        response.status = status;
        // The redirect points back at the same endpoint. If it were followed, the request count
        // checked at the end would exceed the number of cases.
        if (status == 302) {
            response.headers = {{"Location", change.server.url("/auth/v1/verify")}};
        } else if (status != 204) {
            // A valid session for Anna, so that only the status decides the outcome.
            response.body = change.world.backend.issueSessionJson(change.anna); // a body that would otherwise pass
        }
        change.answer(response);
        const auto outcome = change.verify();
        ASSERT_TRUE(std::holds_alternative<ChangeCode>(outcome));
        EXPECT_EQ(std::get<ChangeCode>(outcome), expected);
    }
    EXPECT_EQ(change.server.requests().size(), std::size(cases)); // the redirect was not followed
}

// A session completes the change only when its user id is Anna's and its email matches the target
// with case ignored. The upper-case copy passes, while another user with the same address, an
// anonymous flag, a missing email and a different address are each uncertain.
TEST(AccountEmailChangeTransport, ASessionCountsOnlyForTheExpectedAccountAndAddress) {
    EmailChangeWorld change;
    testsupport::FakeAuthUser upperCase = change.anna;
    upperCase.email = "Anna@EXAMPLE.com";
    testsupport::FakeAuthUser other = change.world.backend.addUser(false, "anna@example.com");
    testsupport::FakeAuthUser anonymous = change.anna;
    anonymous.anonymous = true;
    testsupport::FakeAuthUser withoutEmail = change.anna;
    withoutEmail.email.reset();
    testsupport::FakeAuthUser otherAddress = change.anna;
    otherAddress.email = "old@example.com";

    change.answer({200, {}, change.world.backend.issueSessionJson(upperCase)});
    const auto completed = change.verify();
    ASSERT_TRUE(std::holds_alternative<AccountEmailChangeTransport::Result>(completed));
    const auto& result = std::get<AccountEmailChangeTransport::Result>(completed);
    EXPECT_EQ(result.kind, AccountEmailChangeTransport::Result::Kind::completed);
    ASSERT_TRUE(result.session);
    EXPECT_EQ(result.session->user.id, change.anna.id);

    for (const testsupport::FakeAuthUser& user : {other, anonymous, withoutEmail, otherAddress}) {
        change.answer({200, {}, change.world.backend.issueSessionJson(user)});
        // The cast builds the whole variant, so EXPECT_EQ compares both the alternative and its
        // value.
        EXPECT_EQ(change.verify(), (decltype(change.verify()))(ChangeCode::outcomeUncertain));
    }
}

// Together with the first test, this shows that only a string code of "200" plus the exact message
// asks for another confirmation. A numeric code, one extra full stop, or a body that is not JSON
// is uncertain.
TEST(AccountEmailChangeTransport, OnlyTheExactPartialConfirmationWaitsForTheOtherAddress) {
    EmailChangeWorld change;
    const std::string partial = std::string(AccountEmailChangeTransport::kPartialConfirmationMessage);
    for (const std::string& body : {R"({"code":200,"msg":")" + partial + "\"}",
                                    R"({"code":"200","msg":")" + partial + ".\"}", std::string("not json")}) {
        SCOPED_TRACE(body);
        change.answer({200, {}, body});
        EXPECT_EQ(change.verify(), (decltype(change.verify()))(ChangeCode::outcomeUncertain));
    }
}

TEST(AccountEmailChangeTransport, ReadsAReplyOfExactlyTheLimitAndNothingLonger) {
    EmailChangeWorld change;
    std::string body = change.world.backend.issueSessionJson(change.anna);
    // The spaces pad the body to exactly kMaximumReplyBytes. Trailing whitespace is still valid
    // JSON, so the session parses and completes.
    body.resize(AccountEmailChangeTransport::kMaximumReplyBytes, ' ');
    change.answer({200, {}, body});
    const auto atLimit = change.verify();
    ASSERT_TRUE(std::holds_alternative<AccountEmailChangeTransport::Result>(atLimit));
    EXPECT_EQ(std::get<AccountEmailChangeTransport::Result>(atLimit).kind,
              AccountEmailChangeTransport::Result::Kind::completed);
    // One byte past the limit turns the same session into an uncertain outcome, not a parse of a
    // truncated body.
    body.push_back(' ');
    change.answer({200, {}, body});
    EXPECT_EQ(change.verify(), (decltype(change.verify()))(ChangeCode::outcomeUncertain));
}

TEST(AccountEmailChangeTransport, ALostConnectionLeavesTheOutcomeUncertain) {
    EmailChangeWorld change;
    TestResponse dropped;
    // The connection closes before any status line arrives, so the transport cannot know whether
    // the change happened.
    dropped.fault = TestResponse::Fault::closeBeforeHead;
    change.answer(dropped);
    EXPECT_EQ(change.verify(), (decltype(change.verify()))(ChangeCode::outcomeUncertain));
}

// The cases are a malformed new address, a doubled at-sign in the target, and a five-digit code.
// Each is thrown as a validation error from inside the task, and the server sees no request at
// all.
TEST(AccountEmailChangeTransport, InvalidInputIsRefusedBeforeAnythingIsSent) {
    EmailChangeWorld change;
    const AccountEmailChangeTransport made = change.transport();
    struct Input {
        std::string email, code, target;
        AccountEmailValidationErrorCode expected;
    };
    const Input inputs[] = {
        {"not-an-address", "123456", "anna@example.com", AccountEmailValidationErrorCode::invalidEmail},
        {"new@example.com", "123456", "anna@@example.com", AccountEmailValidationErrorCode::invalidEmail},
        {"new@example.com", "12345", "anna@example.com", AccountEmailValidationErrorCode::invalidCode},
    };
    for (const Input& input : inputs) {
        auto handle = concurrency::spawn(change.world.time.main(),
                                         made.verify(input.email, input.code, change.anna.id, input.target));
        ASSERT_TRUE(change.world.pumpTask(handle));
        try {
            (void)handle.get();
            ADD_FAILURE() << "accepted " << input.email;
        } catch (const AccountEmailValidationError& error) {
            EXPECT_EQ(error.code(), input.expected);
        }
    }
    EXPECT_TRUE(change.server.requests().empty());
}

TEST(AccountEmailChangeTransport, TheBaseMustBeAnHttpsOriginAndTheKeyPresent) {
    // This sender is never called, because these checks happen in the constructor.
    auto sender = [](platform::HttpRequest) -> concurrency::Task<platform::HttpDataResponse> {
        co_return platform::HttpDataResponse{};
    };
    // A bare origin, one with a trailing slash and one with a port are accepted, and the endpoint
    // is joined without a double slash.
    for (const char* base : {"https://project.example", "https://project.example/", "https://project.example:8443"}) {
        SCOPED_TRACE(base);
        const AccountEmailChangeTransport made(base, "key", sender);
        EXPECT_TRUE(made.endpoint().ends_with("/auth/v1/verify"));
        EXPECT_TRUE(made.endpoint().starts_with(base));
        EXPECT_EQ(made.endpoint().find("//auth"), std::string::npos);
    }
    // A path, plain http, a query, a fragment, user info, an upper-case scheme, a missing scheme
    // and an empty string are all refused as invalidConfiguration.
    for (const char* base : {"https://project.example/rest", "http://project.example", "https://project.example?x=1",
                             "https://project.example#top", "https://user@project.example", "HTTPS://project.example",
                             "project.example", ""}) {
        SCOPED_TRACE(base);
        try {
            (void)AccountEmailChangeTransport(base, "key", sender);
            ADD_FAILURE() << "accepted";
        } catch (const AccountEmailChangeTransport::Failure& failure) {
            EXPECT_EQ(failure.code(), ChangeCode::invalidConfiguration);
        }
    }
    // An empty key is refused as well.
    EXPECT_THROW((void)AccountEmailChangeTransport("https://project.example", "", sender),
                 AccountEmailChangeTransport::Failure);
}

// In the configuration, the first two fields name the same hosted project, and the third is a
// website URL whose path is dropped. With the flag set and the default project, live sends through
// the website's origin. With the flag clear, or with hostedBackendURL set to another project, it
// goes straight to the hosted backend.
TEST(AccountEmailChangeTransport, EmailRegistrationReachesTheDefaultProjectThroughTheWebsite) {
    EmailChangeWorld change;
    const AccountEmailChangeConfiguration defaultProject{"https://abc.hosted.example", "https://abc.hosted.example",
                                                         "https://www.maker.example/account", "key"};
    EXPECT_EQ(AccountEmailChangeTransport::live(true, defaultProject, change.session).endpoint(),
              "https://www.maker.example/auth/v1/verify");
    EXPECT_EQ(AccountEmailChangeTransport::live(false, defaultProject, change.session).endpoint(),
              "https://abc.hosted.example/auth/v1/verify");
    AccountEmailChangeConfiguration otherProject = defaultProject;
    otherProject.hostedBackendURL = "https://other.hosted.example";
    EXPECT_EQ(AccountEmailChangeTransport::live(true, otherProject, change.session).endpoint(),
              "https://other.hosted.example/auth/v1/verify");
}

} // namespace
} // namespace orvane
