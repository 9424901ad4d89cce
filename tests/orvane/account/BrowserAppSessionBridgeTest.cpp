/*
 * Exercises BrowserAppSessionBridge against a loopback TLS server that plays the website's
 * /x/app-session/ service. BridgeWorld owns that server, an HTTP session trusting the test
 * authority and a scripted credentials closure. bridge() builds a fresh bridge wired to them,
 * answer() installs a reply per call, run() pumps a task and folds its outcome into a value, a
 * bridge failure code or an exception message, and requestsTo() filters what the server received.
 * The tests cover the verifier and its challenge, a create then complete round trip, recovery
 * through the status call when a reply is lost, refusal of replies that confirm nothing, account
 * changes, sending each call only once, ticket expiry and the service address per build.
 */
#include "orvane/account/BrowserAppSessionBridge.h"

#include "orvane/account/BackendDateTime.h"
#include "orvane/account/BrowserAppSessionBridgeError.h"
#include "orvane/foundation/Base64.h"
#include "shared/BundleIdentifiers.h"
#include "tests/orvane/account/AuthBackendWorld.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvane {
namespace {

using testsupport::LoopbackHttpServer;
using testsupport::RecordedRequest;
using testsupport::TestResponse;
using BridgeCode = BrowserAppSessionBridgeFailure;

// Anna's id is parsed from upper-case text and Boris's from lower-case text; the tests only ever
// render ids through lowerString() or upperString().
const platform::Uuid kBridgeAnna = *platform::Uuid::parse("66666666-AAAA-4BBB-8CCC-00000000000A");
const platform::Uuid kBridgeBoris = *platform::Uuid::parse("66666666-aaaa-4bbb-8ccc-00000000000b");
// Both values are 43 characters long: "attempt_" plus 35 'A', and "cap-" plus 39 'z'.
const std::string kBridgeAttempt = "attempt_" + std::string(35, 'A');
const std::string kBridgeCapability = "cap-" + std::string(39, 'z');

// The website's app-session service on loopback TLS and a bridge pointed at it as the production service.
struct BridgeWorld {
    testsupport::AuthBackendWorld world;
    LoopbackHttpServer website{{world.authority.issueServerCertificate()}};
    // Set in the constructor. The destructor body runs before the members are destroyed, so the
    // session is cancelled while the server it talks to still exists.
    std::shared_ptr<platform::HttpSession> session;
    // What the credentials closure answers, call after call (the last answer repeats).
    std::vector<std::optional<BrowserAppSessionBridge::Credentials>> credentials{
        BrowserAppSessionBridge::Credentials{"bearer-anna", kBridgeAnna}};
    // Counts every closure call and indexes credentials. Tests reset it to zero when they install
    // a new script.
    int credentialCalls = 0;

    BridgeWorld() {
        platform::HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = world.authority.certificatePem();
        // Trusting only the test authority's PEM lets the loopback server's certificate verify.
        session = world.factory->makeSession(configuration);
    }
    ~BridgeWorld() { session->invalidateAndCancel(); }

    std::unique_ptr<BrowserAppSessionBridge> bridge() {
        return std::make_unique<BrowserAppSessionBridge>(
            BrowserAppSessionBridge::Endpoint::production(website.url("")), session, nullptr, world.crypto, world.time,
            [this]() -> concurrency::Task<std::optional<BrowserAppSessionBridge::Credentials>> {
                // The index is clamped to the last entry. With {anna, boris}, call 0 answers anna
                // and calls 1, 2, 3 and later all answer boris.
                const std::size_t at = std::min<std::size_t>(credentialCalls++, credentials.size() - 1);
                co_return credentials[at];
            });
    }

