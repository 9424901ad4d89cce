/*
 * Runs the client's life as a chain of steps on its serial queue. activate posts connect, which
 * exports the callbacks, checks the helper's code identity and sends the bind. An accepted bind
 * starts a repeating timer on the main loop, and each tick sends an ordinal and the uptime. Every
 * failing path goes through becomeUnavailable, which hops to the queue, sets terminal_ once and
 * tears down through endConnection. Closures hold weak pointers, so steps still pending after the
 * client is destroyed do nothing.
 */
#include "orvane/shell/memory/PublicReleaseMemorySupervisorClient.h"

#include "concurrency/Runtime.h"
#include "orvane/diagnostics/evidence/MainThreadProbeCadence.h"
#include "platform/Crypto.h"
#include "platform/Process.h"
#include "shared/MemorySupervisorIdentifiers.h"

#include <cassert>
#include <limits>

namespace orvane {

namespace {

// These are the only reply strings accepted; any other reply to a bind or a heartbeat ends the
// client.
constexpr const char* kSupervisorBindReady = "ready";
constexpr const char* kSupervisorHeartbeatAccepted = "accepted";

} // namespace

// Returns the first info entry that yields a string. A first entry that is present but empty is
// still returned, and make then rejects it rather than falling back to the second.
std::optional<std::string> PublicReleaseMemorySupervisorClient::buildIdentifier(const platform::Process& process) {
    if (auto sha = process.infoString("TavrinSourceGitSHA"))
        return sha;
    return process.infoString("CFBundleVersion");
}

std::shared_ptr<PublicReleaseMemorySupervisorClient>
PublicReleaseMemorySupervisorClient::make(Dependencies dependencies, Handlers handlers) {
    const auto bundle = dependencies.process.bundleIdentifier();
    if (!bundle || !isMemorySupervisorAcceptedBundleIdentifier(*bundle))
        return nullptr;
    const auto build = buildIdentifier(dependencies.process);
    if (!build || build->empty() || build->size() > kMaximumBuildIdentifierLength)
        return nullptr;
    std::string generation;
    std::string launchNonce;
    // generation names this run in the exported callbacks, the bind and every heartbeat.
    // launchNonce travels only in the bind and the heartbeats.
    try {
        generation = dependencies.crypto.randomUuid().lowerString();
        launchNonce = dependencies.crypto.randomUuid().lowerString();
    } catch (const platform::CryptoError&) {
        return nullptr; // without fresh identifiers this run cannot be told from another
    }
    return std::make_shared<PublicReleaseMemorySupervisorClient>(dependencies, std::move(handlers), *bundle, *build,
                                                                 std::move(generation), std::move(launchNonce));
}

PublicReleaseMemorySupervisorClient::PublicReleaseMemorySupervisorClient(Dependencies dependencies, Handlers handlers,
                                                                         std::string bundleIdentifier,
                                                                         std::string buildIdentifier,
                                                                         std::string generation,
                                                                         std::string launchNonce)
    : runtime_(dependencies.runtime), ipc_(dependencies.ipc), queue_(runtime_.makeSerialQueue(kQueueLabel)),
      logger_(dependencies.log, kLogSubsystem, kLogCategory), generation_(std::move(generation)),
      launchNonce_(std::move(launchNonce)), bundleIdentifier_(std::move(bundleIdentifier)),
      buildIdentifier_(std::move(buildIdentifier)), handlers_(std::move(handlers)) {}

void PublicReleaseMemorySupervisorClient::activate() {
    // Connection state is queue-only, so the connection work is posted to the queue instead of
    // running on the caller's thread.
    onQueue(&PublicReleaseMemorySupervisorClient::connect);
}

void PublicReleaseMemorySupervisorClient::shutdown() {
    queue_->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self)
            return;
        // A regular quit is not a supervisor failure: no log line, no failure handler.
        self->terminal_ = true;
        self->endConnection();
    });
}

// Posts a member function to the queue without a lambda at each call site. If the client is gone
// by the time the block runs, the step is skipped.
void PublicReleaseMemorySupervisorClient::onQueue(void (PublicReleaseMemorySupervisorClient::*step)()) {
    queue_->async([weak = weak_from_this(), step] {
        if (auto self = weak.lock())
            ((*self).*step)();
    });
}

void PublicReleaseMemorySupervisorClient::onMain(std::function<void()> work) {
    runtime_.main().post(std::move(work));
}

