/*
 * Simulates a two-ended supervisor connection inside one process. A client end and a helper end
 * share one SimSupervisorChannel, which carries each call and reply as delayed work on the
 * receiving side's delivery context. The remote proxies (SimRemoteService for the client,
 * SimRemoteApp for the helper) turn an interface call into channel->call. That delivery passes the
 * peer checks, invokes the object the other side exported, and routes its answer back through
 * resolve. Handlers, requirement and exported object must be set before activate, or they are
 * ignored. Activating the client end offers the channel to the helper process's SimSupervisorIpc,
 * whose listener accepts or refuses it, and end tears down both sides at once.
 */
#include "platform/sim/SimSupervisorIpc.h"

#include "platform/sim/SimSupervisionWorld.h"

#include <atomic>

namespace orvane::platform::sim {
namespace {

// Prefixes every simulated error detail, e.g. "supervisor connection: the peer went away".
SupervisorIpcError simIpcError(SupervisorIpcErrorCode code, std::string detail) {
    return SupervisorIpcError(code, "supervisor connection: " + std::move(detail));
}

// Gives a reply at most once, from any thread.
template <class Value>
std::function<void(Value)> simReplyOnce(std::shared_ptr<SimSupervisorChannel> channel, int caller, std::uint64_t callId,
                                        std::function<void(Value)> reply) {
    // Every copy of the returned function shares this flag. A second call, even from another
    // thread, finds it already true and returns; exchange makes the test and the set one atomic
    // step.
    auto given = std::make_shared<std::atomic<bool>>(false);
    return [channel = std::move(channel), caller, callId, reply = std::move(reply), given](Value value) {
        if (given->exchange(true))
            return;
        // The reply does not run here. It travels back to the caller's side through resolve, which
        // delays it, re-checks the peer and drops it if the call was already settled by an error.
        channel->resolve(caller, callId, [reply, value = std::move(value)] {
            if (reply)
                reply(value);
        });
    };
}

// Client-side proxy of the helper's exported service. Each method becomes a call from the client
// side whose delivery runs on the helper's context.
class SimRemoteService final : public SupervisorService {
public:
    SimRemoteService(std::shared_ptr<SimSupervisorChannel> channel, SupervisorConnection::ErrorHandler onError)
        : channel_(std::move(channel)), onError_(std::move(onError)) {}

    void bindTask(SupervisorBindRequest request, SupervisorTextReply reply) override {
        // Held through a shared_ptr, so the delivery lambda carries the request by pointer and
        // moves it into bindTask only on arrival.
        auto shared = std::make_shared<SupervisorBindRequest>(std::move(request));
        channel_->call(
            SimSupervisorChannel::kClient,
            [shared, reply = std::move(reply)](SimSupervisorChannel& channel, std::uint64_t callId) {
                // If the helper exported no service, nothing replies and the call stays pending
                // until end fails it with an error.
                auto service = channel.exportedService();
                if (service)
                    service->bindTask(std::move(*shared),
                                      simReplyOnce<std::string>(channel.shared_from_this(),
                                                                SimSupervisorChannel::kClient, callId, reply));
            },
            onError_);
    }

    void heartbeat(SupervisorHeartbeat heartbeat, SupervisorTextReply reply) override {
        channel_->call(
            SimSupervisorChannel::kClient,
            [heartbeat = std::move(heartbeat), reply = std::move(reply)](SimSupervisorChannel& channel,
                                                                         std::uint64_t callId) {
                auto service = channel.exportedService();
                if (service)
                    service->heartbeat(heartbeat,
                                       simReplyOnce<std::string>(channel.shared_from_this(),
                                                                 SimSupervisorChannel::kClient, callId, reply));
            },
            onError_);
    }

private:
    std::shared_ptr<SimSupervisorChannel> channel_;
    SupervisorConnection::ErrorHandler onError_;
};

// Helper-side proxy of the client's exported app. All three methods funnel through send, each with
// a lambda that replays the call on the real app.
class SimRemoteApp final : public SupervisorApp {
public:
    SimRemoteApp(std::shared_ptr<SimSupervisorChannel> channel, SupervisorConnection::ErrorHandler onError)
        : channel_(std::move(channel)), onError_(std::move(onError)) {}

