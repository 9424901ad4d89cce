#include "platform/linux/desktop/MprisNowPlaying.h"

#include "concurrency/Executor.h"
#include "platform/linux/desktop/MprisPlayerActivity.h"
#include "platform/linux/desktop/MprisPlayerChoice.h"
#include "platform/linux/desktop/SdBusCallBatch.h"

#include <algorithm>
#include <atomic>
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
#include <tuple>
#include <unistd.h>
#include <variant>

namespace orvane::platform::linux_host {
namespace {

constexpr const char* kMprisPath = "/org/mpris/MediaPlayer2";
constexpr const char* kMprisRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kMprisPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kBusDaemon = "org.freedesktop.DBus";
constexpr const char* kBusDaemonPath = "/org/freedesktop/DBus";
// Who takes or lets go a player name, heard while we listen: a player that joins the bus is one we saw start.
constexpr const char* kPlayerNameOwnersMatch =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0namespace='org.mpris.MediaPlayer2'";

// What one query takes from the bus at most. A desktop has a handful of players; a client that owns many player names
// (or many clients) must not make a query, or the memory it needs, grow without end.
constexpr std::size_t kMprisNamesRead = 256;
constexpr std::size_t kMprisPlayersAsked = 32;
// Between queries, the players seen joining the bus that are remembered, and asked for their status at once.
constexpr std::size_t kMprisJoinersRemembered = kMprisNamesRead;
constexpr std::size_t kMprisJoinersAsked = kMprisPlayersAsked;
// "Playing", "Paused" or "Stopped"; a desktop id. Longer values are refused, not copied.
constexpr std::size_t kMprisStatusBytes = 16;
constexpr std::size_t kMprisDesktopEntryBytes = 255;

// The connection, closed with what it still has to send written out.
struct MprisBusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using MprisBus = std::unique_ptr<sd_bus, MprisBusUnref>;

std::string busFailureText(std::string_view step, int result) {
    return std::string(step) + ": " + std::strerror(-result);
}

std::expected<MprisBus, std::string> connectSessionBus(const std::optional<std::string>& address,
                                                       std::chrono::milliseconds answerLimit) {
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
    MprisBus bus(raw);
    if (result < 0)
        return std::unexpected(busFailureText("no session bus", result));
    // A player asked for its status as it joins the bus answers within this, or its answer is not waited for.
    const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(answerLimit).count();
    sd_bus_set_method_call_timeout(bus.get(), static_cast<std::uint64_t>(limit));
    return bus;
}

SdBusMessage propertyCall(sd_bus* bus, const std::string& player, const char* interface, const char* property) {
    auto call = SdBusCallBatch::methodCall(bus, player.c_str(), kMprisPath, kPropertiesInterface, "Get");
    if (call && sd_bus_message_append(call.get(), "ss", interface, property) < 0)
        return nullptr;
    return call;
}

// A string property's value from a Get reply; none when the reply holds no string or one longer than `limit`.
std::optional<std::string> boundedString(sd_bus_message* reply, std::size_t limit, std::size_t& refusedBytes) {
    const char* value = nullptr;
    if (reply == nullptr || sd_bus_message_is_method_error(reply, nullptr) ||
        sd_bus_message_enter_container(reply, 'v', "s") <= 0 || sd_bus_message_read(reply, "s", &value) < 0 ||
        value == nullptr)
        return std::nullopt;
    const std::string_view text(value);
    if (text.size() > limit) {
        refusedBytes = text.size();
        return std::nullopt;
    }
    return std::string(text);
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
                sd_bus_message_read(message, "s", &status) < 0 || status == nullptr ||
                std::string_view(status).size() > kMprisStatusBytes)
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

    // Whatever the thread waits for (a player's answer included) gives way to the stop at once.
    ~BusThread() {
        stopping_ = true;
        signalWake();
        if (thread_.joinable())
            thread_.join();
        // The match slots hold the connection: they go first.
        unlisten();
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
        while (!stopping_) {
            std::deque<Request> batch;
            {
                std::lock_guard lock(mutex_);
                batch.swap(requests_);
            }
            for (auto& request : batch) {
                if (stopping_)
                    return;
                std::visit([this](auto& r) { handle(r); }, request);
            }
            waitForWork();
        }
    }

