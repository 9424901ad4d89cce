#include "platform/linux/network/AddressRace.h"

#include "tests/support/SilentLoopbackListeners.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <optional>

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using orvane::platform::linux_host::AddressRaceOutcome;
using orvane::platform::linux_host::interleaveAddressFamilies;
using orvane::platform::linux_host::raceToConnect;
using orvane::testsupport::SilentLoopbackListener;

struct AddressRaceRun {
    std::optional<AddressRaceOutcome> outcome;
    bool everyAttemptEnded = false;
};

// Runs one race on a private io_context. The context runs out of work only once every attempt has ended, the losers'
// included; the limit is a safety net for a race that hangs, not a measure.
AddressRaceRun runAddressRace(asio::io_context& io, tcp::socket& socket, std::vector<tcp::endpoint> endpoints,
                              std::function<void(std::function<void()>&)> meanwhile = {}) {
    AddressRaceRun run;
    std::function<void()> stop;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> { run.outcome = co_await raceToConnect(socket, std::move(endpoints), stop); },
        asio::detached);
    if (meanwhile)
        asio::post(io, [&] { meanwhile(stop); });
    io.run_for(std::chrono::seconds(30));
    run.everyAttemptEnded = io.stopped();
    EXPECT_FALSE(stop) << "the race clears its stop once it is over";
    return run;
}

// The black-holed address comes first, as a broken IPv6 route does before a working IPv4 one: the live address is
// tried after one attempt delay and wins, and the hanging attempt is closed rather than left to the system's minutes.
TEST(AddressRace, AnAddressThatNeverAnswersGivesWayToTheNextAndIsClosed) {
    SilentLoopbackListener hole(SilentLoopbackListener::Kind::blackHole);
    asio::io_context io;
    tcp::acceptor live(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket socket(io);
    auto run = runAddressRace(io, socket,
                              {tcp::endpoint(asio::ip::make_address("127.0.0.1"), hole.port()), live.local_endpoint()});
    ASSERT_TRUE(run.outcome);
    EXPECT_FALSE(run.outcome->error) << run.outcome->error.message();
    EXPECT_EQ(run.outcome->endpoint, live.local_endpoint());
    ASSERT_TRUE(socket.is_open());
    EXPECT_EQ(socket.remote_endpoint(), live.local_endpoint());
    EXPECT_TRUE(run.everyAttemptEnded);
}

TEST(AddressRace, WhenEveryAddressRefusesTheLastRefusalIsTheAnswer) {
    asio::io_context io;
    std::vector<tcp::endpoint> closed;
    for (int i = 0; i < 2; ++i) {
        tcp::acceptor gone(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        closed.push_back(gone.local_endpoint());
    }
    tcp::socket socket(io);
    auto run = runAddressRace(io, socket, closed);
    ASSERT_TRUE(run.outcome);
    EXPECT_EQ(run.outcome->error, asio::error::connection_refused) << run.outcome->error.message();
    EXPECT_FALSE(socket.is_open());
}

TEST(AddressRace, AnAbandonedRaceClosesItsAttemptsAndEndsAsAborted) {
    SilentLoopbackListener hole(SilentLoopbackListener::Kind::blackHole);
    asio::io_context io;
    tcp::socket socket(io);
    auto run = runAddressRace(io, socket, {tcp::endpoint(asio::ip::make_address("127.0.0.1"), hole.port())},
                              [](std::function<void()>& stop) {
                                  ASSERT_TRUE(stop);
                                  stop();
                              });
    ASSERT_TRUE(run.outcome);
    EXPECT_EQ(run.outcome->error, asio::error::operation_aborted);
    EXPECT_TRUE(run.everyAttemptEnded);
}

TEST(AddressRace, TheFamiliesTakeTurnsStartingWithTheFirstAddresss) {
    auto at = [](const char* address) { return tcp::endpoint(asio::ip::make_address(address), 443); };
    const std::vector<tcp::endpoint> resolved{at("2001:db8::1"), at("2001:db8::2"), at("2001:db8::3"), at("192.0.2.1"),
                                              at("192.0.2.2")};
    const std::vector<tcp::endpoint> expected{at("2001:db8::1"), at("192.0.2.1"), at("2001:db8::2"), at("192.0.2.2"),
                                              at("2001:db8::3")};
    EXPECT_EQ(interleaveAddressFamilies(resolved), expected);
    EXPECT_EQ(interleaveAddressFamilies({at("192.0.2.1"), at("2001:db8::1"), at("192.0.2.2")}),
              (std::vector<tcp::endpoint>{at("192.0.2.1"), at("2001:db8::1"), at("192.0.2.2")}));
    EXPECT_TRUE(interleaveAddressFamilies({}).empty());
}

} // namespace