    void applyPressure(std::int64_t level, std::string generation, SupervisorBoolReply reply) override {
        send(
            [level, generation = std::move(generation)](SupervisorApp& app, SupervisorBoolReply answer) mutable {
                app.applyPressure(level, std::move(generation), std::move(answer));
            },
            std::move(reply));
    }
    void reportMonitorHealth(std::string event, std::string generation, SupervisorBoolReply reply) override {
        send(
            [event = std::move(event), generation = std::move(generation)](SupervisorApp& app,
                                                                           SupervisorBoolReply answer) mutable {
                app.reportMonitorHealth(std::move(event), std::move(generation), std::move(answer));
            },
            std::move(reply));
    }
    void prepareForTermination(std::string generation, bool enforceDeadline, SupervisorBoolReply reply) override {
        send(
            [generation = std::move(generation), enforceDeadline](SupervisorApp& app,
                                                                  SupervisorBoolReply answer) mutable {
                app.prepareForTermination(std::move(generation), enforceDeadline, std::move(answer));
            },
            std::move(reply));
    }

private:
    // Wraps the bound app call in a delivery from the helper side. The reply is made once-only and
    // resolved back to the helper side's pending entry.
    void send(std::function<void(SupervisorApp&, SupervisorBoolReply)> invoke, SupervisorBoolReply reply) {
        channel_->call(
            SimSupervisorChannel::kHelper,
            [invoke = std::move(invoke), reply = std::move(reply)](SimSupervisorChannel& channel,
                                                                   std::uint64_t callId) {
                // With no exported app, the call stays pending until the channel ends.
                auto app = channel.exportedApp();
                if (app)
                    invoke(*app, simReplyOnce<bool>(channel.shared_from_this(), SimSupervisorChannel::kHelper, callId,
                                                    reply));
            },
            onError_);
    }

    std::shared_ptr<SimSupervisorChannel> channel_;
    SupervisorConnection::ErrorHandler onError_;
};

// The client's view of a channel: every setter, activate and invalidate forwards with side
// kClient, and the exported object is the app the helper will call.
class SimClientEnd final : public SupervisorClientConnection {
public:
    explicit SimClientEnd(std::shared_ptr<SimSupervisorChannel> channel) : channel_(std::move(channel)) {}

    void setInterruptionHandler(Handler handler) override {
        channel_->setInterruptionHandler(SimSupervisorChannel::kClient, std::move(handler));
    }
    void setInvalidationHandler(Handler handler) override {
        channel_->setInvalidationHandler(SimSupervisorChannel::kClient, std::move(handler));
    }
    void setPeerRequirement(CodeRequirement requirement) override {
        channel_->setPeerRequirement(SimSupervisorChannel::kClient, std::move(requirement));
    }
    void activate() override { channel_->activate(SimSupervisorChannel::kClient); }
    void invalidate() override {
        channel_->end(SimSupervisorChannel::kClient, SimSupervisorChannel::Ending::localInvalidation);
    }
    std::optional<SupervisorPeer> peer() const override { return channel_->peer(SimSupervisorChannel::kClient); }
    void setExportedObject(std::shared_ptr<SupervisorApp> object) override {
        channel_->setExportedApp(std::move(object));
    }
    std::shared_ptr<SupervisorService> remoteService(ErrorHandler onError) override {
        return std::make_shared<SimRemoteService>(channel_, std::move(onError));
    }

private:
    std::shared_ptr<SimSupervisorChannel> channel_;
};

// Mirror of SimClientEnd for the helper side, created in offerNow when a channel reaches the
// listener.
class SimHelperEnd final : public SupervisorHelperConnection {
public:
    explicit SimHelperEnd(std::shared_ptr<SimSupervisorChannel> channel) : channel_(std::move(channel)) {}