    // Processes what the bus delivered, then sleeps until the bus or a request wakes the thread. A request that came
    // while the thread waited for players may have taken its wake-up with it: it is looked for before sleeping.
    void waitForWork() {
        if (bus_) {
            int processed = 0;
            while ((processed = sd_bus_process(bus_.get(), nullptr)) > 0) {
            }
            if (processed < 0)
                dropBus("the session bus went away");
        }
        {
            std::lock_guard lock(mutex_);
            if (!requests_.empty() || stopping_)
                return;
        }
        pollfd descriptors[2] = {{wake_, POLLIN, 0}, {-1, 0, 0}};
        if (bus_)
            descriptors[1] = {sd_bus_get_fd(bus_.get()), static_cast<short>(sd_bus_get_events(bus_.get())), 0};
        if (::poll(descriptors, bus_ ? 2 : 1, bus_ ? pollTimeout() : -1) < 0 && errno != EINTR)
            return;
        std::uint64_t count = 0;
        (void)::read(wake_, &count, sizeof count);
    }

    // Milliseconds until the bus wants to be processed again; -1: no deadline.
    int pollTimeout() const {
        std::uint64_t deadline = 0;
        if (sd_bus_get_timeout(bus_.get(), &deadline) < 0 || deadline == UINT64_MAX)
            return -1;
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const std::uint64_t nowMicros =
            static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(now.tv_nsec) / 1'000;
        return deadline <= nowMicros ? 0 : static_cast<int>((deadline - nowMicros + 999) / 1'000);
    }

    bool ensureBus() {
        if (bus_)
            return true;
        auto connected = connectSessionBus(options_.busAddress, options_.answerLimit);
        if (!connected) {
            if (!reportedUnavailable_)
                logger_.info("now_playing_unavailable", {{"reason", connected.error(), Privacy::publicValue}});
            reportedUnavailable_ = true;
            return false;
        }
        reportedUnavailable_ = false;
        bus_ = std::move(*connected);
        listen();
        return true;
    }

    // Subscribes to the players' changes and to who joins and leaves as a player. The bus installs both before it
    // answers the first query's calls, sent after them: no change between the two goes unheard. Nothing waits for the
    // bus's answer; a subscription refused is logged and goes without.
    void listen() {
        int matched =
            sd_bus_match_signal_async(bus_.get(), &statusSlot_, nullptr, kMprisPath, kPropertiesInterface,
                                      "PropertiesChanged", &BusThread::propertiesChanged, &BusThread::subscribed, this);
        if (matched >= 0)
            matched = sd_bus_add_match_async(bus_.get(), &ownerSlot_, kPlayerNameOwnersMatch,
                                             &BusThread::playerNameOwnerChanged, &BusThread::subscribed, this);
        if (matched < 0)
            logger_.notice("now_playing_unheard", {{"reason", busFailureText("match", matched), Privacy::publicValue}});
    }

    void unlisten() {
        statusSlot_ = sd_bus_slot_unref(statusSlot_);
        ownerSlot_ = sd_bus_slot_unref(ownerSlot_);
    }

    static int subscribed(sd_bus_message* reply, void* self, sd_bus_error*) {
        if (const sd_bus_error* error = sd_bus_message_get_error(reply)) {
            static_cast<BusThread*>(self)->logger_.notice(
                "now_playing_unheard",
                {{"reason", std::string("match: ") + (error->message ? error->message : error->name),
                  Privacy::publicValue}});
        }
        return 0;
    }

    void dropBus(const char* reason) {
        logger_.info("now_playing_bus_lost", {{"reason", reason, Privacy::publicValue}});
        unlisten();
        // Its calls in flight go with it, unanswered.
        bus_.reset();
        joinersAsked_ = 0;
        activity_.clear();
    }

    static int propertiesChanged(sd_bus_message* message, void* self, sd_bus_error*) {
        const char* sender = sd_bus_message_get_sender(message);
        if (const auto status = changedPlaybackStatus(message); sender != nullptr && status)
            static_cast<BusThread*>(self)->activity_.heard(sender, *status);
        return 0;
    }

    // A player that joins is asked for its status at once: it may never announce that it plays.
    static int playerNameOwnerChanged(sd_bus_message* message, void* self, sd_bus_error*) {
        auto* thread = static_cast<BusThread*>(self);
        const char* name = nullptr;
        const char* oldOwner = nullptr;
        const char* newOwner = nullptr;
        if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0 || name == nullptr ||
            !std::string_view(name).starts_with(MprisNowPlaying::kPlayerBusPrefix))
            return 0;
        if (oldOwner != nullptr && *oldOwner != '\0')
            thread->activity_.left(oldOwner);
        if (newOwner != nullptr && *newOwner != '\0' && thread->activity_.joined(newOwner))
            thread->askStatusOfJoiner(newOwner);
        return 0;
    }

    void askStatusOfJoiner(const char* player) {
        if (joinersAsked_ >= kMprisJoinersAsked)
            return; // its first signal, or the next query, tells
        const int sent = sd_bus_call_method_async(bus_.get(), nullptr, player, kMprisPath, kPropertiesInterface, "Get",
                                                  &BusThread::joinerStatusAnswered, this, "ss", kMprisPlayerInterface,
                                                  "PlaybackStatus");
        if (sent >= 0)
            ++joinersAsked_;
    }

