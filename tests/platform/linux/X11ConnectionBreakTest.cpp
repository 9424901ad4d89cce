// A connection that breaks, whether libxcb shut it down itself (a request of an extension the server lacks) or its
// server went away, ends every wait on it: a mailbox's wait already under way, a sync, and the connection's own end.
// Its owner hears of the break once, with libxcb's reason. libxcb tells no thread that it shut a connection down, and
// the reader it leaves polling the still open socket would otherwise wait for ever, and every sync with it.
#include "platform/linux/x11/X11Connection.h"

#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <xcb/xtest.h>

namespace orvane::platform::linux_host {
namespace {

using namespace std::chrono_literals;

// Far beyond any wait the test expects to end by itself: only a wait that misses the break reaches it.
constexpr auto kUnnoticedBreak = 10min;

struct ConnectionBreak {
    std::string name;
    std::function<void(std::unique_ptr<testsupport::XvfbDisplay>&, X11Connection&)> breakIt;
    int error = 0;
};

std::string connectionBreakCaseName(const ::testing::TestParamInfo<ConnectionBreak>& info) {
    return info.param.name;
}

class X11ConnectionBreak : public ::testing::TestWithParam<ConnectionBreak> {};

TEST_P(X11ConnectionBreak, EndsEveryWaitAndIsToldOnce) {
    // XTest is left out so that asking for one of its requests breaks the connection.
    auto display = testsupport::XvfbDisplay::start(testsupport::XvfbDisplay::OpenGl::leftOut, {"XTEST"});
    if (!display)
        GTEST_SKIP() << display.error();
    std::mutex mutex;
    std::condition_variable told;
    std::vector<int> breaks;
    auto opened = X11Connection::open((*display)->name(), [&](int error) {
        std::lock_guard lock(mutex);
        breaks.push_back(error);
        told.notify_all();
    });
    ASSERT_TRUE(opened) << opened.error();
    auto connection = std::move(*opened);
    // Asked first, as the ports ask: the request below then breaks the connection without a round trip, while the
    // reader sits in libxcb's poll of the socket, which nothing wakes.
    ASSERT_FALSE(connection->offers(xcb_test_id));

    auto box = connection->mailbox([](const xcb_generic_event_t&) { return false; });
    auto waiting =
        std::async(std::launch::async, [&] { return box->next(std::chrono::steady_clock::now() + kUnnoticedBreak); });
    GetParam().breakIt(*display, *connection);
    EXPECT_FALSE(waiting.get());
    connection->sync();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(told.wait_for(lock, testsupport::kRealWaitLimit, [&] { return !breaks.empty(); }));
    }
    box.reset();
    connection.reset();
    std::lock_guard lock(mutex);
    EXPECT_EQ(breaks, std::vector<int>{GetParam().error});
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, X11ConnectionBreak,
    ::testing::Values(ConnectionBreak{"ARequestOfAnAbsentExtension",
                                      [](auto&, X11Connection& connection) {
                                          auto* xcb = connection.xcb();
                                          std::free(xcb_test_get_version_reply(xcb, xcb_test_get_version(xcb, 2, 2),
                                                                               nullptr));
                                          ASSERT_EQ(xcb_connection_has_error(xcb), XCB_CONN_CLOSED_EXT_NOTSUPPORTED);
                                      },
                                      XCB_CONN_CLOSED_EXT_NOTSUPPORTED},
                      ConnectionBreak{"TheServerGoingAway", [](auto& display, X11Connection&) { display.reset(); },
                                      XCB_CONN_ERROR}),
    connectionBreakCaseName);

} // namespace
} // namespace orvane::platform::linux_host