    void setInterruptionHandler(Handler handler) override {
        channel_->setInterruptionHandler(SimSupervisorChannel::kHelper, std::move(handler));
    }
    void setInvalidationHandler(Handler handler) override {
        channel_->setInvalidationHandler(SimSupervisorChannel::kHelper, std::move(handler));
    }
    void setPeerRequirement(CodeRequirement requirement) override {
        channel_->setPeerRequirement(SimSupervisorChannel::kHelper, std::move(requirement));
    }
    void activate() override { channel_->activate(SimSupervisorChannel::kHelper); }
    void invalidate() override {
        channel_->end(SimSupervisorChannel::kHelper, SimSupervisorChannel::Ending::localInvalidation);
    }
    std::optional<SupervisorPeer> peer() const override { return channel_->peer(SimSupervisorChannel::kHelper); }
    void setExportedObject(std::shared_ptr<SupervisorService> object) override {
        channel_->setExportedService(std::move(object));
    }
    // Each call builds a new proxy; proxies share the channel but each keeps its own error
    // handler.
    std::shared_ptr<SupervisorApp> remoteApp(ErrorHandler onError) override {
        return std::make_shared<SimRemoteApp>(channel_, std::move(onError));
    }

private:
    std::shared_ptr<SimSupervisorChannel> channel_;
};

} // namespace

// Each side gets its own delivery context, so messages to the client and to the helper run on
// separate queues. A helperPid of 0 makes the client's activate end the channel.
SimSupervisorChannel::SimSupervisorChannel(SimSupervisionWorld& world, std::int32_t clientPid, std::int32_t helperPid)
    : world_(world) {
    sides_[kClient].pid = clientPid;
    sides_[kHelper].pid = helperPid;
    sides_[kClient].context = world.makeDeliveryContext("sim-supervisor-client");
    sides_[kHelper].context = world.makeDeliveryContext("sim-supervisor-helper");
}

bool SimSupervisorChannel::involves(std::int32_t pid) const {
    return sides_[kClient].pid == pid || sides_[kHelper].pid == pid;
}

// Both end and abandon mark the two sides together, so this turns false only after one of them.
bool SimSupervisorChannel::isOpen() const {
    std::lock_guard lock(mutex_);
    return !sides_[kClient].ended || !sides_[kHelper].ended;
}

// Setters take effect only before the owning side activates and while it has not ended; later
// calls are silently dropped. The app belongs to the client end and the service to the helper end.
void SimSupervisorChannel::setExportedApp(std::shared_ptr<SupervisorApp> object) {
    std::lock_guard lock(mutex_);
    if (!sides_[kClient].activated && !sides_[kClient].ended)
        exportedApp_ = std::move(object);
}

void SimSupervisorChannel::setExportedService(std::shared_ptr<SupervisorService> object) {
    std::lock_guard lock(mutex_);
    if (!sides_[kHelper].activated && !sides_[kHelper].ended)
        exportedService_ = std::move(object);
}

// Same gate as the exported objects: a handler set after activate is dropped.
void SimSupervisorChannel::setInterruptionHandler(int side, SupervisorConnection::Handler handler) {
    std::lock_guard lock(mutex_);
    if (!sides_[side].activated && !sides_[side].ended)
        sides_[side].onInterruption = std::move(handler);
}

void SimSupervisorChannel::setInvalidationHandler(int side, SupervisorConnection::Handler handler) {
    std::lock_guard lock(mutex_);
    if (!sides_[side].activated && !sides_[side].ended)
        sides_[side].onInvalidation = std::move(handler);
}

void SimSupervisorChannel::setPeerRequirement(int side, CodeRequirement requirement) {
    std::lock_guard lock(mutex_);
    if (!sides_[side].activated && !sides_[side].ended)
        sides_[side].requirement = std::move(requirement);
}

// A second activation, or one after end, is a no-op. Messages held while the side was inactive are
// reposted with latency outside the lock, in arrival order.
void SimSupervisorChannel::activate(int side) {
    std::vector<std::function<void()>> held;
    {
        std::lock_guard lock(mutex_);
        if (sides_[side].activated || sides_[side].ended)
            return;
        sides_[side].activated = true;
        held = std::move(sides_[side].held);
    }
    for (auto& work : held)
        post(side, std::move(work));
    // Only the client's activation starts the connection; the helper end is activated by whoever
    // accepts it in the listener.
    if (side != kClient)
        return;
    // The system starts the service for the client's connection.
    auto helper = world_.process(sides_[kHelper].pid);
    // With no service pid, or a missing or dead helper process, both sides are ended with
    // invalidation notices only.
    if (sides_[kHelper].pid == 0 || !helper || !helper->alive) {
        end(kClient, Ending::systemInvalidation);
        return;
    }
    // Hands the channel to the helper process's IPC port, which holds it until that process
    // resumes its listener.
    world_.supervisorIpc(sides_[kHelper].pid).offer(shared_from_this());
}

std::optional<SupervisorPeer> SimSupervisorChannel::peer(int side) const {
    // The peer is whatever process the world currently has for the other side's pid; none gives
    // nullopt.
    const auto other = world_.process(sides_[1 - side].pid);
    if (!other)
        return std::nullopt;
    return SupervisorPeer{other->pid, other->uid};
}

// Ids start at 1, so 0 means "not registered". A side that is not active, or already ended, gets
// the invalidated error at once and nothing is sent. The pending entry lives on the sender's side
// until resolve or end removes it.
void SimSupervisorChannel::call(int side, Delivery deliver, SupervisorConnection::ErrorHandler onError) {
    const int receiver = 1 - side;
    std::uint64_t callId = 0;
    {
        std::lock_guard lock(mutex_);
        if (sides_[side].activated && !sides_[side].ended) {
            callId = nextCall_++;
            sides_[side].pending.emplace(callId, PendingCall{onError});
        }
    }
    if (callId == 0) {
        if (onError)
            onError(simIpcError(SupervisorIpcErrorCode::invalidated, "the connection is not active"));
        return;
    }
    auto self = shared_from_this();
    // Checks run on arrival, not when sending, so a peer that died while the message was in flight
    // is refused then.
    auto arrive = [self, receiver, callId, deliver = std::move(deliver)] {
        if (!self->passesChecks(receiver))
            return;
        deliver(*self, callId);
    };
    std::lock_guard lock(mutex_);
    // A receiver not yet activated, such as the helper before its listener accepts, holds the
    // message, and activate posts it later. An ended receiver still gets the post, and
    // passesChecks drops it.
    if (!sides_[receiver].activated && !sides_[receiver].ended) {
        sides_[receiver].held.push_back(std::move(arrive));
        return;
    }
    auto context = sides_[receiver].context;
    const auto latency = world_.messageLatency();
    context->postAfter(latency, std::move(arrive));
}

// Trust needs both processes to exist, the sender alive, the same uid and, if the receiver set a
// requirement, that the sender's running code meets it. A failure ends the channel as peerRefused
// by the receiver. The requirement is copied under the lock and the end call made after it,
// because end takes the same non-recursive mutex.
bool SimSupervisorChannel::passesChecks(int receiver) {
    const int sender = 1 - receiver;
    std::optional<CodeRequirement> requirement;
    {
        std::lock_guard lock(mutex_);
        if (sides_[receiver].ended)
            return false;
        requirement = sides_[receiver].requirement;
    }
    const auto from = world_.process(sides_[sender].pid);
    const auto to = world_.process(sides_[receiver].pid);
    bool trusted = from && to && from->alive && from->uid == to->uid;
    if (trusted && requirement)
        trusted = world_.codeIdentity().checkRunningCode(sides_[sender].pid, *requirement).has_value();
    if (!trusted)
        end(receiver, Ending::peerRefused);
    return trusted;
}

std::shared_ptr<SupervisorApp> SimSupervisorChannel::exportedApp() const {
    std::lock_guard lock(mutex_);
    return exportedApp_;
}

std::shared_ptr<SupervisorService> SimSupervisorChannel::exportedService() const {
    std::lock_guard lock(mutex_);
    return exportedService_;
}

// side is the caller's side and the reply lands on its context. Checking with side as receiver
// checks the replying peer as the sender. Erasing the pending entry under the lock lets only one
// of reply and error reach the caller: erase returning 0 means end already took it.
void SimSupervisorChannel::resolve(int side, std::uint64_t callId, std::function<void()> deliverReply) {
    auto self = shared_from_this();
    auto arrive = [self, side, callId, deliverReply = std::move(deliverReply)] {
        // A reply is a message from the peer like any other.
        if (!self->passesChecks(side))
            return;
        {
            std::lock_guard lock(self->mutex_);
            auto& pending = self->sides_[side].pending;
            if (self->sides_[side].ended || pending.erase(callId) == 0)
                return;
        }
        deliverReply();
    };
    std::lock_guard lock(mutex_);
    // No reply is posted to a side already ended; end has settled its pending calls.
    if (sides_[side].ended)
        return;
    sides_[side].context->postAfter(world_.messageLatency(), std::move(arrive));
}

void SimSupervisorChannel::post(int side, std::function<void()> work) {
    sides_[side].context->postAfter(world_.messageLatency(), std::move(work));
}

// Whatever the cause, both sides are marked ended and their held messages dropped. The Ending only
// picks which sides get notices and what they hear: localInvalidation of kClient gives the client
// an invalidation and the helper an interruption plus an invalidation.
void SimSupervisorChannel::end(int side, Ending ending) {
    struct Notice {
        int side;
        bool interruption;
        bool invalidation;
    };
    std::vector<Notice> notices;
    switch (ending) {
    case Ending::localInvalidation:
    case Ending::peerRefused:
        notices = {{side, false, true}, {1 - side, true, true}};
        break;
    case Ending::processExit:
        notices = {{1 - side, true, true}};
        break;
    case Ending::systemInvalidation:
        notices = {{kClient, false, true}, {kHelper, false, true}};
        break;
    case Ending::systemInterruption:
        notices = {{kClient, true, true}, {kHelper, true, true}};
        break;
    }
    const SupervisorIpcError lostPeer = simIpcError(SupervisorIpcErrorCode::interrupted, "the peer went away");
    const SupervisorIpcError ended = simIpcError(SupervisorIpcErrorCode::invalidated, "the connection was invalidated");
    std::lock_guard lock(mutex_);
    // Once both sides have ended (by end or abandon), further calls do nothing, so notices go out
    // at most once.
    if (sides_[kClient].ended && sides_[kHelper].ended)
        return;
    for (auto& s : sides_) {
        if (s.ended)
            continue;
        s.ended = true;
        s.held.clear();
    }
    for (const auto& notice : notices) {
        auto& s = sides_[notice.side];
        // A noticed side's pending calls move into the posted task. It fails each with "peer went
        // away" if the side hears an interruption, otherwise with "invalidated", then runs the
        // interruption handler and then the invalidation handler.
        auto pending = std::move(s.pending);
        // The interruption handler is dropped unheard when the notice carries no interruption.
        auto onInterruption = notice.interruption ? std::move(s.onInterruption) : SupervisorConnection::Handler{};
        auto onInvalidation = std::move(s.onInvalidation);
        const auto error = notice.interruption ? lostPeer : ended;
        s.context->post([pending = std::move(pending), onInterruption = std::move(onInterruption),
                         onInvalidation = std::move(onInvalidation), error] {
            for (const auto& [id, call] : pending)
                if (call.onError)
                    call.onError(error);
            if (onInterruption)
                onInterruption();
            if (onInvalidation)
                onInvalidation();
        });
    }
    // Exported objects and handlers often hold their connection: dropping them here breaks that cycle.
    for (auto& s : sides_) {
        // Sides without a notice, such as the exiting side in processExit, lose their pending
        // calls and handlers without any of them running.
        s.pending.clear();
        s.onInterruption = nullptr;
        s.onInvalidation = nullptr;
    }
    exportedApp_.reset();
    exportedService_.reset();
}

// Unlike end, posts nothing: handlers and pending error callbacks are discarded without running.
void SimSupervisorChannel::abandon() {
    std::lock_guard lock(mutex_);
    for (auto& s : sides_) {
        s.ended = true;
        s.held.clear();
        s.pending.clear();
        s.onInterruption = nullptr;
        s.onInvalidation = nullptr;
    }
    exportedApp_.reset();
    exportedService_.reset();
}

// Always succeeds: an unknown service name gives helper pid 0, and the failure shows only when the
// client activates. The channel is registered with the world before the client end is returned.
std::expected<std::shared_ptr<SupervisorClientConnection>, SupervisorIpcError>
SimSupervisorIpc::connectToService(std::string_view serviceName) {
    const auto helperPid = world_.servicePid(serviceName);
    auto channel = std::make_shared<SimSupervisorChannel>(world_, pid_, helperPid.value_or(0));
    world_.registerChannel(channel);
    return std::make_shared<SimClientEnd>(std::move(channel));
}

// Fails unless the world lists this process as offering a service. A second call keeps the first
// handler and returns success. Offers that arrived before the listener existed are delivered now,
// in order.
std::expected<void, SupervisorIpcError> SimSupervisorIpc::resumeListener(AcceptHandler shouldAccept) {
    std::vector<std::shared_ptr<SimSupervisorChannel>> waiting;
    {
        std::lock_guard lock(mutex_);
        if (!world_.offersService(pid_))
            return std::unexpected(
                simIpcError(SupervisorIpcErrorCode::unavailable, "this process was not started as a service"));
        if (listener_)
            return {};
        listener_ = std::make_shared<AcceptHandler>(std::move(shouldAccept));
        listenerContext_ = world_.makeDeliveryContext("sim-supervisor-listener");
        waiting = std::move(offers_);
    }
    for (auto& channel : waiting)
        offerNow(std::move(channel));
    return {};
}

// Until the listener is resumed, the channel waits in offers_.
void SimSupervisorIpc::offer(std::shared_ptr<SimSupervisorChannel> channel) {
    {
        std::lock_guard lock(mutex_);
        if (!listener_) {
            offers_.push_back(std::move(channel));
            return;
        }
    }
    offerNow(std::move(channel));
}

// Listener and context are read under the lock; acceptance runs on the listener context. A channel
// already closed by then is skipped. If the handler returns false, the helper side invalidates
// locally, so the client hears an interruption and an invalidation.
void SimSupervisorIpc::offerNow(std::shared_ptr<SimSupervisorChannel> channel) {
    std::shared_ptr<AcceptHandler> listener;
    std::shared_ptr<concurrency::Executor> context;
    {
        std::lock_guard lock(mutex_);
        listener = listener_;
        context = listenerContext_;
    }
    context->post([listener, channel = std::move(channel)] {
        if (!channel->isOpen())
            return;
        if (!(*listener)(std::make_shared<SimHelperEnd>(channel)))
            channel->end(SimSupervisorChannel::kHelper, SimSupervisorChannel::Ending::localInvalidation);
    });
}

} // namespace orvane::platform::sim
