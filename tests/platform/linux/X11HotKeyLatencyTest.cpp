// Every hot-key press and release reaches the application at once, also while other threads wait for replies on the
// shared connection (as the workspace, keyboard and clipboard ports do all the time). Measured against the X server's
// own timestamps of the key events, as an independent client of the display saw them.

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Keymap.h"
#include "tests/platform/linux/X11DesktopFixture.h"

#include <xcb/xinput.h>

#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <random>
#include <sys/socket.h>
#include <thread>

namespace orvane::platform::linux_host {
namespace {

constexpr std::uint32_t kLatencySpace = 49;
constexpr std::uint32_t kLatencySignature = 0x4f52564e;

std::int64_t monotonicMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// A client of its own on the display that records the server's time of every raw key press and release.
class RawKeyTimes {
public:
    explicit RawKeyTimes(const std::string& display) : xcb_(xcb_connect(display.c_str(), nullptr)) {
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(xcb_)).data;
        X11Reply<xcb_input_xi_query_version_reply_t> version(
            xcb_input_xi_query_version_reply(xcb_, xcb_input_xi_query_version(xcb_, 2, 2), nullptr));
        opcode_ = xcb_get_extension_data(xcb_, &xcb_input_id)->major_opcode;
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t mask;
        } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
                    XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
        xcb_input_xi_select_events(xcb_, screen->root, 1, &selection.head);
        std::free(xcb_get_input_focus_reply(xcb_, xcb_get_input_focus(xcb_), nullptr));
        reader_ = std::thread([this] { read(); });
    }
    ~RawKeyTimes() {
        ::shutdown(xcb_get_file_descriptor(xcb_), SHUT_RDWR);
        reader_.join();
        xcb_disconnect(xcb_);
    }
    // The server times of the key's presses and releases, in order.
    std::vector<std::uint32_t> times(std::uint8_t keyCode) {
        std::lock_guard lock(mutex_);
        return times_[keyCode];
    }

private:
    void read() {
        while (xcb_generic_event_t* event = xcb_wait_for_event(xcb_)) {
            const auto& raw = reinterpret_cast<const xcb_input_raw_key_press_event_t&>(*event);
            if ((event->response_type & 0x7f) == XCB_GE_GENERIC && raw.extension == opcode_ &&
                (raw.event_type == XCB_INPUT_RAW_KEY_PRESS || raw.event_type == XCB_INPUT_RAW_KEY_RELEASE)) {
                std::lock_guard lock(mutex_);
                times_[static_cast<std::uint8_t>(raw.detail)].push_back(raw.time);
            }
            std::free(event);
        }
    }

    xcb_connection_t* xcb_;
    std::uint8_t opcode_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::map<std::uint8_t, std::vector<std::uint32_t>> times_;
};

// A thread that asks the desktop something (and so waits for replies) whenever it is told to.
class ReplyAsker {
public:
    explicit ReplyAsker(X11Desktop& desktop)
        : thread_([this, &desktop] {
              std::unique_lock lock(mutex_);
              for (;;) {
                  wanted_.wait(lock, [&] { return stop_ || asks_ > 0; });
                  if (stop_)
                      return;
                  --asks_;
                  lock.unlock();
                  (void)desktop.keyboard().currentModifierFlags();
                  lock.lock();
              }
          }) {}
    ~ReplyAsker() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wanted_.notify_one();
        thread_.join();
    }
    void askSoon(int asks) {
        {
            std::lock_guard lock(mutex_);
            asks_ += asks;
        }
        wanted_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable wanted_;
    int asks_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

using X11HotKeyLatencyTest = X11DesktopFixture;

TEST_F(X11HotKeyLatencyTest, EveryPressAndReleaseArrivesAtOnceWhileOtherThreadsReadReplies) {
    auto* x11 = connect();
    ASSERT_TRUE(x11);
    RawKeyTimes logger(display->name());
    // Other threads wait for replies meanwhile, as the ports do whenever the application asks the desktop something:
    // here right after each key event, when the next one may be on their way, as the application does at a press.
    ReplyAsker asker(*x11);
    std::vector<std::pair<std::uint32_t, std::int64_t>> heard; // kind, monotonic ms at arrival on the main executor
    auto handler = x11->globalHotKeys().installHandler([&](const HotKeyEvent& event) {
        heard.emplace_back(event.kind, monotonicMilliseconds());
        asker.askSoon(40);
        return hot_key_status::noError;
    });
    ASSERT_TRUE(handler);
    auto registered = x11->globalHotKeys().registerHotKey(
        kLatencySpace, hot_key_modifier::controlKey | hot_key_modifier::optionKey, {kLatencySignature, 1});
    ASSERT_TRUE(registered);

    // The server's clock against ours: a property change's time, read between two readings of our clock.
    const auto window = x11->connection()->createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
    const auto before = monotonicMilliseconds();
    const auto serverNow = x11->connection()->serverTime(window, testsupport::kRealWaitLimit);
    const auto after = monotonicMilliseconds();
    ASSERT_TRUE(serverNow);
    const std::int64_t serverMinusOurs = static_cast<std::int64_t>(*serverNow) - (before + after) / 2;

    constexpr int kPairs = 200;
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> shortPause(0, 10);
    std::uniform_int_distribution<int> longPause(60, 100);
    std::bernoulli_distribution quiet(0.3);
    // One xdotool for all of them: the keys of a step go at once, a release follows its press within 10 ms, and some
    // releases are followed by a quiet spell, long enough for an event left behind to show.
    std::vector<std::string> script;
    auto pauseFor = [](int milliseconds) { return std::to_string(milliseconds / 1000.0); };
    for (int pair = 0; pair < kPairs; ++pair) {
        script.insert(script.end(),
                      {"keydown", "--delay", "0", "ctrl+alt+space", "sleep", pauseFor(shortPause(random))});
        const int after = quiet(random) ? longPause(random) : shortPause(random);
        script.insert(script.end(), {"keyup", "--delay", "0", "ctrl+alt+space", "sleep", pauseFor(after)});
    }
    std::thread typist([&] { xdotool(script); });
    const bool all = executor.runUntil([&] { return heard.size() >= 2 * kPairs; }, std::chrono::seconds(60));
    typist.join();
    ASSERT_TRUE(all) << heard.size() << " of " << 2 * kPairs << " press and release events arrived";

    const auto spaceCode = X11Keymap(x11->connection()).keyCodeFor(0x20);
    ASSERT_TRUE(spaceCode);
    const auto serverTimes = logger.times(*spaceCode);
    ASSERT_EQ(serverTimes.size(), heard.size());
    std::int64_t worst = 0;
    int worstAt = -1;
    for (std::size_t at = 0; at < heard.size(); ++at) {
        EXPECT_EQ(heard[at].first, at % 2 == 0 ? hot_key_event_kind::pressed : hot_key_event_kind::released) << at;
        const auto delay = heard[at].second + serverMinusOurs - static_cast<std::int64_t>(serverTimes[at]);
        if (delay > worst) {
            worst = delay;
            worstAt = static_cast<int>(at);
        }
    }
    EXPECT_LT(worst, 50) << "event " << worstAt << " arrived " << worst << " ms after the server sent it";
}

} // namespace
} // namespace orvane::platform::linux_host
