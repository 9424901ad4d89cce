// The graph's injection: the rescues, the delivery services and the concrete pipeline behind the injection service,
// which records every activation it causes in the graph's one self-activation log; and the two press-time services
// the session drives, the selection probe and the frontmost-activation tracker.
#include "orvane/injection/pipeline/TextInjectionPipeline.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/pipeline/TextInjectionServiceDefaults.h"
#include "orvane/injection/rescues/InjectionRescueServices.h"
#include "orvane/injection/routes/SelfActivationLog.h"
#include "orvane/injection/routes/TextDeliveryServices.h"
#include "orvane/injection/targeting/FrontmostActivationTracker.h"
#include "orvane/injection/targeting/SelectionProbeService.h"
#include "orvane/session/rules/SecureDictationPreflight.h"
#include "orvane/shell/runtime/AppGraph.h"

namespace orvane {

// Each object here is handed references to the ones built before it. The delivery and the pipeline
// both use the rescues, and the service uses the rescues, the pipeline and the delivery. The order
// of construction therefore must hold, and these members must outlive textInjection_.
void AppGraph::buildInjection() {
    ChannelDefaults& defaults = *foundation_.channelDefaults;
    // One set of ports is given to the delivery, the pipeline and the service, so all three run on
    // the same runtime, accessibility, workspace, pasteboard, keyboard and log.
    const InjectionPorts ports{.runtime = serviceRuntime_,
                               .accessibility = platform_.accessibility,
                               .workspace = platform_.workspace,
                               .pasteboard = platform_.pasteboard,
                               .keyboard = platform_.keyboard,
                               .log = platform_.log,
                               .logSubsystem = loggerSubsystem(platform_.process)};
    injectionRescues_ =
        std::make_unique<InjectionRescueServices>(InjectionRescuePorts{.runtime = serviceRuntime_,
                                                                       .accessibility = platform_.accessibility,
                                                                       .workspace = platform_.workspace,
                                                                       .screens = platform_.screens,
                                                                       .crypto = platform_.crypto,
                                                                       .process = platform_.process,
                                                                       .defaults = defaults,
                                                                       .logger = foundation_.loggers.injection});
    // The delivery's configuration is read from the process's info.
    textDelivery_ = std::make_unique<TextDeliveryServices>(ports, defaults, *injectionRescues_,
                                                           TextDeliveryConfiguration::fromInfo(platform_.process));
    // The rescues answer the capture's questions and the delivery's alike.
    injectionPipeline_ = std::make_unique<TextInjectionPipeline>(ports, defaults, *injectionRescues_,
                                                                 *injectionRescues_, *textDelivery_);

    const platform::Process& process = platform_.process;
    // The log is held weakly, so the injection service does not keep it alive. Once the log is
    // gone, a recorded activation is dropped.
    std::weak_ptr<SelfActivationLog> selfActivations = selfActivationLog_;
    TextInjectionService::Collaborators collaborators{.defaults = defaults,
                                                      .rescues = *injectionRescues_,
                                                      .pipeline = *injectionPipeline_,
                                                      .delivery = *textDelivery_,
                                                      .evaluateCapturedFocus =
                                                          [&process](const FocusedElementCapture& capture) {
                                                              // A captured focus is judged by the secure-dictation
                                                              // preflight against the application's own bundle
                                                              // identifier. The process is captured by reference.
                                                              return SecureDictationPreflight::evaluateCapturedFocus(
                                                                  capture, process.bundleIdentifier());
                                                          },
                                                      .recordOwnActivation =
                                                          [selfActivations](std::int32_t pid, double uptimeSeconds) {
                                                              if (const auto log = selfActivations.lock())
                                                                  log->recordSelfActivation(pid, uptimeSeconds);
                                                          }};
    // The focused-element reader uses the graph's clocks, and the browser menu-owner validator is
    // built over the same rescues.
    textInjection_ = std::make_shared<TextInjectionService>(
        ports, std::move(collaborators),
        makeDefaultFocusedElementIdentifierReader(platform_.accessibility, runtime_.clocks()),
        makeDefaultBrowserMenuOwnerProofValidator(*injectionRescues_));

    // The activation tracker and the selection probe stand apart from the pipeline. The session
    // drives them at press time.
    activationTracker_ = std::make_shared<FrontmostActivationTracker>(serviceRuntime_, platform_.workspace);
    // The probe keeps its own copy of the ports plus the primary selection, and reads the same
    // channel defaults.
    selectionProbe_ = std::make_shared<SelectionProbeService>(
        SelectionProbeService::Ports{.runtime = serviceRuntime_,
                                     .accessibility = platform_.accessibility,
                                     .keyboard = platform_.keyboard,
                                     .crypto = platform_.crypto,
                                     .log = platform_.log,
                                     .logSubsystem = loggerSubsystem(platform_.process),
                                     .primarySelection = platform_.primarySelection},
        defaults);
}

} // namespace orvane
