#pragma once

#include "concurrency/Clocks.h"
#include "platform/linux/network/HttpProxySettings.h"
#include "platform/network/HttpMetrics.h"
#include "platform/network/HttpRequest.h"
#include "platform/network/HttpResponse.h"
#include "platform/network/HttpUrl.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform {
class HttpTaskChannel;
} // namespace orvane::platform

namespace orvane::platform::linux_host {

struct HttpConnection;

// One task of a session: the request as asked, the hop in flight, and what has been measured so far. Network thread
// only.
struct HttpTransfer {
    explicit HttpTransfer(boost::asio::io_context& io) : wake(io), deadlineTimer(io), stallTimer(io), resolver(io) {}
    ~HttpTransfer() { closeFile(); }
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // The hop `hop` is over: the transfer ended or moved on to another hop while it waited.
    bool isStale(unsigned hop) const { return ended || this->hop != hop; }
    // A byte moved, or a step of opening the connection ended.
    void noteProgress() { lastProgress = std::chrono::steady_clock::now(); }
    // Silence that is no stall: the server thinks about a request it has whole, the consumer is behind, a redirect
    // question is open, the transfer waits for a free connection.
    bool mayBeQuiet() const { return (requestSent && !answerStarted) || paused || awaitingDecision || waitingForTurn; }
    void closeFile();

    std::uint64_t identifier = 0;
    HttpRequest original;
    HttpRequest current;
    std::shared_ptr<HttpTaskChannel> channel;
    HttpTaskMetrics metrics;
    concurrency::ContinuousInstant deadline;
    int redirects = 0;
    bool awaitingDecision = false;
    bool ended = false;

    // Wakes a hop that waits for a free connection or for the consumer to catch up.
    boost::asio::steady_timer wake;
    boost::asio::steady_timer deadlineTimer;
    boost::asio::steady_timer stallTimer;
    boost::asio::ip::tcp::resolver resolver;

    // The hop in flight.
    unsigned hop = 0;
    bool hopOpen = false;
    HttpTransactionMetrics transaction;
    std::optional<HttpUrl> url;
    std::optional<HttpProxy> proxy;
    std::shared_ptr<HttpConnection> connection;
    int file = -1;
    std::optional<std::int64_t> bodyLength;
    bool paused = false;
    bool waitingForTurn = false;
    bool requestSent = false;
    // A byte of the awaited response head came. An interim 1xx answer, read whole, puts it back: the final head is
    // awaited again.
    bool answerStarted = false;
    std::chrono::steady_clock::time_point lastProgress;
    bool holdForRedirect = false;
    HttpResponse heldResponse;
    std::string heldBody;
};

// The two clocks of a transaction (the session's and the steady one of the timers) never make a later phase read as
// earlier than the one before it.
void keepTimelineInOrder(HttpTransactionMetrics& metrics);

} // namespace orvane::platform::linux_host