    static int joinerStatusAnswered(sd_bus_message* reply, void* self, sd_bus_error*) {
        auto* thread = static_cast<BusThread*>(self);
        --thread->joinersAsked_;
        std::size_t refusedBytes = 0;
        const char* sender = sd_bus_message_get_sender(reply);
        if (const auto status = boundedString(reply, kMprisStatusBytes, refusedBytes); sender != nullptr && status)
            thread->activity_.heard(sender, *status);
        return 0;
    }

    // Waits for a batch's answers; false when the thread is stopping or the bus went away meanwhile.
    bool answersOf(SdBusCallBatch& batch) {
        switch (batch.wait(wake_, stopping_)) {
        case SdBusCallBatch::End::answered:
        case SdBusCallBatch::End::deadline:
            return true;
        case SdBusCallBatch::End::stopped:
            return false;
        case SdBusCallBatch::End::busFailed:
            dropBus("the session bus went away");
            return false;
        }
        return false;
    }

    void handle(Fetch& fetch) {
        std::optional<NowPlayingItem> answer;
        reported_.reset();
        if (ensureBus()) {
            auto players = currentPlayers(std::chrono::steady_clock::now() + options_.answerLimit);
            if (const auto chosen = chooseNowPlaying(players)) {
                const auto& player = players[*chosen];
                answer = NowPlayingItem{.isPlaying = true, .bundleIdentifier = mprisPlayerIdentity(player)};
                reported_ = player.uniqueName;
            }
        }
        if (!stopping_)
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
            const auto status = playbackStatus(player.uniqueName);
            if (!status || *status != "Paused") {
                logger_.info("now_playing_resume_skipped",
                             {{"status", status ? *status : "unknown", Privacy::publicValue}});
                return;
            }
        }
        (void)call(player.uniqueName, "Play");
    }

    // The MPRIS names on the bus, at most kMprisNamesRead of them, in the bus's order; none when the wait was cut
    // short.
    std::optional<std::vector<std::string>> playerNames(std::chrono::steady_clock::time_point deadline) {
        SdBusCallBatch batch(bus_.get(), deadline);
        const auto list =
            batch.send(SdBusCallBatch::methodCall(bus_.get(), kBusDaemon, kBusDaemonPath, kBusDaemon, "ListNames"));
        if (!answersOf(batch))
            return std::nullopt;
        std::vector<std::string> names;
        sd_bus_message* reply = batch.reply(list);
        if (reply == nullptr || sd_bus_message_enter_container(reply, 'a', "s") <= 0)
            return names;
        const char* name = nullptr;
        while (names.size() < kMprisNamesRead && sd_bus_message_read(reply, "s", &name) > 0) {
            if (name != nullptr && std::string_view(name).starts_with(MprisNowPlaying::kPlayerBusPrefix))
                names.emplace_back(name);
        }
        return names;
    }

