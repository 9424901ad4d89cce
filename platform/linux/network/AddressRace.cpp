#include "platform/linux/network/AddressRace.h"

#include <boost/asio.hpp>

#include <optional>

namespace orvane::platform::linux_host {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

constexpr auto kRaceAwait = asio::as_tuple(asio::use_awaitable);

// What the attempts and the race share; everything runs on the one thread of the socket's executor.
struct Race {
    explicit Race(const asio::any_io_executor& executor) : wake(executor) {}

    void abandon() {
        abandoned = true;
        for (auto& attempt : attempts) {
            error_code ignored;
            attempt->close(ignored);
        }
        wake.cancel();
    }

    asio::steady_timer wake; // woken when an attempt ends
    std::vector<std::unique_ptr<tcp::socket>> attempts;
    int running = 0;
    std::optional<std::size_t> winner;
    bool abandoned = false;
    error_code lastError;
};

asio::awaitable<void> attempt(std::shared_ptr<Race> race, std::size_t index, tcp::endpoint endpoint) {
    auto [error] = co_await race->attempts[index]->async_connect(endpoint, kRaceAwait);
    --race->running;
    if (!error && !race->winner && !race->abandoned)
        race->winner = index;
    else if (error)
        race->lastError = error;
    race->wake.cancel();
}

} // namespace

std::vector<tcp::endpoint> interleaveAddressFamilies(std::vector<tcp::endpoint> all) {
    if (all.empty())
        return all;
    const bool firstIsV6 = all.front().address().is_v6();
    std::vector<tcp::endpoint> preferred;
    std::vector<tcp::endpoint> other;
    for (auto& endpoint : all)
        (endpoint.address().is_v6() == firstIsV6 ? preferred : other).push_back(std::move(endpoint));
    std::vector<tcp::endpoint> ordered;
    ordered.reserve(preferred.size() + other.size());
    for (std::size_t i = 0; i < std::max(preferred.size(), other.size()); ++i) {
        if (i < preferred.size())
            ordered.push_back(preferred[i]);
        if (i < other.size())
            ordered.push_back(other[i]);
    }
    return ordered;
}

asio::awaitable<AddressRaceOutcome> raceToConnect(tcp::socket& socket, std::vector<tcp::endpoint> endpoints,
                                                  std::function<void()>& stop,
                                                  std::chrono::steady_clock::duration attemptDelay) {
    auto race = std::make_shared<Race>(socket.get_executor());
    stop = [race] { race->abandon(); };
    std::size_t next = 0;
    for (;;) {
        if (race->abandoned)
            break;
        // The next address starts at once when no attempt is running (the first one, or all before it failed).
        if (!race->winner && next < endpoints.size()) {
            race->attempts.push_back(std::make_unique<tcp::socket>(socket.get_executor()));
            ++race->running;
            asio::co_spawn(socket.get_executor(), attempt(race, next, endpoints[next]), asio::detached);
            ++next;
        }
        if (race->winner || (race->running == 0 && next >= endpoints.size()))
            break;
        // Woken by the end of an attempt, or by the delay when an address is still waiting its turn; either way the
        // loop then starts the next address beside the attempts still running, as RFC 8305 asks on a failure and on
        // the delay alike.
        if (next < endpoints.size())
            race->wake.expires_after(attemptDelay);
        else
            race->wake.expires_at(asio::steady_timer::time_point::max());
        co_await race->wake.async_wait(kRaceAwait);
    }
    stop = nullptr;
    AddressRaceOutcome outcome;
    if (race->abandoned) {
        outcome.error = asio::error::operation_aborted;
    } else if (race->winner) {
        auto& won = *race->attempts[*race->winner];
        outcome.endpoint = endpoints[*race->winner];
        socket = std::move(won);
    } else {
        outcome.error = race->lastError ? race->lastError : asio::error::host_not_found;
    }
    // The losers still running are closed; their attempts end with an error nobody waits for.
    for (std::size_t i = 0; i < race->attempts.size(); ++i) {
        if (race->winner && i == *race->winner)
            continue;
        error_code ignored;
        race->attempts[i]->close(ignored);
    }
    co_return outcome;
}

} // namespace orvane::platform::linux_host
