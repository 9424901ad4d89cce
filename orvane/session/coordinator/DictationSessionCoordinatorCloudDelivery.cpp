// The components the coordinator holds that run tasks of their own (and the delivery telemetry), and what the cloud
// delivery ledger reads of the session.
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

namespace orvane {

// Builds the coordinator's components that run tasks of their own (the realtime bridge holder, the
// ready-result replay scheduler, the cloud delivery ledger, the delivery telemetry and the repaste
// followups) and answers the ledger's questions about which request the session is delivering.
// Each trace or report hook captures only a weak pointer and does nothing once the coordinator is
// gone. The setters forward main-thread changes to the ledger.
void DictationSessionCoordinator::installComponents() {
    // weak_from_this and the later shared_from_this need the coordinator to be owned by a
    // shared_ptr already; shared_from_this throws std::bad_weak_ptr otherwise, so this must run
    // after that ownership exists.
    const std::weak_ptr<DictationSessionCoordinator> weak = weak_from_this();
    realtime_ = RealtimeBridgeHolder::make(RealtimeBridgeHolder::Dependencies{
        .runtime = runtime_,
        .sessionFactory = realtimeSessionFactory_,
        .transcriptionManager = transcriptionManager_,
        .trace =
            [weak](std::string_view event, const platform::Uuid& sessionID, std::string_view details,
                   std::optional<HotkeyDiagnosticDetail> failureCode) {
                if (const auto coordinator = weak.lock()) {
                    coordinator->recordTrace(event, sessionID, std::nullopt, details, std::nullopt, failureCode);
                }
            },
    });
    readyResultReplay_ =
        ReadyResultReplayScheduler::make(runtime_, historyStore_, [weak](std::string_view event, std::string details) {
            if (const auto coordinator = weak.lock()) {
                coordinator->recordTrace(event, std::nullopt, std::nullopt, details);
            }
        });
    // The ledger reads the session through its view only, held weakly like every other hook of the coordinator.
    const std::shared_ptr<const CloudDeliverySessionView> view(shared_from_this(),
                                                               static_cast<const CloudDeliverySessionView*>(this));
    // The view uses the aliasing constructor: it points at the coordinator's
    // CloudDeliverySessionView base but shares the coordinator's ownership.
    cloudDelivery_ = CloudDeliveryLedger::make(CloudDeliveryLedger::Dependencies{
        .runtime = runtime_,
        .logger = logger_,
        .makeUuid = makeUuid_,
        .historyStore = historyStore_,
        .transcriptionManager = transcriptionManager_,
        .session = view,
        .lateCloudCopyTargets = published_.lateCloudCopyTargets,
    });
    deliveryTelemetry_ = std::make_unique<DeliveryTelemetry>(DeliveryTelemetry::Dependencies{
        .runtime = runtime_,
        .workspace = workspace_,
        .process = process_,
        .injectionLogger = platform::Logger(log_, logSubsystem_, "injection"),
        .transcriptionManager = transcriptionManager_,
        .trace =
            [weak](std::string_view event, const platform::Uuid& sessionID, DiagnosticFields metadata) {
                if (const auto coordinator = weak.lock()) {
                    coordinator->recordTrace(event, sessionID, std::nullopt, "", metadata);
                }
            },
        .clientBuild = injectionTimingClientBuild_,
    });
    // The followups are made after the telemetry, because their reportBlindRepaste hook
    // dereferences deliveryTelemetry_.
    followups_ = RepasteFollowups::make(RepasteFollowups::Dependencies{
        .runtime = runtime_,
        .keyboard = keyboard_,
        .workspace = workspace_,
        .pasteboard = pasteboard_,
        .trace =
            [weak](std::string_view event, const platform::Uuid& sessionID, DiagnosticFields metadata) {
                if (const auto coordinator = weak.lock()) {
                    coordinator->recordTrace(event, sessionID, std::nullopt, "", metadata);
                }
            },
        .reportBlindRepaste =
            [weak](const platform::Uuid& sessionID, std::int64_t clientTotalMilliseconds) {
                if (const auto coordinator = weak.lock()) {
                    // The telemetry is reached through the locked coordinator, not captured, so it
                    // is only touched while the coordinator exists.
                    coordinator->deliveryTelemetry_->reportBlindRepaste(sessionID, clientTotalMilliseconds);
                }
            },
    });
}

// True when the undo task owns this request, or when it is the active session and that session is
// finalizing or injecting; an active session still recording returns false.
bool DictationSessionCoordinator::isDeliveringRequest(const platform::Uuid& requestID) const {
    if (undoInFlight_.taskOwner() == requestID) {
        return true;
    }
    const auto& state = published_.state.get();
    return activeSessionID_ == requestID &&
           (state.is(DictationSessionState::Kind::finalizing) || state.is(DictationSessionState::Kind::injecting));
}

void DictationSessionCoordinator::setCloudDeliveryNetworkPathMonitors(
    std::shared_ptr<platform::NetworkPathMonitorFactory> factory) {
    // Ledger changes are only made from the main thread.
    assertOnMain();
    cloudDelivery_->setNetworkPathMonitors(std::move(factory));
}

void DictationSessionCoordinator::removeLateCloudCopyTarget(const platform::Uuid& requestID) {
    assertOnMain();
    cloudDelivery_->removeLateCopyTarget(requestID);
}

} // namespace orvane
