/*
 * Tests that opening the account page in the browser hands over a URL whose fragment carries the
 * loopback port, a 64-hex state, the outcome "success" and the session ticket's two tokens. They
 * also check that the loopback server is already stopped when the task returns, whether or not the
 * browser took the URL. A second test starts the server directly, posts a hosted-page form to it
 * and checks that it answers with a redirect whose outcome is "unknown". HandoffWorld adds a
 * simulated desktop, Linux crypto and a simulated log to the loopback server world, so both tests
 * share one setup.
 */
#include "orvane/account/BrowserAccountPageHandoff.h"

#include "platform/linux/LinuxCrypto.h"
#include "platform/sim/SimDesktop.h"
#include "tests/orvane/account/LoopbackServerWorld.h"

#include <gtest/gtest.h>

#include <regex>

namespace orvane {
namespace {

struct HandoffWorld : testsupport::LoopbackServerWorld {
    // Built on the world's virtual time; its workspace records each URL it is asked to open, and
    // the tests read them back with openedURLs().
    platform::sim::SimDesktop desktop{time};
    platform::linux_host::LinuxCrypto crypto;
    platform::sim::SimLog log;

    // The hosted entry URL and website host must agree with the regex and the Origin header used
    // below. Tickets of 43 'T' and 43 'w' let the pattern T{43}:w{43} prove that both tokens reach
    // the fragment unchanged.
    static BrowserEmailOTPServer::Options accountPage() {
        BrowserEmailOTPServer::Options options;
        options.hostedEntryURL = "https://orvane.test/account/connect/";
        options.websiteHost = "orvane.test";
        options.browserSession =
            BrowserAppSessionTicket{std::string(43, 'T'), std::string(43, 'w'), std::chrono::system_clock::now()};
        return options;
    }
};

TEST(BrowserAccountPageHandoff, TheBrowserGetsTheAccountPageWithTheTicketAndTheServerIsStoppedAtOnce) {
    // Runs once with the workspace accepting the URL and once refusing it. The task's result must
    // mirror that choice, yet exactly one URL is opened in both runs.
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "browser opened" : "browser refused");
        HandoffWorld world;
        world.desktop.workspace().setOpenURLAccepted(accepted);
        auto opened = concurrency::spawn(
            world.time.main(), openAccountPageInBrowser(world.time, world.listeners, world.crypto,
                                                        platform::Logger(world.log, "test", "auth"),
                                                        world.desktop.workspace(), HandoffWorld::accountPage()));
        // The task must finish under the pumped virtual time before opened.get() reads its result.
        ASSERT_TRUE(world.pumpTask(opened));
        EXPECT_EQ(opened.get(), accepted);
        ASSERT_EQ(world.desktop.workspace().openedURLs().size(), 1u);
        const std::string& address = world.desktop.workspace().openedURLs().front();
        std::smatch parts;
        // Group 1 captures the port. For example, a fragment "#v2:50123:<64
        // hex>:success:T...:w..." gives parts[1] == "50123".
        ASSERT_TRUE(std::regex_match(address, parts,
                                     std::regex("https://orvane\\.test/account/connect/#v2:([0-9]+):[0-9a-f]{64}:"
                                                "success:T{43}:w{43}")))
            << address;
        // The connection attempt comes after the task finished, so a failed connect shows the
        // server was gone by the time openAccountPageInBrowser returned.
        testsupport::RawLoopbackClient page(static_cast<std::uint16_t>(std::stoi(parts[1].str())));
        EXPECT_FALSE(page.connected()); // nothing listens there any more
    }
}

TEST(BrowserAccountPageHandoff, ItsServerTakesNoStepWhileItRuns) {
    HandoffWorld world;
    const auto server =
        BrowserEmailOTPServer::make(world.time, world.listeners, world.crypto, platform::Logger(world.log, "t", "auth"),
                                    HandoffWorld::accountPage(), BrowserEmailOTPServerCallbacks::decliningAll());
    // start("success") yields the address the browser would open; the 64-hex state is taken from
    // it for the form.
    auto started = concurrency::spawn(world.time.main(), server->start("success"));
    ASSERT_TRUE(world.pumpTask(started));
    std::smatch secret;
    const std::string address = started.get();
    ASSERT_TRUE(std::regex_search(address, secret, std::regex("[0-9a-f]{64}")));
    const std::string host = "127.0.0.1:" + std::to_string(server->port());
    // Same shape as the hosted page's form post: the state plus the e-mail, with '@'
    // percent-encoded as %40. Content-Length is computed from this string.
    const std::string form = "state=" + secret.str() + "&value=user%40example.com";
    const std::optional<std::string> reply = world.sendRaw(
        server->port(), "POST /email HTTP/1.1\r\nHost: " + host +
                            "\r\nOrigin: https://orvane.test\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                            "Content-Length: " +
                            std::to_string(form.size()) + "\r\n\r\n" + form);
    ASSERT_TRUE(reply);
    // The reply redirects to the hosted entry URL with the same port and state, but with "unknown"
    // where the handoff URL had "success".
    EXPECT_NE(reply->find("Location: https://orvane.test/account/connect/#v2:" + std::to_string(server->port()) + ":" +
                          secret.str() + ":unknown:"),
              std::string::npos)
        << *reply;
}

} // namespace
} // namespace orvane
