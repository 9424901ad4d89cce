/*
 * Runs one typed suite of screen contract tests against two worlds: a simulated desktop on virtual
 * time and an X11 connection to a private Xvfb display. Each world gives the port under test, a
 * way to narrow the primary screen's visible area that returns the frame expected afterward, and a
 * loop that drives its executor until a condition holds. A world that failed to set up reports why
 * through unavailable(), and SetUp skips the test with that reason.
 */
#include "platform/Screens.h"

#include "concurrency/VirtualTime.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Screens.h"
#include "platform/sim/SimDesktop.h"
#include "tests/platform/contract/ContractTesting.h"
#include "tests/support/TestThreadExecutor.h"
#include "tests/support/XvfbDisplay.h"

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

// The simulated displays; a dock that grows changes the visible frame.
struct SimScreensWorld {
    static constexpr std::string_view kName = "Sim";
    concurrency::VirtualTime time;
    sim::SimDesktop desktop{time};

    std::string unavailable() const { return {}; }
    Screens& screens() { return desktop.screens(); }
    Rect narrowTheVisibleArea() {
        auto screen = sim::SimScreens::standardScreen();
        // The returned frame is what the change test later expects screens() to report for the
        // first screen.
        screen.visibleFrame = Rect{{0, 40}, {1440, 835}};
        desktop.screens().setScreens({screen});
        return screen.visibleFrame;
    }
    bool runUntil(const std::function<bool()>& done) { return testsupport::runVirtualTimeUntil(time, done); }
};

// A private X display whose work area a window manager would publish; the test publishes it in its place.
struct X11ScreensWorld {
    static constexpr std::string_view kName = "X11";
    std::expected<std::unique_ptr<testsupport::XvfbDisplay>, std::string> display =
        testsupport::XvfbDisplay::start(testsupport::XvfbDisplay::OpenGl::leftOut);
    testsupport::TestThreadExecutor executor;
    std::shared_ptr<linux_host::X11Connection> connection;
    std::unique_ptr<linux_host::X11Screens> port;
    std::string failure;

    X11ScreensWorld() {
        if (!display) {
            failure = display.error();
            return;
        }
        auto opened = linux_host::X11Connection::open((*display)->name());
        if (!opened) {
            failure = opened.error();
            return;
        }
        connection = *opened;
        // Reached only when the display and connection both opened; otherwise port stays null and
        // SetUp skips before screens() could dereference it.
        port = std::make_unique<linux_host::X11Screens>(executor, connection);
    }
    std::string unavailable() const { return failure; }
    Screens& screens() { return *port; }
    Rect narrowTheVisibleArea() {
        // A 40-pixel panel along the bottom of the 320×240 display.
        const std::uint32_t area[] = {0, 0, 320, 200};
        // _NET_WORKAREA holds x, y, width and height as four 32-bit cardinals. The expected origin
        // y is 240 − (0 + 200) = 40, which matches only if the port measures y up from the
        // display's bottom edge.
        xcb_change_property(connection->xcb(), XCB_PROP_MODE_REPLACE, connection->root(),
                            connection->atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 32, 4, area);
        // Without the flush the request can sit in the client buffer, no change reaches the
        // server, and runUntil waits out its limit.
        xcb_flush(connection->xcb());
        return Rect{{0, 40}, {320, 200}};
    }
    bool runUntil(const std::function<bool()>& done) { return executor.runUntil(done, testsupport::kRealWaitLimit); }
};

template <class World>
class ScreensContract : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before any test body touches screens().
        if (auto reason = world.unavailable(); !reason.empty())
            GTEST_SKIP() << reason;
    }
    World world;
};

using ScreensImplementations = ::testing::Types<SimScreensWorld, X11ScreensWorld>;
TYPED_TEST_SUITE(ScreensContract, ScreensImplementations, testsupport::ImplementationName);

TYPED_TEST(ScreensContract, ThePrimaryScreenComesFirstAtTheOriginWithItsVisibleFrameInside) {
    auto screens = this->world.screens().screens();
    ASSERT_FALSE(screens.empty());
    const auto& primary = screens.front();
    EXPECT_EQ(primary.frame.origin, (Point{0, 0}));
    EXPECT_FALSE(primary.frame.isEmpty());
    // Together these four checks require the visible frame to lie within the full frame.
    EXPECT_GE(primary.visibleFrame.minX(), primary.frame.minX());
    EXPECT_GE(primary.visibleFrame.minY(), primary.frame.minY());
    EXPECT_LE(primary.visibleFrame.maxX(), primary.frame.maxX());
    EXPECT_LE(primary.visibleFrame.maxY(), primary.frame.maxY());
    EXPECT_GT(primary.backingScaleFactor, 0);
}

TYPED_TEST(ScreensContract, AChangeReachesObserversAndTheNewArrangementIsWhatScreensTell) {
    int changes = 0;
    // The observer is added before the change so its notification cannot be missed.
    auto observer = this->world.screens().addChangeObserver([&] { ++changes; });
    const auto expected = this->world.narrowTheVisibleArea();
    // If the observer never fires, runUntil returns false and the test stops here rather than
    // reading a stale arrangement.
    ASSERT_TRUE(this->world.runUntil([&] { return changes > 0; }));
    auto screens = this->world.screens().screens();
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(screens.front().visibleFrame, expected);
}

} // namespace
} // namespace orvane::platform
