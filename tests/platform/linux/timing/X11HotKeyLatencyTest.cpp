// Every hot-key press and release reaches the application at once, also while other threads wait for replies on the
// shared connection (as the workspace, keyboard and clipboard ports do all the time). Measured against the X server's
// own timestamps of the key events, as an independent client of the display saw them.

#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11Keymap.h"
#include "tests/platform/linux/X11DesktopFixture.h"

#include <xcb/xinput.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>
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

class X11HotKeyLatencyTest : public X11DesktopFixture {
protected:
    // Our monotonic clock against the server's: a property change's time, read between two readings of our clock.
    std::int64_t serverMinusOurClock(X11Desktop& x11) {
        const auto window = x11.connection()->createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
        const auto before = monotonicMilliseconds();
        const auto serverNow = x11.connection()->serverTime(window, testsupport::kRealWaitLimit);
        const auto after = monotonicMilliseconds();
        EXPECT_TRUE(serverNow);
        return static_cast<std::int64_t>(serverNow.value_or(0)) - (before + after) / 2;
    }
    // Registers Control-Option-Space and records each of its events' kind and time of arrival (monotonic ms).
    void listenToTheHotKey(X11Desktop& x11, std::function<void()> afterEach = {}) {
        auto handler = x11.globalHotKeys().installHandler([this, afterEach](const HotKeyEvent& event) {
            heard.emplace_back(event.kind, monotonicMilliseconds());
            if (afterEach)
                afterEach();
            return hot_key_status::noError;
        });
        auto registered = x11.globalHotKeys().registerHotKey(
            kLatencySpace, hot_key_modifier::controlKey | hot_key_modifier::optionKey, {kLatencySignature, 1});
        ASSERT_TRUE(handler && registered);
        hotKeySubscriptions.push_back(std::move(*handler));
        hotKeySubscriptions.push_back(std::move(*registered));
    }

    std::vector<std::pair<std::uint32_t, std::int64_t>> heard;
    std::vector<concurrency::Subscription> hotKeySubscriptions;
};

