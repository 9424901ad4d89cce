// The login manager's sleep announcements heard over a private bus the test starts, sent by dbus-send (a peer we did
// not write) and by a client that owns the manager's bus name, as the real login manager does.
#include "platform/linux/app/LogindSleepSignals.h"
#include "platform/linux/LinuxWorkspace.h"
#include "tests/support/PrivateMessageBus.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace orvane::platform::linux_host {
namespace {

using namespace std::chrono_literals;

// What the listener heard, on its own thread.
class HeardSleepSignals {
public:
    // The listener captures this, so the HeardSleepSignals must outlive every source it is given
    // to.
    SleepSignalListener listener() {
        return [this](bool goingToSleep) {
            std::lock_guard lock(mutex_);
            heard_.push_back(goingToSleep);
            // Notifies while holding the lock, so waitFor re-checks the count against the new
            // element.
            changed_.notify_all();
        };
    }
    // Waits (bounded: the bus is a real process) until `count` announcements arrived; what arrived by then.
    std::vector<bool> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        // Gives up after 10 s even if fewer arrived, so a lost announcement fails the comparison
        // instead of hanging the test.
        changed_.wait_for(lock, 10s, [&] { return heard_.size() >= count; });
        // Copied while locked, so the caller's vector does not race later pushes from the
        // listener's thread.
        return heard_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> heard_;
};

// A signal on the login manager's object path with member PrepareForSleep and one boolean; true
// announces sleep and false announces wake.
std::vector<std::string> prepareForSleepArguments(bool goingToSleep) {
    return {"--type=signal", "/org/freedesktop/login1", "org.freedesktop.login1.Manager.PrepareForSleep",
            goingToSleep ? "boolean:true" : "boolean:false"};
}

// A client of the bus that owns the login manager's name and announces as it does.
class StandInLoginManager {
public:
    // Connects as an ordinary bus client at the given address and takes the manager's well-known
    // name. Signals it emits then come from that name's owner.
    explicit StandInLoginManager(const std::string& address) {
        EXPECT_GE(sd_bus_new(&bus_), 0);
        EXPECT_GE(sd_bus_set_address(bus_, address.c_str()), 0);
        EXPECT_GE(sd_bus_set_bus_client(bus_, 1), 0);
        EXPECT_GE(sd_bus_start(bus_), 0);
        EXPECT_GE(sd_bus_request_name(bus_, LogindSleepSignals::kManagerBusName, 0), 0);
    }
    // Flushes before closing, so pending announcements are not dropped.
    ~StandInLoginManager() { sd_bus_flush_close_unref(bus_); }
    void announce(bool goingToSleep) {
        EXPECT_GE(sd_bus_emit_signal(bus_, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                     "PrepareForSleep", "b", goingToSleep ? 1 : 0),
                  0);
        // Pushes the signal out now, since this client runs no event loop that would send it
        // later.
        EXPECT_GE(sd_bus_flush(bus_), 0);
    }

private:
    sd_bus* bus_ = nullptr;
};

class LogindSleepSignalsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = testsupport::PrivateMessageBus::start();
        if (!started) {
            // Without a bus process the tests are skipped instead of failing.
            GTEST_SKIP() << started.error();
        }
        bus_ = std::move(*started);
    }

    std::unique_ptr<testsupport::PrivateMessageBus> bus_;
};

TEST_F(LogindSleepSignalsTest, AnnouncementsSentWithDbusSendArriveInOrder) {
    HeardSleepSignals heard;
    auto signals =
        LogindSleepSignals::listen({.busAddress = bus_->address(), .sender = std::nullopt}, heard.listener());
    ASSERT_TRUE(signals) << signals.error();
    ASSERT_TRUE(bus_->send(prepareForSleepArguments(true)));
    ASSERT_TRUE(bus_->send(prepareForSleepArguments(false)));
    EXPECT_EQ(heard.waitFor(2), (std::vector<bool>{true, false}));
}