void PublicReleaseMemorySupervisorClient::connect() {
    assert(queue_->isCurrent());
    // Returns on a repeated activate or an activate after the end, which keeps the client at one
    // connection per process.
    if (terminal_ || connection_)
        return;
    auto connection = ipc_.supervisorIpc.connectToService(platform::kMemorySupervisorServiceName);
    if (!connection) {
        becomeUnavailable();
        return;
    }
    callbacks_ = std::make_shared<MemorySupervisorAppCallbacks>(
        generation_,
        MemorySupervisorAppCallbacks::Handlers{handlers_.pressure, handlers_.finalization, handlers_.health},
        runtime_.main(), runtime_.clocks());
    (*connection)->setExportedObject(callbacks_);
    // Only the maker's helper under its own identifier may talk to us.
    const auto requirement =
        ipc_.codeIdentity.makeRequirement(kMemorySupervisorTeamIdentifier, platform::kMemorySupervisorServiceName);
    if (!requirement) {
        becomeUnavailable();
        return;
    }
    (*connection)->setPeerRequirement(*requirement);
    // One handler serves both interruption and invalidation. It closes the finalization gate
    // directly on the connection's thread, so a termination request is refused even before the
    // queue runs becomeUnavailable. Both captures are weak, so the handler keeps neither the
    // callbacks nor the client alive.
    const auto lost = [weakCallbacks = std::weak_ptr(callbacks_), weak = weak_from_this()] {
        if (auto callbacks = weakCallbacks.lock())
            callbacks->finalizationGate().markTerminal();
        if (auto self = weak.lock())
            self->becomeUnavailable();
    };
    (*connection)->setInterruptionHandler(lost);
    (*connection)->setInvalidationHandler(lost);
    connection_ = std::move(*connection);
    connection_->activate();
    // The connection checks what the helper sends us, but the bind hands it our task: make sure the process we
    // started is the maker's helper before anything goes out.
    if (const auto helper = connection_->peer();
        helper && !ipc_.codeIdentity.checkRunningCode(helper->pid, *requirement)) {
        becomeUnavailable();
        return;
    }

    auto task = ipc_.taskControl.ownTask();
    // Any IPC error on a call made through this service ends the client.
    auto service = connection_->remoteService([weak = weak_from_this()](const platform::SupervisorIpcError&) {
        if (auto self = weak.lock())
            self->becomeUnavailable();
    });
    // The bind needs both the task handle and the remote service; if either is missing, the client
    // ends.
    if (!task || !service) {
        becomeUnavailable();
        return;
    }
    service->bindTask(platform::SupervisorBindRequest{std::move(*task), bundleIdentifier_, buildIdentifier_,
                                                      generation_, launchNonce_},
                      [weak = weak_from_this(), queue = queue_](std::string reply) {
                          // The reply arrives on the connection's thread and moves to the queue,
                          // because handleBindReply touches queue-only state. The queue is
                          // captured strongly so this hop can always be posted, even if the client
                          // is already gone.
                          queue->async([weak, reply = std::move(reply)] {
                              if (auto self = weak.lock())
                                  self->handleBindReply(reply);
                          });
                      });
}

void PublicReleaseMemorySupervisorClient::handleBindReply(const std::string& reply) {
    // terminal_ catches a ready reply that raced with shutdown or a failure. Such a reply calls
    // becomeUnavailable, which then does nothing.
    if (reply != kSupervisorBindReady || terminal_) {
        becomeUnavailable();
        return;
    }
    // The bind notice and its health event are announced at most once per client.
    if (!connectionEvidence_.bound) {
        connectionEvidence_.bound = true;
        logger_.notice("memory_supervisor_bind_accepted");
        if (handlers_.health)
            onMain([handler = handlers_.health] { handler(MemorySafetyDiagnosticAction::helperBound); });
    }
    startHeartbeat();
}

void PublicReleaseMemorySupervisorClient::startHeartbeat() {
    assert(queue_->isCurrent());
    if (heartbeatTimer_) {
        becomeUnavailable(); // a second accepted bind is a protocol fault
        return;
    }
    // connection_ is checked before use, so a connection that has already ended turns into a
    // failure here rather than a null dereference.
    auto service = connection_
                       ? connection_->remoteService([weak = weak_from_this()](const platform::SupervisorIpcError&) {
                             if (auto self = weak.lock())
                                 self->becomeUnavailable();
                         })
                       : nullptr;
    if (!service) {
        becomeUnavailable();
        return;
    }
    {
        // The service is published under the mutex because the main thread reads it in
        // heartbeatTick.
        std::lock_guard lock(beatMutex_);
        beatService_ = std::move(service);
    }
    // The first heartbeat goes out at once, then one every 5 s. The beat is a lenient timer of the main loop, sent
    // from the wake that fires it: it rides on the main thread's wake for the responsiveness probe, and neither the
    // timer thread nor the queue wakes for it.
    std::weak_ptr<PublicReleaseMemorySupervisorClient> weak = weak_from_this();
    heartbeatTimer_.emplace(runtime_.main().scheduleRepeating(
        kHeartbeatInterval,
        [weak] {
            if (auto self = weak.lock())
                self->heartbeatTick();
        },
        kRideOnTheProbeLeeway));
    // The first tick is posted to the main thread rather than called here, because heartbeatTick
    // must run on the main thread.
    onMain([weak] {
        if (auto self = weak.lock())
            self->heartbeatTick();
    });
}