    // One player name per connection that owns any (a player owns one; a client owning many is asked once), the
    // connections that played most recently first, at most kMprisPlayersAsked of them. The owners found are the players
    // known from now on (`listingMark`: see MprisPlayerActivity::listed).
    std::optional<std::vector<std::string>> namesToAsk(std::vector<std::string> names, std::uint64_t listingMark,
                                                       std::chrono::steady_clock::time_point deadline) {
        std::sort(names.begin(), names.end());
        SdBusCallBatch batch(bus_.get(), deadline);
        for (const auto& name : names) {
            auto call = SdBusCallBatch::methodCall(bus_.get(), kBusDaemon, kBusDaemonPath, kBusDaemon, "GetNameOwner");
            if (call && sd_bus_message_append(call.get(), "s", name.c_str()) < 0)
                call.reset();
            (void)batch.send(std::move(call));
        }
        if (!answersOf(batch))
            return std::nullopt;
        std::map<std::string, std::string> nameByOwner;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const char* owner = nullptr;
            if (sd_bus_message* reply = batch.reply(i); reply && sd_bus_message_read(reply, "s", &owner) > 0 && owner)
                nameByOwner.try_emplace(owner, names[i]); // names are sorted: the first name of each owner
        }
        std::vector<std::pair<std::string, std::string>> owners(nameByOwner.begin(), nameByOwner.end());
        std::vector<std::string> players;
        for (const auto& owner : owners)
            players.push_back(owner.first);
        activity_.listed(players, listingMark);
        const auto recency = [this](const std::string& owner) {
            return std::tuple(activity_.lastChange(owner), uniqueNameSerial(owner));
        };
        std::sort(owners.begin(), owners.end(),
                  [&](const auto& a, const auto& b) { return recency(a.first) > recency(b.first); });
        if (owners.size() > kMprisPlayersAsked) {
            logger_.info("now_playing_players_left_out",
                         {{"owners", std::to_string(owners.size()), Privacy::publicValue}});
            owners.resize(kMprisPlayersAsked);
        }
        std::vector<std::string> asked;
        for (auto& owner : owners)
            asked.push_back(std::move(owner.second));
        return asked;
    }

    // Every player asked at once for its status and desktop entry, under one deadline: a player that does not answer
    // in time counts as not playing, and holds up nobody else. Each answer is heard as it comes, among the players'
    // signals: one that changed without a word is seen changing here, one that only repeats itself is not.
    std::vector<MprisPlayerState> currentPlayers(std::chrono::steady_clock::time_point deadline) {
        std::vector<MprisPlayerState> players;
        const auto listingMark = activity_.markBeforeListing();
        auto names = playerNames(deadline);
        auto asked = names ? namesToAsk(std::move(*names), listingMark, deadline) : std::nullopt;
        if (!asked)
            return players;
        SdBusCallBatch batch(bus_.get(), deadline);
        for (const auto& name : *asked) {
            (void)batch.send(propertyCall(bus_.get(), name, kMprisPlayerInterface, "PlaybackStatus"));
            (void)batch.send(propertyCall(bus_.get(), name, kMprisRootInterface, "DesktopEntry"));
        }
        batch.observeReplies([this](std::size_t call, sd_bus_message* reply) {
            std::size_t refusedBytes = 0;
            const char* sender = sd_bus_message_get_sender(reply);
            if (call % 2 != 0 || sender == nullptr)
                return;
            if (const auto status = boundedString(reply, kMprisStatusBytes, refusedBytes))
                activity_.heard(sender, *status);
        });
        if (!answersOf(batch))
            return players;
        std::size_t silent = 0;
        for (std::size_t i = 0; i < asked->size(); ++i) {
            sd_bus_message* status = batch.reply(2 * i);
            const char* sender = status ? sd_bus_message_get_sender(status) : nullptr;
            std::size_t refusedBytes = 0;
            auto playback = boundedString(status, kMprisStatusBytes, refusedBytes);
            auto desktopEntry = boundedString(batch.reply(2 * i + 1), kMprisDesktopEntryBytes, refusedBytes);
            if (refusedBytes > 0)
                logger_.info("now_playing_property_refused",
                             {{"bytes", std::to_string(refusedBytes), Privacy::publicValue}});
            if (!playback || sender == nullptr) {
                silent += batch.failure(2 * i) == -ETIMEDOUT ? 1 : 0;
                continue; // gone, or too slow to answer: not a player that plays now
            }
            // What it said last: its answer, or a signal that came after it while others were still awaited.
            MprisPlayerState player{.busName = (*asked)[i],
                                    .uniqueName = sender,
                                    .playbackStatus = activity_.status(sender).value_or(*playback),
                                    .desktopEntry = std::move(desktopEntry),
                                    .lastStatusChange = activity_.lastChange(sender)};
            players.push_back(std::move(player));
        }
        if (silent != silentPlayers_)
            logger_.info("now_playing_players_silent", {{"count", std::to_string(silent), Privacy::publicValue}});
        silentPlayers_ = silent;
        return players;
    }

    std::optional<std::string> playbackStatus(const std::string& player) {
        SdBusCallBatch batch(bus_.get(), std::chrono::steady_clock::now() + options_.answerLimit);
        const auto status = batch.send(propertyCall(bus_.get(), player, kMprisPlayerInterface, "PlaybackStatus"));
        std::size_t refusedBytes = 0;
        return answersOf(batch) ? boundedString(batch.reply(status), kMprisStatusBytes, refusedBytes) : std::nullopt;
    }

    // A negative errno when the call failed or its answer did not come in time (-ETIMEDOUT).
    int call(const std::string& player, const char* method) {
        SdBusCallBatch batch(bus_.get(), std::chrono::steady_clock::now() + options_.answerLimit);
        const auto sent = batch.send(
            SdBusCallBatch::methodCall(bus_.get(), player.c_str(), kMprisPath, kMprisPlayerInterface, method));
        if (!answersOf(batch))
            return -ECANCELED;
        const int result = batch.failure(sent);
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
    std::atomic<bool> stopping_ = false;
    // The bus thread's own.
    MprisBus bus_;
    sd_bus_slot* statusSlot_ = nullptr;
    sd_bus_slot* ownerSlot_ = nullptr;
    MprisPlayerActivity activity_{kMprisJoinersRemembered};
    std::size_t joinersAsked_ = 0; // their answers still awaited
    std::size_t silentPlayers_ = 0;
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
