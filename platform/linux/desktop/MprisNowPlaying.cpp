#include "platform/linux/desktop/MprisNowPlaying.h"

#include "concurrency/Executor.h"
#include "platform/linux/desktop/MprisPlayerChoice.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <expected>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <thread>
#include <unistd.h>
#include <variant>

namespace orvane::platform::linux_host {
namespace {

constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";
constexpr const char* kMprisRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kMprisPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

// sd-bus objects released with the right call.
struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using BusHandle = std::unique_ptr<sd_bus, BusUnref>;
using MessageHandle = std::unique_ptr<sd_bus_message, MessageUnref>;

class BusError {
public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    sd_bus_error* get() { return &error_; }

private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

std::string busFailureText(std::string_view step, int result) {
    return std::string(step) + ": " + std::strerror(-result);
}

std::expected<BusHandle, std::string> connectSessionBus(const std::optional<std::string>& address,
                                                        std::chrono::milliseconds callLimit) {
    sd_bus* raw = nullptr;
    int result = 0;
    if (!address) {
        result = sd_bus_open_user(&raw);
    } else {
        result = sd_bus_new(&raw);
        if (result >= 0)
            result = sd_bus_set_address(raw, address->c_str());
        if (result >= 0)
            result = sd_bus_set_bus_client(raw, 1);
        if (result >= 0)
            result = sd_bus_start(raw);
    }
    BusHandle bus(raw);
    if (result < 0)
        return std::unexpected(busFailureText("no session bus", result));
    // Every call waits this long at most: a player that hangs costs one short wait, never the default 25 s.
    const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(callLimit).count();
    sd_bus_set_method_call_timeout(bus.get(), static_cast<std::uint64_t>(limit));
    return bus;
}

// Milliseconds until the bus wants to be processed again; -1: no deadline.
int busPollTimeout(sd_bus* bus) {
    std::uint64_t deadline = 0;
    if (sd_bus_get_timeout(bus, &deadline) < 0 || deadline == UINT64_MAX)
        return -1;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowMicros =
        static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000;
    return deadline <= nowMicros ? 0 : static_cast<int>((deadline - nowMicros + 999) / 1'000);
}

// A string property of one player; also who answered (the owner's unique name).
struct PlayerProperty {
    std::string value;
    std::string sender;
};

std::optional<PlayerProperty> stringProperty(sd_bus* bus, const std::string& destination, const char* interface,
                                             const char* property) {
    BusError error;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, destination.c_str(), kMprisPath, kPropertiesInterface, "Get", error.get(), &reply, "ss",
                           interface, property) < 0)
        return std::nullopt;
    MessageHandle owned(reply);
    const char* value = nullptr;
    if (sd_bus_message_enter_container(reply, 'v', "s") <= 0 || sd_bus_message_read(reply, "s", &value) < 0 ||
        value == nullptr)
        return std::nullopt;
    const char* sender = sd_bus_message_get_sender(reply);
    return PlayerProperty{value, sender ? sender : ""};
}

std::vector<std::string> playerBusNames(sd_bus* bus) {
    char** names = nullptr;
    std::vector<std::string> players;
    if (sd_bus_list_names(bus, &names, nullptr) < 0 || names == nullptr)
        return players;
    for (char** name = names; *name != nullptr; ++name) {
        if (std::string_view(*name).starts_with(MprisNowPlaying::kPlayerBusPrefix))
            players.emplace_back(*name);
        std::free(*name);
    }
    std::free(names);
    return players;
}

// The new PlaybackStatus a PropertiesChanged signal of a player carries; none when it carries none.
std::optional<std::string> changedPlaybackStatus(sd_bus_message* message) {
    const char* interface = nullptr;
    if (sd_bus_message_read(message, "s", &interface) < 0 || interface == nullptr ||
        std::string_view(interface) != kMprisPlayerInterface)
        return std::nullopt;
    if (sd_bus_message_enter_container(message, 'a', "{sv}") <= 0)
        return std::nullopt;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read(message, "s", &key) < 0)
            return std::nullopt;
        if (key != nullptr && std::string_view(key) == "PlaybackStatus") {
            const char* status = nullptr;
            if (sd_bus_message_enter_container(message, 'v', "s") <= 0 ||
                sd_bus_message_read(message, "s", &status) < 0 || status == nullptr)
                return std::nullopt;
            return std::string(status);
        }
        if (sd_bus_message_skip(message, "v") < 0 || sd_bus_message_exit_container(message) < 0)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// The bus connection, the players' recent activity and the requests waiting for them, all on one thread.
class MprisNowPlaying::BusThread {
public:
    BusThread(concurrency::Executor& main, Logger logger, Options options)
        : main_(main), logger_(std::move(logger)), options_(std::move(options)),
          wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        // Without a way to wake it the thread could never be stopped: then there is no bus thread, and no player.
        if (wake_ >= 0)
            thread_ = std::thread([this] { run(); });
    }