// On the main thread, so that a blocked main thread stops the heartbeats.
void PublicReleaseMemorySupervisorClient::heartbeatTick() {
    std::shared_ptr<platform::SupervisorService> service;
    std::uint64_t ordinal = 0;
    {
        std::lock_guard lock(beatMutex_);
        if (!beatService_)
            return; // the connection has ended
        // Ordinals run 1, 2, 3 and so on, since the counter starts at 0 and is incremented before
        // use. Rather than wrap to 0 after the largest value, the beat service is dropped and the
        // client ends.
        if (heartbeatOrdinal_ == std::numeric_limits<std::uint64_t>::max()) {
            beatService_.reset();
            becomeUnavailable();
            return;
        }
        ordinal = ++heartbeatOrdinal_;
        // The service is copied out so the call is made outside the lock. An endConnection running
        // at the same time only clears beatService_; the copy still sends this beat.
        service = beatService_;
    }
    // Whole nanoseconds straight from the clock: no conversion through a double that could leave the 64-bit range.
    const auto nanoseconds = runtime_.clocks().uptime().time_since_epoch().count();
    // A zero or negative count would not survive the cast to an unsigned value, so the client ends
    // instead of sending it.
    if (nanoseconds <= 0) {
        becomeUnavailable();
        return;
    }
    service->heartbeat(
        platform::SupervisorHeartbeat{generation_, launchNonce_, ordinal, static_cast<std::uint64_t>(nanoseconds)},
        [weak = weak_from_this()](std::string reply) {
            // The reply runs on the connection's thread. Until firstHeartbeatSettled_ is set,
            // several accepted replies may each post handleHeartbeatAccepted; the checks there let
            // only the first one count.
            auto self = weak.lock();
            if (!self)
                return;
            if (reply == kSupervisorHeartbeatAccepted) {
                if (!self->firstHeartbeatSettled_.load(std::memory_order_acquire))
                    self->onQueue(&PublicReleaseMemorySupervisorClient::handleHeartbeatAccepted);
            } else
                self->becomeUnavailable();
        });
}

void PublicReleaseMemorySupervisorClient::handleHeartbeatAccepted() {
    // Ignores an acknowledgement that comes after the end, before the bind, or after the first
    // one. This keeps the notice and the health event to a single announcement.
    if (terminal_ || !connectionEvidence_.bound || connectionEvidence_.heartbeatAcknowledged)
        return;
    connectionEvidence_.heartbeatAcknowledged = true;
    firstHeartbeatSettled_.store(true, std::memory_order_release);
    logger_.notice("memory_supervisor_first_heartbeat_accepted");
    if (handlers_.health)
        onMain([handler = handlers_.health] { handler(MemorySafetyDiagnosticAction::helperFirstHeartbeat); });
}

void PublicReleaseMemorySupervisorClient::becomeUnavailable() {
    // Callable from any thread, because the work is posted to the queue. There the first call to
    // find terminal_ clear wins and later calls do nothing, so the failure handler runs at most
    // once, on the main thread.
    queue_->async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || self->terminal_)
            return;
        self->terminal_ = true;
        self->logger_.notice("memory_supervisor_unavailable");
        self->endConnection();
        if (self->handlers_.failure)
            self->onMain(self->handlers_.failure);
    });
}

void PublicReleaseMemorySupervisorClient::endConnection() {
    // The gate closes first, so every termination request from this point on is answered not
    // ready.
    if (callbacks_)
        callbacks_->finalizationGate().markTerminal();
    heartbeatTimer_.reset();
    {
        std::lock_guard lock(beatMutex_);
        beatService_.reset();
    }
    // std::exchange empties connection_ before invalidate is called. The invalidation handler's
    // becomeUnavailable then finds terminal_ already set, because both callers set it before
    // calling endConnection.
    if (auto connection = std::exchange(connection_, nullptr))
        connection->invalidate();
    callbacks_.reset();
}

} // namespace orvane
