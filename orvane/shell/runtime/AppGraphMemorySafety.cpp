// The graph's memory safety: the event ledger, the controller with its controlled exit, the supervisor client with
// its four handlers, the joins to the session's memory-safety role, and the return of free memory when the application
// goes idle.
#include "orvane/session/coordinator/DictationSessionCoordinator.h"
#include "orvane/shell/memory/AppMemorySafetyController.h"
#include "orvane/shell/memory/AppMemorySafetyLimits.h"
#include "orvane/shell/memory/MemorySafetyEventLedger.h"
#include "orvane/shell/memory/MemoryTermination.h"
#include "orvane/shell/memory/PublicReleaseMemorySupervisorClient.h"
#include "orvane/shell/runtime/AppGraph.h"
#include "orvane/shell/runtime/IdleMemoryReturn.h"
#include "orvane/shell/runtime/LaunchLifecycle.h"
#include "orvane/shell/runtime/MemorySafetyHooks.h"
#include "shared/MemorySupervisorIdentifiers.h"

namespace orvane {

void AppGraph::buildMemorySafety() {
    memorySafetyEventLedger_ =
        std::make_shared<MemorySafetyEventLedger>(foundation_.channelDefaults, foundation_.loggers.app);
    LaunchLifecycle& lifecycle = *lifecycle_;
    memorySafetyController_ = AppMemorySafetyController::make(
        serviceRuntime_, platform_.systemState, AppMemorySafetyLimits::standard(platform_.systemState.physicalMemory()),
        AppMemorySafetyController::currentPhysicalFootprint(platform_.systemState),
        AppMemorySafetyController::systemUptime(runtime_.clocks()),
        makeTerminateForMemory(platform_.application, foundation_.loggers.app,
                               [&lifecycle] { lifecycle.recordRequestedReason(LaunchEndReason::memoryController); }),
        memorySafetyEventLedger_);
}

std::weak_ptr<SessionMemorySafetyOwner> AppGraph::memorySafetyOwner() const {
    // The session is built before memory safety is joined to it.
    return coordinator_;
}

void AppGraph::reportMemorySafetyEvent(MemorySafetyDiagnosticAction action) {
    memoryAdmissionReevaluation(memorySafetyOwner())(action, std::nullopt, std::nullopt,
                                                     memorySafetyController_->hardThreshold());
}

void AppGraph::buildSupervisorClient() {
    supervisorClient_ = PublicReleaseMemorySupervisorClient::make(
        {.runtime = serviceRuntime_,
         .process = platform_.process,
         .ipc = platform_.ipc,
         .crypto = platform_.crypto,
         .log = platform_.log},
        MemorySafetyHooks::supervisorHandlers(memorySafetyController_, memorySafetyOwner(),
                                              memorySafetyController_->hardThreshold()));
}

void AppGraph::wireMemorySafety() {
    MemorySafetyHooks::connectOwner(*memorySafetyController_, memorySafetyOwner());
    // A build the helper serves without a client to reach it: the local policy decides alone from the first sample.
    const auto bundle = platform_.process.bundleIdentifier();
    if (!supervisorClient_ && bundle && isMemorySupervisorAcceptedBundleIdentifier(*bundle))
        memorySafetyController_->markExternalSupervisorUnavailable();
}

void AppGraph::buildIdleMemoryReturn(std::function<void()> returnFreeMemory) {
    idleMemoryReturn_ = IdleMemoryReturn::make(serviceRuntime_, std::move(returnFreeMemory));
    idleMemoryReturn_->follow(coordinator_->published().state);
}

} // namespace orvane
