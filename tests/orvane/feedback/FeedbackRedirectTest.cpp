// What a redirection does to the feedback deliveries and the user-data deletion, over the Beast HTTP client and
// loopback TLS, with the session's redirect rule as the application installs it: against a Python standard-library
// server (a peer we did not write) and against our own loopback server. 307 and 308 repeat the request with its method
// and body; 301, 302 and 303 end it as a failure, even when the address they point at would answer success.
#include "orvane/feedback/FeedbackClient.h"

#include "concurrency/RealClocks.h"
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/feedback/UserDataClient.h"
#include "orvane/foundation/AcceptanceRedirectDelegate.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/PythonRedirectingBackend.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Sent as the bearer token; the test requires the repeated request to carry "Bearer " followed by
// this value.
constexpr const char* kRedirectToken = "token-redirect";

// One request as the server saw it.
struct RedirectSeen {
    std::string method;
    std::string path;
    std::string body;
    std::optional<std::string> authorization;
    // The defaulted equality lets a repeated request be checked against the first in a single
    // comparison.
    friend bool operator==(const RedirectSeen&, const RedirectSeen&) = default;
};

// gtest uses this to print failures; it shows the body's size rather than its bytes.
void PrintTo(const RedirectSeen& seen, std::ostream* out) {
    *out << seen.method << " " << seen.path << " (" << seen.body.size() << " bytes)";
}

// A server that answers every feedback and deletion address with one redirection to "/landed" on its own origin,
// and "/landed" with 201 {"ok": true}.
class RedirectPeer {
public:
    virtual ~RedirectPeer() = default;
    // Turns a path into an absolute address on the peer's own origin.
    virtual std::string url(const std::string& path) const = 0;
    // The test slices this list by its earlier length, so new requests must come after the ones
    // already recorded.
    virtual std::vector<RedirectSeen> seen() const = 0;
};

class PythonRedirectPeer final : public RedirectPeer {
public:
    explicit PythonRedirectPeer(std::unique_ptr<testsupport::PythonRedirectingBackend> server)
        : server_(std::move(server)) {}
    std::string url(const std::string& path) const override { return server_->url(path); }
    // Copies each recorded request into the common shape, so both peers are checked by the same
    // assertions.
    std::vector<RedirectSeen> seen() const override {
        std::vector<RedirectSeen> seen;
        for (const auto& request : server_->requests()) {
            seen.push_back({request.method, request.path, request.body, request.authorization});
        }
        return seen;
    }

private:
    std::unique_ptr<testsupport::PythonRedirectingBackend> server_;
};

class LoopbackRedirectPeer final : public RedirectPeer {
public:
    // Sets up three methods by three addresses, which gives nine redirect routes, plus "/landed"
    // for each method.
    LoopbackRedirectPeer(const testsupport::TestCertificateAuthority& authority, int status)
        : server_(testsupport::LoopbackHttpServerOptions{.tls = authority.issueServerCertificate()}) {
        testsupport::TestResponse moved;
        moved.status = status;
        // The relative Location resolves against the request's own origin, so any follow stays on
        // this server.
        moved.headers = {{"Location", "/landed"}};
        moved.body = "moved";
        testsupport::TestResponse landed;
        landed.status = 201;
        landed.headers = {{"Content-Type", "application/json"}};
        landed.body = R"({"ok":true})";
        // GET is routed too, so a client that turned the request into a GET would land on 201; the
        // failure the test expects for 301 to 303 therefore cannot come from a missing route.
        for (const char* method : {"GET", "POST", "DELETE"}) {
            for (const char* path : {"/v1/feedback", "/v1/feedback/with-audio", "/v1/me/data"}) {
                server_.route(method, path, moved);
            }
            server_.route(method, "/landed", landed);
        }
    }
    std::string url(const std::string& path) const override { return server_.url(path); }
    std::vector<RedirectSeen> seen() const override {
        std::vector<RedirectSeen> seen;
        for (const auto& request : server_.requests()) {
            seen.push_back({request.method, request.path, request.body, request.headers.get("Authorization")});
        }
        return seen;
    }

private:
    testsupport::LoopbackHttpServer server_;
};