TEST_F(LogindSleepSignalsTest, OnlyTheOwnerOfTheManagersNameCounts) {
    HeardSleepSignals heard;
    // With sender left at its default, only the owner of the manager's name is heard, as the next
    // lines show.
    auto signals = LogindSleepSignals::listen({.busAddress = bus_->address()}, heard.listener());
    ASSERT_TRUE(signals) << signals.error();
    StandInLoginManager manager(bus_->address());
    ASSERT_TRUE(bus_->send(prepareForSleepArguments(true))); // anyone's: not the manager's
    manager.announce(false);
    // Only the manager's false arrives, because the earlier true from an unnamed sender was
    // dropped.
    EXPECT_EQ(heard.waitFor(1), std::vector<bool>{false});
    manager.announce(true);
    EXPECT_EQ(heard.waitFor(2), (std::vector<bool>{false, true}));
}

TEST_F(LogindSleepSignalsTest, TheWorkspaceReportsThemAsSleepAndWake) {
    // The workspace builds its sleep source through this factory; it yields nullptr when listening
    // fails.
    LinuxWorkspace workspace({.sleepSignals = [address = bus_->address()](SleepSignalListener listener) {
        auto signals = LogindSleepSignals::listen({.busAddress = address, .sender = std::nullopt}, std::move(listener));
        return signals ? std::unique_ptr<SleepSignalSource>(std::move(*signals)) : nullptr;
    }});
    HeardSleepSignals heard;
    auto listener = heard.listener();
    auto sleep = workspace.addObserver(WorkspaceEvent::willSleep, [&](const WorkspaceNotification& notification) {
        EXPECT_EQ(notification.event, WorkspaceEvent::willSleep);
        // Sleep and wake notifications carry no application.
        EXPECT_FALSE(notification.application);
        listener(true);
    });
    auto wake = workspace.addObserver(WorkspaceEvent::didWake, [&](const WorkspaceNotification& notification) {
        EXPECT_EQ(notification.event, WorkspaceEvent::didWake);
        listener(false);
    });
    // Kept alive to show that sleep signals never surface as activation events.
    auto activation = workspace.addObserver(WorkspaceEvent::didActivateApplication,
                                            [&](const WorkspaceNotification&) { ADD_FAILURE() << "never reported"; });
    ASSERT_TRUE(bus_->send(prepareForSleepArguments(true)));
    ASSERT_TRUE(bus_->send(prepareForSleepArguments(false)));
    EXPECT_EQ(heard.waitFor(2), (std::vector<bool>{true, false}));
}

TEST(LogindSleepSignals, WithoutABusThereIsNothingToListenTo) {
    // Connecting to a path that does not exist fails, so listen returns an error and the empty
    // listener is never called.
    const auto signals = LogindSleepSignals::listen({.busAddress = "unix:path=/nonexistent/orvane-bus"}, {});
    EXPECT_FALSE(signals);
}

TEST(LinuxWorkspaceSleepSignals, TheSourceStartsOnceAtTheFirstSleepOrWakeObserver) {
    int starts = 0;
    SleepSignalListener announce;
    LinuxWorkspace workspace({.sleepSignals = [&](SleepSignalListener listener) {
        ++starts;
        announce = std::move(listener);
        // A bare SleepSignalSource, because the test drives events through the captured listener
        // instead of a bus.
        return std::unique_ptr<SleepSignalSource>(std::make_unique<SleepSignalSource>());
    }});
    auto activation = workspace.addObserver(WorkspaceEvent::didActivateApplication, [](const auto&) {});
    // An observer of another event does not start the source.
    EXPECT_EQ(starts, 0);
    std::vector<WorkspaceEvent> events;
    auto wake = workspace.addObserver(WorkspaceEvent::didWake, [&](const auto& n) { events.push_back(n.event); });
    auto sleep = workspace.addObserver(WorkspaceEvent::willSleep, [&](const auto& n) { events.push_back(n.event); });
    // The second sleep-or-wake observer reuses the source already started.
    EXPECT_EQ(starts, 1);
    // Calling the captured listener directly: true becomes willSleep and false becomes didWake.
    announce(true);
    announce(false);
    EXPECT_EQ(events, (std::vector<WorkspaceEvent>{WorkspaceEvent::willSleep, WorkspaceEvent::didWake}));
}

} // namespace
} // namespace orvane::platform::linux_host