    // The expiry is the virtual wall clock plus lifetime. Without fraction, the text is cut to its
    // first 19 characters and "Z" is put back, so the reply carries whole seconds only.
    std::string ticketReply(std::chrono::seconds lifetime = std::chrono::seconds(300), bool fraction = false) {
        std::string expiry = formatBackendDateTime(world.time.wallNow() + lifetime);
        if (!fraction) {
            expiry = expiry.substr(0, 19) + "Z";
        }
        return nlohmann::json{{"attempt_id", kBridgeAttempt}, {"web_cap", kBridgeCapability}, {"expires_at", expiry}}
            .dump();
    }

    void answer(std::string call, TestResponse response) {
        website.route("POST", "/x/app-session/" + call, std::move(response));
    }

    // For void tasks the first alternative is std::monostate. The bridge error handler comes
    // first, so bridge failures surface as their code and any other exception surfaces as its
    // message text.
    template <class T>
    std::variant<std::conditional_t<std::is_void_v<T>, std::monostate, T>, BridgeCode, std::string>
    run(concurrency::Task<T> task) {
        auto handle = concurrency::spawn(world.time.main(), std::move(task));
        // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(world.pumpTask(handle));
        try {
            if constexpr (std::is_void_v<T>) {
                handle.get();
                return std::monostate{};
            } else {
                return handle.get();
            }
        } catch (const BrowserAppSessionBridgeError& error) {
            return error.code();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    }

    std::vector<RecordedRequest> requestsTo(std::string_view call) const {
        std::vector<RecordedRequest> found;
        for (const RecordedRequest& request : website.requests()) {
            // Exact path comparison, so a request to any other path (such as /elsewhere) never
            // counts as one of the calls.
            if (request.path == "/x/app-session/" + std::string(call)) {
                found.push_back(request);
            }
        }
        return found;
    }
};

TestResponse bridgeJson(int status, std::string body) {
    TestResponse response;
    response.status = status;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = std::move(body);
    return response;
}

// 32 bytes in unpadded base64url take 43 characters, which is the length both strings must have.
TEST(BrowserAppSessionBridge, TheVerifierIsThirtyTwoRandomBytesAndTheChallengeTheirDigest) {
    BridgeWorld bridgeWorld;
    const auto bridge = bridgeWorld.bridge();
    for (const std::string& text : {bridge->verifier(), bridge->challenge()}) {
        EXPECT_EQ(text.size(), 43u);
        EXPECT_TRUE(BrowserAppSessionTicket::isWellFormedToken(text)) << text;
    }
    std::string standard = bridge->verifier();
    std::ranges::replace(standard, '-', '+');
    // Maps the URL-safe alphabet back to the standard one. One '=' is appended because 32 bytes
    // encode to 43 characters plus one pad.
    std::ranges::replace(standard, '_', '/');
    const std::optional<std::string> raw = base64Decode(standard + "=");
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->size(), 32u);
    const platform::Sha256Digest digest = bridgeWorld.world.crypto.sha256(*raw);
    // The 32-byte SHA-256 digest encodes to 44 standard characters ending in '='. substr(0, 43)
    // drops that pad after the alphabet is mapped to URL-safe.
    std::string challenge = base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), 32));
    std::ranges::replace(challenge, '+', '-');
    std::ranges::replace(challenge, '/', '_');
    EXPECT_EQ(challenge.substr(0, 43), bridge->challenge());
    // A second bridge draws fresh random bytes, so its verifier differs.
    EXPECT_NE(bridgeWorld.bridge()->verifier(), bridge->verifier());
}