class FeedbackRedirectTest : public ::testing::Test {
public: // the table of calls reaches the fixture from outside
    // Runs in the constructor body, after every member below, including the file boundary and the
    // clients, has already been built.
    FeedbackRedirectTest() { process.setHomeDirectory(temporary.path() / "home"); }

    // Trusts the test authority's certificate so both TLS servers validate, and installs the same
    // redirect handler the application uses.
    std::shared_ptr<platform::HttpSession> makeSession() {
        platform::HttpSessionConfiguration configuration;
        configuration.trustedCertificatesPem = authority.certificatePem();
        configuration.redirectHandler = AcceptanceRedirectDelegate(process).handler();
        return factory.makeSession(std::move(configuration));
    }

    // Runs the call to its end and says how it ended: "delivered", or the error's kind and status.
    std::string outcome(concurrency::Task<void> call) {
        // The task runs on the virtual main executor, while the session's sockets run on real
        // clocks and threads.
        auto handle = concurrency::spawn(time.main(), std::move(call));
        const auto limit = std::chrono::steady_clock::now() + 60s;
        // Each pass drains the virtual work, then sleeps 1 ms so the network threads can deliver;
        // after 60 s of wall time the result is "unfinished" rather than a hang.
        while (!handle.isDone() && std::chrono::steady_clock::now() < limit) {
            time.runUntilIdle();
            if (!handle.isDone()) {
                std::this_thread::sleep_for(1ms);
            }
        }
        if (!handle.isDone()) {
            return "unfinished";
        }
        if (!handle.failed()) {
            return "delivered";
        }
        try {
            std::rethrow_exception(handle.error());
        } catch (const FeedbackSendError& error) {
            // A server error reports its status, for example "server 302"; the status is
            // dereferenced only for that kind.
            return error.kind() == FeedbackSendError::Kind::server ? "server " + std::to_string(*error.status())
                                                                   : "transport";
        } catch (const UserDataDeleteError& error) {
            return error.kind() == UserDataDeleteError::Kind::server ? "server " + std::to_string(*error.status())
                                                                     : "transport";
        } catch (const std::exception& error) {
            return std::string("other: ") + error.what();
        }
    }

    // Fixed ids and non-ASCII text, so the redirected body is a real UTF-8 payload the test can
    // compare byte for byte.
    FeedbackSubmission submission() const {
        return FeedbackSubmission({.feedbackID = "f5e0c9a4-1111-4222-8333-444455556666",
                                   .requestID = "99999999-8888-4777-8666-555544443333",
                                   .friendCode = "ABC-234",
                                   .text = "Не тот текст",
                                   .transcriptSnapshot = "Привет"});
    }

    // Members are built in declaration order: `session` comes after `authority`, `process` and
    // `factory`, which `makeSession` reads.
    concurrency::VirtualTime time;
    // Real clocks for the network session, since its timeouts must run against real sockets, not
    // virtual time.
    concurrency::RealClocks networkClocks;
    testsupport::TestCertificateAuthority authority;
    testsupport::TemporaryDirectory temporary;
    platform::sim::SimFileSystem fileSystem{temporary.path()};
    platform::sim::SimProcess process;
    platform::sim::SimCrypto crypto;
    platform::sim::SimLog log;
    PrivateFileBoundary files{fileSystem, process, crypto};
    platform::linux_host::BeastHttpSessionFactory factory{networkClocks};
    std::shared_ptr<platform::HttpSession> session = makeSession();
    FeedbackClient client{{.sharedSession = session,
                           .fileQueue = time.makeSerialQueue("feedback-files"),
                           .files = files,
                           .audioRoot = files.accountDataDirectory(),
                           .crypto = crypto,
                           .isAcceptanceBuild = false,
                           .logger = platform::Logger(log, "com.varnel.dictation.dev", "feedback")}};
    // The deletion client shares the session, so it is subject to the same redirect handler.
    UserDataClient users{session, false};
};

