/*
 * Listens for the login manager's sleep announcements on a bus connection owned by one object, on
 * a thread of its own. `listen` opens the bus, makes a non-blocking event descriptor for stopping,
 * registers a signal match whose callback hands each announcement's Boolean to the listener, and
 * only then starts the thread that runs `run`. That thread alone dispatches bus messages, so the
 * listener is only ever called on it. The destructor signals the event descriptor and joins the
 * thread before releasing the match, the bus and the descriptor.
 */
#include "platform/linux/app/LogindSleepSignals.h"

#include "concurrency/ThreadName.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace orvane::platform::linux_host {
namespace {

constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* kPrepareForSleep = "PrepareForSleep";

// sd-bus reports failures as negative errno values, so the sign is flipped before `strerror`.
std::string busFailure(std::string_view step, int result) {
    return std::string(step) + ": " + std::strerror(-result);
}

std::expected<sd_bus*, std::string> openSleepBus(const std::optional<std::string>& address) {
    sd_bus* bus = nullptr;
    if (!address) {
        const int opened = sd_bus_open_system(&bus);
        if (opened < 0) {
            return std::unexpected(busFailure("no system bus", opened));
        }
        return bus;
    }
    // Each step runs only if every earlier one succeeded; the first negative result skips the rest
    // and closes the partly built bus.
    int result = sd_bus_new(&bus);
    if (result >= 0) {
        result = sd_bus_set_address(bus, address->c_str());
    }
    if (result >= 0) {
        // Marks the connection as a bus client, so it says Hello to the daemon and the daemon can
        // route matched signals to it.
        result = sd_bus_set_bus_client(bus, 1);
    }
    if (result >= 0) {
        result = sd_bus_start(bus);
    }
    if (result < 0) {
        sd_bus_flush_close_unref(bus);
        return std::unexpected(busFailure("cannot connect to the bus", result));
    }
    return bus;
}

// Milliseconds until the bus wants to be processed again; -1: no deadline.
int pollTimeout(sd_bus* bus) {
    // The deadline is absolute, in CLOCK_MONOTONIC microseconds; UINT64_MAX means sd-bus has
    // nothing pending.
    std::uint64_t deadline = 0;
    if (sd_bus_get_timeout(bus, &deadline) < 0 || deadline == UINT64_MAX) {
        return -1;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowMicros =
        static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000;
    // Rounds up to whole milliseconds so poll never wakes just before the deadline and spins: 1500
    // µs left gives (1500 + 999) / 1000 = 2 ms. A passed deadline gives 0, an immediate return.
    return deadline <= nowMicros ? 0 : static_cast<int>((deadline - nowMicros + 999) / 1'000);
}

// One announcement: its Boolean argument to the listener (`userdata`).
int onPrepareForSleep(sd_bus_message* message, void* userdata, sd_bus_error*) {
    int goingToSleep = 0;
    // A message whose argument cannot be read as a Boolean is dropped without calling the
    // listener.
    if (sd_bus_message_read(message, "b", &goingToSleep) >= 0) {
        (*static_cast<SleepSignalListener*>(userdata))(goingToSleep != 0);
    }
    return 0;
}

} // namespace

std::expected<std::unique_ptr<LogindSleepSignals>, std::string>
LogindSleepSignals::listen(Options options, SleepSignalListener listener) {
    auto bus = openSleepBus(options.busAddress);
    if (!bus) {
        return std::unexpected(bus.error());
    }
    const int stopEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopEvent < 0) {
        sd_bus_flush_close_unref(*bus);
        return std::unexpected(std::string("no event descriptor: ") + std::strerror(errno));
    }
    // The listener lives inside the heap object, so the `userdata` address given to the match
    // stays valid for the object's whole life.
    std::unique_ptr<LogindSleepSignals> signals(new LogindSleepSignals(*bus, stopEvent, std::move(listener)));
    // The bus daemon does the sender test: a rule naming the manager's bus name matches only its current owner.
    const int matched =
        sd_bus_match_signal(signals->bus_, &signals->slot_, options.sender ? options.sender->c_str() : nullptr,
                            kManagerPath, kManagerInterface, kPrepareForSleep, &onPrepareForSleep, &signals->listener_);
    if (matched < 0) {
        // Returning here destroys `signals`: its thread was never started, so the destructor just
        // releases the bus and the descriptor.
        return std::unexpected(busFailure("cannot listen for sleep", matched));
    }
    signals->thread_ = std::thread([raw = signals.get()] {
        concurrency::nameCurrentThread("sleep-signals");
        raw->run();
    });
    return signals;
}

std::unique_ptr<SleepSignalSource> LogindSleepSignals::listenOnSystemBus(SleepSignalListener listener) {
    auto signals = listen({}, std::move(listener));
    // The reason for failing is dropped; callers only see a null source.
    return signals ? std::unique_ptr<SleepSignalSource>(std::move(*signals)) : nullptr;
}

LogindSleepSignals::LogindSleepSignals(sd_bus* bus, int stopEvent, SleepSignalListener listener)
    : bus_(bus), stopEvent_(stopEvent), listener_(std::move(listener)) {}

LogindSleepSignals::~LogindSleepSignals() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        (void)::write(stopEvent_, &one, sizeof one);
        thread_.join();
    }
    sd_bus_slot_unref(slot_);
    sd_bus_flush_close_unref(bus_);
    ::close(stopEvent_);
}

void LogindSleepSignals::run() {
    for (;;) {
        int processed = 0;
        // Dispatches every queued message; 0 means nothing is left to do for now.
        while ((processed = sd_bus_process(bus_, nullptr)) > 0) {
        }
        if (processed < 0) {
            return; // the bus went away: no more announcements
        }
        pollfd descriptors[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                                 {stopEvent_, POLLIN, 0}};
        // An interrupted poll just loops again; any other poll failure ends the thread.
        if (::poll(descriptors, 2, pollTimeout(bus_)) < 0 && errno != EINTR) {
            return;
        }
        // Any activity on the stop descriptor ends the loop, even when bus traffic arrived at the
        // same time.
        if (descriptors[1].revents != 0) {
            return;
        }
    }
}

} // namespace orvane::platform::linux_host