TEST(BrowserAppSessionBridge, CreatesAndCompletesOneAttemptForTheSignedInAccount) {
    BridgeWorld bridgeWorld;
    // Create answers 201 with a fractional expiry; a later test answers 200 with whole seconds,
    // and both are accepted.
    bridgeWorld.answer("create", bridgeJson(201, bridgeWorld.ticketReply(std::chrono::seconds(300), true)));
    bridgeWorld.answer("complete", bridgeJson(200, nlohmann::json{{"subject", kBridgeAnna.lowerString()}}.dump()));
    const auto bridge = bridgeWorld.bridge();
    const auto created = bridgeWorld.run(bridge->create(kBridgeAnna));
    ASSERT_TRUE(std::holds_alternative<BrowserAppSessionTicket>(created));
    const BrowserAppSessionTicket& ticket = std::get<BrowserAppSessionTicket>(created);
    EXPECT_EQ(ticket.attemptID, kBridgeAttempt);
    EXPECT_EQ(ticket.webCapability, kBridgeCapability);
    EXPECT_EQ(bridge->ticket(), ticket);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(bridgeWorld.run(bridge->complete(kBridgeAnna))));

    const auto creates = bridgeWorld.requestsTo("create");
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].headers.get("Authorization"), "Bearer bearer-anna");
    EXPECT_EQ(creates[0].headers.get("Content-Type"), "application/json");
    // The create body carries only the challenge and intent; the verifier is first sent in the
    // complete call below.
    EXPECT_EQ(nlohmann::json::parse(creates[0].body),
              (nlohmann::json{{"challenge", bridge->challenge()}, {"intent", "cabinet"}}));
    const auto completes = bridgeWorld.requestsTo("complete");
    ASSERT_EQ(completes.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(completes[0].body),
              (nlohmann::json{{"attempt_id", kBridgeAttempt}, {"verifier", bridge->verifier()}}));
    // Both replies arrived, so the status call is never needed.
    EXPECT_TRUE(bridgeWorld.requestsTo("status").empty());
    EXPECT_EQ(bridgeWorld.credentialCalls, 4); // before and after each call
}

// A 502 reply leaves create's outcome unknown. The bridge then asks status with its verifier, and
// a reply holding the ticket fields plus status "created" lets create return that ticket.
TEST(BrowserAppSessionBridge, ALostCreateReplyIsConfirmedByTheAttemptStatus) {
    BridgeWorld bridgeWorld;
    bridgeWorld.answer("create", bridgeJson(502, "bad gateway"));
    nlohmann::json status = nlohmann::json::parse(bridgeWorld.ticketReply());
    status["status"] = "created";
    bridgeWorld.answer("status", bridgeJson(200, status.dump()));
    const auto bridge = bridgeWorld.bridge();
    const auto created = bridgeWorld.run(bridge->create(kBridgeAnna));
    ASSERT_TRUE(std::holds_alternative<BrowserAppSessionTicket>(created));
    EXPECT_EQ(std::get<BrowserAppSessionTicket>(created).attemptID, kBridgeAttempt);
    const auto statuses = bridgeWorld.requestsTo("status");
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(statuses[0].body), (nlohmann::json{{"verifier", bridge->verifier()}}));
}

TEST(BrowserAppSessionBridge, ALostCompleteReplyIsConfirmedByAConsumedState) {
    BridgeWorld bridgeWorld;
    bridgeWorld.answer("create", bridgeJson(200, bridgeWorld.ticketReply()));
    TestResponse dropped;
    // The connection closes before any response head, so complete cannot tell whether the website
    // consumed the attempt.
    dropped.fault = TestResponse::Fault::closeBeforeHead;
    bridgeWorld.answer("complete", dropped);
    // Status reports state "consumed" for Anna's lower-case subject, which counts as a successful
    // complete.
    bridgeWorld.answer(
        "status",
        bridgeJson(200, nlohmann::json{{"state", "consumed"}, {"subject", kBridgeAnna.lowerString()}}.dump()));
    const auto bridge = bridgeWorld.bridge();
    ASSERT_TRUE(std::holds_alternative<BrowserAppSessionTicket>(bridgeWorld.run(bridge->create(kBridgeAnna))));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(bridgeWorld.run(bridge->complete(kBridgeAnna))));
}

