/*
 * Keeps one realtime capture bridge for the current streaming dictation and connects it to the
 * shared sample route. prepare makes a bridge for a realtime-model session, attaches it (tearing
 * down the previous one) and spawns bootstrap. bootstrap resolves the relay through
 * TranscriptionManager and installs the session only if the holder still has the same session and
 * bridge. tearDown cancels bootstrap and bridge and detaches the route; the destructor cancels
 * only the bootstrap task.
 */
#include "orvane/session/components/RealtimeBridgeHolder.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Runtime.h"
#include "concurrency/ServiceScope.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticDetailMapping.h"
#include "orvane/transcription/TranscriptionManager.h"

#include <cassert>

namespace orvane {
namespace {

constexpr std::string_view kRealtimeRelayPath = "/v1/vivora/realtime";
constexpr std::string_view kRealtimeReadyDetails = "transport=backend_websocket partials=hidden commit=manual";
constexpr std::string_view kRealtimeUnavailableDetails = "fallback=tavrin";

} // namespace

std::shared_ptr<RealtimeBridgeHolder> RealtimeBridgeHolder::make(Dependencies dependencies) {
    return std::shared_ptr<RealtimeBridgeHolder>(new RealtimeBridgeHolder(std::move(dependencies)));
}

RealtimeBridgeHolder::RealtimeBridgeHolder(Dependencies dependencies)
    : runtime_(dependencies.runtime), sessionFactory_(std::move(dependencies.sessionFactory)),
      transcriptionManager_(std::move(dependencies.transcriptionManager)), trace_(std::move(dependencies.trace)) {}

RealtimeBridgeHolder::~RealtimeBridgeHolder() {
    if (bootstrapTask_) {
        bootstrapTask_->cancel();
    }
}

RealtimeCaptureSampleRoute::SampleHook RealtimeBridgeHolder::sampleHook() const {
    return RealtimeCaptureSampleRoute::hook(sampleRoute_);
}

void RealtimeBridgeHolder::prepare(const PendingSessionStart& pending) {
    assert(runtime_.main().isCurrent());
    // Without a way to open a streaming session the dictation is transcribed in batch, as after any realtime failure.
    if (pending.transcriptionModel != TranscriptionModel::vivoraV2Realtime || !sessionFactory_) {
        // With no session ID the teardown applies to whatever bridge is held.
        tearDown(std::nullopt);
        return;
    }
    // The press prepared it already; the begin's second call changes nothing.
    if (sessionID_ == pending.sessionID && bridge_) {
        return;
    }
    auto bridge = RealtimeVivoraCaptureBridge::make(sessionFactory_, runtime_.scope(), runtime_.main());
    // Attach comes before the spawn because attach's own tearDown would cancel a bootstrap task
    // already stored.
    attach(pending.sessionID, bridge);
    bootstrapTask_ = runtime_.scope().spawn(runtime_.main(), bootstrap(weak_from_this(), bridge, pending));
}

void RealtimeBridgeHolder::attach(std::optional<platform::Uuid> sessionID,
                                  std::shared_ptr<RealtimeVivoraCaptureBridge> bridge,
                                  std::optional<concurrency::TaskHandle<void>> bootstrap) {
    tearDown(std::nullopt);
    bridge_ = std::move(bridge);
    sessionID_ = sessionID;
    bootstrapTask_ = std::move(bootstrap);
    if (bridge_) {
        sampleRoute_->attach(bridge_);
    }
}

void RealtimeBridgeHolder::tearDown(std::optional<platform::Uuid> sessionID) {
    assert(runtime_.main().isCurrent());
    // A teardown for one session leaves another session's bridge alone; with either ID absent,
    // everything goes.
    if (sessionID && sessionID_ && *sessionID_ != *sessionID) {
        return;
    }
    if (bootstrapTask_) {
        bootstrapTask_->cancel();
        bootstrapTask_.reset();
    }
    // The bridge owns the streaming session and its tasks: cancelling it closes the session.
    if (bridge_) {
        bridge_->cancel();
        bridge_.reset();
    }
    sessionID_.reset();
    // Captured audio goes nowhere until the next streaming dictation attaches its bridge.
    sampleRoute_->detach();
}

std::shared_ptr<RealtimeVivoraCaptureBridge> RealtimeBridgeHolder::bridgeOf(const platform::Uuid& sessionID) const {
    // With sessionID_ empty this returns nullptr for every ID.
    return sessionID_ == sessionID ? bridge_ : nullptr;
}

concurrency::Task<void> RealtimeBridgeHolder::bootstrap(std::weak_ptr<RealtimeBridgeHolder> weak,
                                                        std::shared_ptr<RealtimeVivoraCaptureBridge> bridge,
                                                        PendingSessionStart pending) {
    std::shared_ptr<TranscriptionManager> transcriptionManager;
    // Only the manager is taken, and the lock is dropped before the await, so the holder is not
    // kept alive while the relay resolves.
    if (auto self = weak.lock())
        transcriptionManager = self->transcriptionManager_;
    if (!transcriptionManager) {
        bridge->cancel();
        co_return;
    }
    std::pair<std::string, std::string> relay;
    try {
        relay = co_await transcriptionManager->backendURL(std::string(kRealtimeRelayPath));
    } catch (const concurrency::CancellationError&) {
        // Torn down while resolving: the teardown has cancelled the bridge.
        co_return;
    } catch (const std::exception& error) {
        // The bridge is failed, not cancelled. The trace is written only if the holder still
        // serves this session.
        bridge->fail();
        auto self = weak.lock();
        if (self && self->sessionID_ == pending.sessionID)
            self->trace_("realtime_vivora_unavailable", pending.sessionID, kRealtimeUnavailableDetails,
                         hotkeyDiagnosticDetailForTranscriptionError(error));
        co_return;
    }
    auto self = weak.lock();
    // Any of these means the bridge is no longer wanted: the holder is gone, the task was
    // cancelled, or a newer prepare or teardown replaced the session or bridge. Cancelling it
    // means its session never opens.
    if (!self || concurrency::isCancelled() || self->sessionID_ != pending.sessionID || self->bridge_ != bridge) {
        bridge->cancel();
        co_return;
    }
    std::optional<std::string> clientBundleID;
    if (pending.capturedFocusTarget)
        clientBundleID = pending.capturedFocusTarget->bundleIdentifier;
    bridge->installSession(std::move(relay.first), std::move(relay.second), pending.sessionID,
                           pending.textProcessingMode, std::move(clientBundleID));
    // The ready trace carries no failure code.
    self->trace_("realtime_vivora_ready", pending.sessionID, kRealtimeReadyDetails, std::nullopt);
}

} // namespace orvane
