#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace orvane::platform::linux_host {

// How long the race waits for an attempt before it starts the next address beside it.
inline constexpr auto kConnectionAttemptDelay = std::chrono::milliseconds(250);

// The order of a race: the families take turns, starting with the first address's (RFC 8305, 4): a name whose IPv6
// addresses all lead nowhere costs one attempt's delay, not each of them in turn.
std::vector<boost::asio::ip::tcp::endpoint> interleaveAddressFamilies(std::vector<boost::asio::ip::tcp::endpoint> all);

// Connects `socket` to the first of `endpoints` that answers, racing them as RFC 8305 describes: the next attempt
// starts when the one before has failed or has not connected within `attemptDelay`, the first to connect wins, and
// the others are closed. A black-holed address (the common broken IPv6 network) then costs a quarter of a second
// instead of holding the connection until the request's time runs out. The error is the last attempt's when none
// connected. `stop` is set to a function that abandons the race (every attempt closed), for the owner of a connection
// that gives up on it; it is cleared when the race ends. Endpoints in the order to try (see
// interleaveAddressFamilies).
struct AddressRaceOutcome {
    boost::system::error_code error;
    boost::asio::ip::tcp::endpoint endpoint;
};
boost::asio::awaitable<AddressRaceOutcome>
raceToConnect(boost::asio::ip::tcp::socket& socket, std::vector<boost::asio::ip::tcp::endpoint> endpoints,
              std::function<void()>& stop, std::chrono::steady_clock::duration attemptDelay = kConnectionAttemptDelay);

} // namespace orvane::platform::linux_host