TEST_F(FeedbackRedirectTest, ARedirectionThatWouldChangeTheMethodEndsTheRequestAndOnlyTheSameRequestFollows) {
    struct Call {
        const char* name;
        const char* method;
        const char* path;
        // Each call gets the base feedback address and derives its own path from it.
        std::function<concurrency::Task<void>(FeedbackRedirectTest&, const std::string& feedbackURL)> start;
    };
    const Call calls[] = {
        {"the queue's lenient delivery", "POST", "/v1/feedback",
         [](auto& t, const std::string& url) {
             return t.client.send(t.submission(), std::nullopt, url, kRedirectToken);
         }},
        {"the attachments' strict delivery", "POST", "/v1/feedback",
         [](auto& t, const std::string& url) {
             return t.client.sendJSON(t.submission(), url, kRedirectToken, t.session);
         }},
        {"the attachments' delivery with audio", "POST", "/v1/feedback/with-audio",
         [](auto& t, const std::string& url) {
             // 64 bytes of value 7 stand in as audio; the expected path shows that `withAudioURL`
             // gives "/v1/feedback/with-audio".
             return t.client.sendWithAudio(t.submission(), std::vector<std::uint8_t>(64, 7),
                                           FeedbackClient::withAudioURL(url), kRedirectToken, t.session, true);
         }},
        {"the user-data deletion", "DELETE", "/v1/me/data",
         [](auto& t, const std::string& url) { return t.users.deleteUserData(url, kRedirectToken); }},
    };
    // For each status, a new Python server and loopback server are started; 5 statuses, 2 peers
    // and 4 calls give 40 cases.
    for (const int status : {301, 302, 303, 307, 308}) {
        auto python = testsupport::PythonRedirectingBackend::start(authority, status);
        ASSERT_TRUE(python) << python.error();
        std::vector<std::pair<const char*, std::unique_ptr<RedirectPeer>>> peers;
        peers.emplace_back("Python server", std::make_unique<PythonRedirectPeer>(std::move(*python)));
        peers.emplace_back("our loopback server", std::make_unique<LoopbackRedirectPeer>(authority, status));
        for (const auto& [peerName, peer] : peers) {
            for (const auto& call : calls) {
                SCOPED_TRACE(testing::Message() << status << ", " << peerName << ", " << call.name);
                // The peer is reused for all four calls, so only the requests past this count
                // belong to the current call.
                const auto before = peer->seen().size();
                const std::string result = outcome(call.start(*this, peer->url("/v1/feedback")));
                const auto all = peer->seen();
                const std::vector<RedirectSeen> seen(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
                // At least the first request must have reached the server before the slice can be
                // indexed.
                ASSERT_FALSE(seen.empty());
                EXPECT_EQ(seen[0].method, call.method);
                EXPECT_EQ(seen[0].path, call.path);
                if (status == 307 || status == 308) {
                    // The same request again, with its body and bearer, at the address it was sent on to.
                    EXPECT_EQ(result, "delivered");
                    ASSERT_EQ(seen.size(), 2u);
                    // Method, body and authorization must all match the first request; only the
                    // path changes, to "/landed".
                    EXPECT_EQ(seen[1], (RedirectSeen{call.method, "/landed", seen[0].body, seen[0].authorization}));
                    EXPECT_EQ(seen[1].authorization, std::string("Bearer ") + kRedirectToken);
                } else {
                    // Never a GET in its place, and never a success.
                    EXPECT_EQ(result, "server " + std::to_string(status));
                    // Exactly one request means the client never went on to "/landed", with any
                    // method.
                    EXPECT_EQ(seen.size(), 1u);
                }
            }
        }
    }
}

} // namespace
} // namespace orvane