TEST_F(X11HotKeyLatencyTest, EveryPressAndReleaseArrivesAtOnceWhileOtherThreadsReadReplies) {
    auto* x11 = connect();
    ASSERT_TRUE(x11);
    RawKeyTimes logger(display->name());
    // Other threads wait for replies meanwhile, as the ports do whenever the application asks the desktop something:
    // here right after each key event, when the next one may be on their way, as the application does at a press.
    ReplyAsker asker(*x11);
    listenToTheHotKey(*x11, [&] { asker.askSoon(40); });
    const auto serverMinusOurs = serverMinusOurClock(*x11);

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

// Another client floods us with selection requests while we own a large clipboard content: requests sent with SendEvent
// (which only pretend to come from the server) and real conversions into thousands of properties. The hot key's
// release, which reaches us behind them, arrives about as soon as behind as many events of no concern to the clipboard,
// and a paste afterwards still gets the whole content.
TEST_F(X11HotKeyLatencyTest, AFloodOfSelectionRequestsDoesNotHoldUpTheHotKey) {
    auto* x11 = connect();
    ASSERT_TRUE(x11);
    RawKeyTimes logger(display->name());
    listenToTheHotKey(*x11);
    const std::string large(1u << 20, 'x');
    ASSERT_TRUE(x11->pasteboard().writeItems({PasteboardItem::text(large)}));
    const auto serverMinusOurs = serverMinusOurClock(*x11);

    auto* hostile = xcb_connect(display->name().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(hostile));
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(hostile)).data;
    const auto window = xcb_generate_id(hostile);
    xcb_create_window(hostile, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    // All the names' atoms, asked for at once.
    auto internAll = [&](const std::vector<std::string>& names) {
        std::vector<xcb_intern_atom_cookie_t> cookies;
        for (const auto& name : names) {
            cookies.push_back(xcb_intern_atom(hostile, 0, static_cast<std::uint16_t>(name.size()), name.data()));
        }
        std::vector<xcb_atom_t> atoms;
        for (auto cookie : cookies) {
            X11Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(hostile, cookie, nullptr));
            atoms.push_back(reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE});
        }
        return atoms;
    };
    const auto clipboard = internAll({"CLIPBOARD"}).front();
    const auto utf8 = internAll({"UTF8_STRING"}).front();
    std::vector<std::string> propertyNames;
    for (int at = 0; at < 5000; ++at)
        propertyNames.push_back("_FLOOD_" + std::to_string(at));
    const auto properties = internAll(propertyNames);
    const auto owner = X11Reply<xcb_get_selection_owner_reply_t>(
                           xcb_get_selection_owner_reply(hostile, xcb_get_selection_owner(hostile, clipboard), nullptr))
                           ->owner;

    const auto spaceCode = X11Keymap(x11->connection()).keyCodeFor(0x20);
    ASSERT_TRUE(spaceCode);
    // The hot key is pressed, the burst sent, and the key released once the server has handled the burst (it answers a
    // request sent after it): the release reaches us behind the burst's events. How long after the server sent it.
    auto releaseDelayBehind = [&](const std::function<void()>& burst) -> std::int64_t {
        const auto before = heard.size();
        xdotool({"keydown", "ctrl+alt+space"});
        EXPECT_TRUE(runUntil([&] { return heard.size() == before + 1; }));
        burst();
        std::free(xcb_get_input_focus_reply(hostile, xcb_get_input_focus(hostile), nullptr));
        xdotool({"keyup", "ctrl+alt+space"});
        EXPECT_TRUE(executor.runUntil([&] { return heard.size() == before + 2; }, std::chrono::seconds(60)));
        const auto serverTimes = logger.times(*spaceCode);
        if (heard.size() != before + 2 || serverTimes.size() != before + 2)
            return INT64_MAX;
        return heard.back().second + serverMinusOurs - static_cast<std::int64_t>(serverTimes.back());
    };
    constexpr std::uint32_t kBurst = 20000;
    // As many events that ask nothing of the selection server: what reading them costs here and now.
    const auto plainDelay = releaseDelayBehind([&] {
        for (std::uint32_t at = 0; at < kBurst + properties.size(); ++at) {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = owner;
            message.type = utf8;
            char bytes[32]{};
            std::memcpy(bytes, &message, sizeof message);
            xcb_send_event(hostile, 0, owner, XCB_EVENT_MASK_NO_EVENT, bytes);
        }
    });
    const auto floodDelay = releaseDelayBehind([&] {
        for (std::uint32_t at = 0; at < kBurst; ++at) {
            xcb_selection_request_event_t request{};
            request.response_type = XCB_SELECTION_REQUEST;
            request.time = XCB_CURRENT_TIME;
            request.owner = owner;
            request.requestor = window;
            request.selection = clipboard;
            request.target = utf8;
            request.property = properties[at % properties.size()] + at / properties.size();
            char bytes[32]{};
            std::memcpy(bytes, &request, sizeof request);
            xcb_send_event(hostile, 0, owner, XCB_EVENT_MASK_NO_EVENT, bytes);
        }
        for (auto property : properties)
            xcb_convert_selection(hostile, window, clipboard, utf8, property, XCB_CURRENT_TIME);
    });
    // Every event of the flood still comes in on the connection ahead of the release and is read and looked at, as any
    // event is: tens of milliseconds, some hundreds on a loaded machine. Answering them there (as it once was, with a
    // search of every transfer for each) took seconds.
    EXPECT_LT(floodDelay, std::max<std::int64_t>(2000, 4 * plainDelay))
        << "behind the flood the release arrived " << floodDelay
        << " ms after the server sent it, behind as many plain "
        << "events " << plainDelay << " ms";
    xcb_disconnect(hostile);

    auto pasted = testsupport::runX11Peer(*display, "xclip", {"-selection", "clipboard", "-o"});
    ASSERT_TRUE(pasted) << pasted.error();
    EXPECT_EQ(pasted->size(), large.size());
}

} // namespace
} // namespace orvane::platform::linux_host