TEST(BrowserAppSessionBridge, RepliesThatDoNotConfirmTheAttemptAreRefused) {
    struct Refusal {
        const char* name;
        TestResponse create;
        std::optional<TestResponse> status;
        BridgeCode expected;
    };
    BridgeWorld bridgeWorld;
    // The redirect points at /elsewhere on the same server, so the check in the loop would see a
    // request there if the redirect were followed.
    TestResponse redirect = bridgeJson(302, "{}");
    redirect.headers.push_back({"Location", bridgeWorld.website.url("/elsewhere")});
    // In every case the create reply is not a usable ticket, and the status reply, if any,
    // confirms no attempt. A 311-second lifetime is one second over the 310 that the ticket test
    // accepts.
    const Refusal cases[] = {
        {"redirect, status redirect", redirect, redirect, BridgeCode::unavailable},
        {"oversized, status oversized", bridgeJson(200, R"({"x":")" + std::string(17'000, 'a') + "\"}"),
         bridgeJson(200, R"({"x":")" + std::string(17'000, 'a') + "\"}"), BridgeCode::unavailable},
        {"array, status pending", bridgeJson(200, "[]"), bridgeJson(200, R"({"status":"pending"})"),
         BridgeCode::unavailable},
        {"error, status without state", bridgeJson(500, "{}"), bridgeJson(200, R"({"state":7})"),
         BridgeCode::unavailable},
        {"ticket expiring too late", bridgeJson(200, bridgeWorld.ticketReply(std::chrono::seconds(311))), std::nullopt,
         BridgeCode::unavailable},
    };
    for (const Refusal& refusal : cases) {
        SCOPED_TRACE(refusal.name);
        // A fresh world per case keeps routes and recorded requests from leaking between cases.
        BridgeWorld each;
        each.answer("create", refusal.create);
        if (refusal.status) {
            each.answer("status", *refusal.status);
        }
        const auto bridge = each.bridge();
        const auto outcome = each.run(bridge->create(kBridgeAnna));
        ASSERT_TRUE(std::holds_alternative<BridgeCode>(outcome));
        EXPECT_EQ(std::get<BridgeCode>(outcome), refusal.expected);
        for (const RecordedRequest& request : each.website.requests()) {
            EXPECT_NE(request.path, "/elsewhere"); // a redirect is never followed
        }
    }
}

TEST(BrowserAppSessionBridge, AnAttemptThatIsNotTheExpectedAccountEndsWithChangedAccount) {
    BridgeWorld bridgeWorld;
    bridgeWorld.answer("create", bridgeJson(200, bridgeWorld.ticketReply()));

    // No account, or another one, before anything is sent.
    for (const auto& credentials :
         {std::optional<BrowserAppSessionBridge::Credentials>{},
          std::optional(BrowserAppSessionBridge::Credentials{"bearer-boris", kBridgeBoris})}) {
        // A single-entry script repeats for every call, so the credentials closure answers
        // nothing, or Boris, both before and after sending.
        bridgeWorld.credentials = {credentials};
        const auto bridge = bridgeWorld.bridge();
        EXPECT_EQ(std::get<BridgeCode>(bridgeWorld.run(bridge->create(kBridgeAnna))), BridgeCode::changedAccount);
    }
    // Neither mismatch reached the website, because the account is checked before the create
    // request goes out.
    EXPECT_TRUE(bridgeWorld.website.requests().empty());

    // The account changed while the call was out.
    bridgeWorld.credentials = {BrowserAppSessionBridge::Credentials{"bearer-anna", kBridgeAnna},
                               BrowserAppSessionBridge::Credentials{"bearer-boris", kBridgeBoris}};
    bridgeWorld.credentialCalls = 0;
    const auto changed = bridgeWorld.bridge();
    EXPECT_EQ(std::get<BridgeCode>(bridgeWorld.run(changed->create(kBridgeAnna))), BridgeCode::changedAccount);
    EXPECT_FALSE(changed->ticket());
}