    ~BusThread() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        signalWake();
        if (thread_.joinable())
            thread_.join();
        // The match slot holds the connection: it goes first.
        statusSlot_ = sd_bus_slot_unref(statusSlot_);
        bus_.reset();
        if (wake_ >= 0)
            ::close(wake_);
    }

    struct Fetch {
        Completion completion;
    };
    struct Pause {};
    struct Play {};
    using Request = std::variant<Fetch, Pause, Play>;

    void submit(Request request) {
        if (!thread_.joinable()) {
            if (auto* fetch = std::get_if<Fetch>(&request))
                main_.post([completion = std::move(fetch->completion)] { completion(std::nullopt); });
            return;
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(request));
        }
        signalWake();
    }

private:
    void signalWake() {
        const std::uint64_t one = 1;
        (void)::write(wake_, &one, sizeof one);
    }

    void run() {
        for (;;) {
            std::deque<Request> batch;
            {
                std::lock_guard lock(mutex_);
                if (stopping_)
                    return;
                batch.swap(requests_);
            }
            for (auto& request : batch)
                std::visit([this](auto& r) { handle(r); }, request);
            waitForWork();
        }
    }

    // Processes what the bus delivered, then sleeps until the bus or a request wakes the thread.
    void waitForWork() {
        if (bus_) {
            int processed = 0;
            while ((processed = sd_bus_process(bus_.get(), nullptr)) > 0) {
            }
            if (processed < 0)
                dropBus("the session bus went away");
        }
        pollfd descriptors[2] = {{wake_, POLLIN, 0}, {-1, 0, 0}};
        if (bus_)
            descriptors[1] = {sd_bus_get_fd(bus_.get()), static_cast<short>(sd_bus_get_events(bus_.get())), 0};
        if (::poll(descriptors, bus_ ? 2 : 1, bus_ ? busPollTimeout(bus_.get()) : -1) < 0 && errno != EINTR)
            return;
        std::uint64_t count = 0;
        (void)::read(wake_, &count, sizeof count);
    }

    bool ensureBus() {
        if (bus_)
            return true;
        auto connected = connectSessionBus(options_.busAddress, options_.callLimit);
        if (!connected) {
            if (!reportedUnavailable_)
                logger_.info("now_playing_unavailable", {{"reason", connected.error(), Privacy::publicValue}});
            reportedUnavailable_ = true;
            return false;
        }
        reportedUnavailable_ = false;
        bus_ = std::move(*connected);
        // Heard before the first query, so that the most recent change of every player counts.
        const int matched = sd_bus_match_signal(bus_.get(), &statusSlot_, nullptr, kMprisPath, kPropertiesInterface,
                                                "PropertiesChanged", &BusThread::propertiesChanged, this);
        if (matched < 0)
            logger_.notice("now_playing_unheard", {{"reason", busFailureText("match", matched), Privacy::publicValue}});
        return true;
    }

    void dropBus(const char* reason) {
        logger_.info("now_playing_bus_lost", {{"reason", reason, Privacy::publicValue}});
        statusSlot_ = sd_bus_slot_unref(statusSlot_);
        bus_.reset();
        activity_.clear();
    }

    // Players announce their status again now and then (mpv at every loop of a file): only a real change, or the
    // first word of a player not known yet, counts as activity.
    static int propertiesChanged(sd_bus_message* message, void* self, sd_bus_error*) {
        auto* thread = static_cast<BusThread*>(self);
        const char* sender = sd_bus_message_get_sender(message);
        const auto status = changedPlaybackStatus(message);
        if (sender == nullptr || !status)
            return 0;
        auto& known = thread->activity_[sender];
        if (known.status != *status) {
            known.status = *status;
            known.lastChange = ++thread->changes_;
        }
        return 0;
    }

    void handle(Fetch& fetch) {
        std::optional<NowPlayingItem> answer;
        reported_.reset();
        if (ensureBus()) {
            // Changes already waiting on the connection count before the players are looked at.
            while (sd_bus_process(bus_.get(), nullptr) > 0) {
            }
            auto players = currentPlayers();
            if (const auto chosen = chooseNowPlaying(players)) {
                const auto& player = players[*chosen];
                answer = NowPlayingItem{.isPlaying = true, .bundleIdentifier = mprisPlayerIdentity(player)};
                reported_ = player.uniqueName;
            }
        }
        main_.post([completion = std::move(fetch.completion), answer] { completion(answer); });
    }

    void handle(Pause&) {
        if (!reported_ || !ensureBus())
            return;
        const int result = call(*reported_, "Pause");
        if (result >= 0) {
            paused_ = PausedPlayer{*reported_, true};
        } else if (result == -ETIMEDOUT) {
            // The call was sent and only its answer is missing: a player that was slow to answer may still pause. It
            // is remembered as possibly paused, and resumed only if it turns out paused.
            paused_ = PausedPlayer{*reported_, false};
        }
    }

    void handle(Play&) {
        if (!paused_ || !ensureBus())
            return;
        const auto player = std::move(*paused_);
        paused_.reset();
        if (!player.confirmed) {
            const auto status = stringProperty(bus_.get(), player.uniqueName, kMprisPlayerInterface, "PlaybackStatus");
            if (!status || status->value != "Paused") {
                logger_.info("now_playing_resume_skipped",
                             {{"status", status ? status->value : "unknown", Privacy::publicValue}});
                return;
            }
        }
        (void)call(player.uniqueName, "Play");
    }

    std::vector<MprisPlayerState> currentPlayers() {
        std::vector<MprisPlayerState> players;
        std::map<std::string, PlayerActivity> stillThere;
        for (const auto& name : playerBusNames(bus_.get())) {
            auto status = stringProperty(bus_.get(), name, kMprisPlayerInterface, "PlaybackStatus");
            if (!status || status->sender.empty())
                continue; // gone, or too slow to answer: not a player that plays now
            MprisPlayerState player;
            player.busName = name;
            player.uniqueName = status->sender;
            player.playbackStatus = status->value;
            if (auto entry = stringProperty(bus_.get(), name, kMprisRootInterface, "DesktopEntry"))
                player.desktopEntry = entry->value;
            auto& known = stillThere[player.uniqueName];
            if (auto seen = activity_.find(player.uniqueName); seen != activity_.end())
                known = seen->second;
            known.status = player.playbackStatus;
            player.lastStatusChange = known.lastChange;
            players.push_back(std::move(player));
        }
        // Players that left the bus are forgotten.
        activity_ = std::move(stillThere);
        return players;
    }

    // sd-bus's result: negative (an errno) when the call failed or its answer did not come in time.
    int call(const std::string& player, const char* method) {
        BusError error;
        const int result = sd_bus_call_method(bus_.get(), player.c_str(), kMprisPath, kMprisPlayerInterface, method,
                                              error.get(), nullptr, "");
        if (result < 0) {
            logger_.info("now_playing_command_failed",
                         {{"method", method, Privacy::publicValue},
                          {"error", busFailureText("call", result), Privacy::publicValue}});
        }
        return result;
    }

    concurrency::Executor& main_;
    Logger logger_;
    Options options_;
    const int wake_;
    std::mutex mutex_;
    std::deque<Request> requests_;
    bool stopping_ = false;
    // The bus thread's own.
    BusHandle bus_;
    sd_bus_slot* statusSlot_ = nullptr;
    struct PlayerActivity {
        std::string status;
        std::uint64_t lastChange = 0; // 0: never seen changing
    };
    // By unique name.
    std::map<std::string, PlayerActivity> activity_;
    std::uint64_t changes_ = 0;
    bool reportedUnavailable_ = false;
    std::optional<std::string> reported_; // the player the last query answered with
    // The player pause() paused, until play(); unconfirmed when the Pause call's answer did not come in time.
    struct PausedPlayer {
        std::string uniqueName;
        bool confirmed = true;
    };
    std::optional<PausedPlayer> paused_;
    std::thread thread_;
};

MprisNowPlaying::MprisNowPlaying(concurrency::Executor& main, Logger logger)
    : MprisNowPlaying(main, std::move(logger), Options{}) {}

MprisNowPlaying::MprisNowPlaying(concurrency::Executor& main, Logger logger, Options options)
    : main_(main), logger_(std::move(logger)), options_(std::move(options)) {}

MprisNowPlaying::~MprisNowPlaying() = default;

MprisNowPlaying::BusThread& MprisNowPlaying::bus() {
    if (!bus_)
        bus_ = std::make_unique<BusThread>(main_, logger_, options_);
    return *bus_;
}

void MprisNowPlaying::fetchNowPlaying(Completion completion) {
    bus().submit(BusThread::Fetch{std::move(completion)});
}

void MprisNowPlaying::pause() {
    bus().submit(BusThread::Pause{});
}

void MprisNowPlaying::play() {
    bus().submit(BusThread::Play{});
}

} // namespace orvane::platform::linux_host