TEST(BrowserAppSessionBridge, NeitherCallIsEverSentTwice) {
    BridgeWorld bridgeWorld;
    bridgeWorld.answer("create", bridgeJson(200, bridgeWorld.ticketReply()));
    bridgeWorld.answer("complete", bridgeJson(200, nlohmann::json{{"subject", kBridgeAnna.upperString()}}.dump()));
    const auto bridge = bridgeWorld.bridge();
    // Complete with no ticket yet is refused without sending anything, since the count of complete
    // requests at the end is still one.
    EXPECT_EQ(std::get<BridgeCode>(bridgeWorld.run(bridge->complete(kBridgeAnna))), BridgeCode::changedAccount);
    ASSERT_TRUE(std::holds_alternative<BrowserAppSessionTicket>(bridgeWorld.run(bridge->create(kBridgeAnna))));
    // A second create on the same bridge is refused and not sent.
    EXPECT_EQ(std::get<BridgeCode>(bridgeWorld.run(bridge->create(kBridgeAnna))), BridgeCode::changedAccount);
    // An upper-case subject is not the account's canonical form.
    EXPECT_EQ(std::get<BridgeCode>(bridgeWorld.run(bridge->complete(kBridgeAnna))), BridgeCode::changedAccount);
    // After one complete was sent, a further complete is refused without a second request.
    EXPECT_EQ(std::get<BridgeCode>(bridgeWorld.run(bridge->complete(kBridgeAnna))), BridgeCode::changedAccount);
    EXPECT_EQ(bridgeWorld.requestsTo("create").size(), 1u);
    EXPECT_EQ(bridgeWorld.requestsTo("complete").size(), 1u);
}

TEST(BrowserAppSessionBridge, AnExpiredTicketIsNotCompleted) {
    BridgeWorld bridgeWorld;
    bridgeWorld.answer("create", bridgeJson(200, bridgeWorld.ticketReply(std::chrono::seconds(10))));
    const auto bridge = bridgeWorld.bridge();
    ASSERT_TRUE(std::holds_alternative<BrowserAppSessionTicket>(bridgeWorld.run(bridge->create(kBridgeAnna))));
    // Advancing exactly the 10-second lifetime makes the expiry equal to now, which already counts
    // as expired, so complete is refused before any request.
    bridgeWorld.world.time.advance(std::chrono::seconds(10));
    EXPECT_EQ(std::get<BridgeCode>(bridgeWorld.run(bridge->complete(kBridgeAnna))), BridgeCode::changedAccount);
    EXPECT_TRUE(bridgeWorld.requestsTo("complete").empty());
}

// When the crypto's random source fails, constructing the bridge throws unavailable rather than
// building one without a verifier.
TEST(BrowserAppSessionBridge, NoRandomSourceNoBridge) {
    BridgeWorld bridgeWorld;
    bridgeWorld.world.crypto.setRandomFails(true);
    try {
        (void)bridgeWorld.bridge();
        ADD_FAILURE() << "built without random bytes";
    } catch (const BrowserAppSessionBridgeError& error) {
        EXPECT_EQ(error.code(), BridgeCode::unavailable);
    }
}

TEST(BrowserAppSessionBridge, TheServiceAddressFollowsTheBuild) {
    // production appends "x/app-session/" to the site address. forBuild with the joint-account
    // bundle identifier ignores the site and uses a plain-HTTP loopback address. With the
    // production bundle identifier it yields the same address as production, even though the site
    // is given without a trailing slash.
    EXPECT_EQ(BrowserAppSessionBridge::Endpoint::production("https://www.maker.example/").serviceAddress,
              "https://www.maker.example/x/app-session/");
    EXPECT_EQ(BrowserAppSessionBridge::Endpoint::forBuild(kJointAccountBundleIdentifier, "https://www.maker.example")
                  .serviceAddress,
              "http://127.0.0.1:59433/x/app-session/");
    EXPECT_EQ(
        BrowserAppSessionBridge::Endpoint::forBuild(kProdBundleIdentifier, "https://www.maker.example").serviceAddress,
        "https://www.maker.example/x/app-session/");
}

} // namespace
} // namespace orvane
