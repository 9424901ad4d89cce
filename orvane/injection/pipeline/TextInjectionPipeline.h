#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/pipeline/InjectionPipeline.h"
#include "orvane/injection/routes/DeliveryContext.h"
#include "orvane/injection/targeting/InjectionPorts.h"

namespace orvane {

class InjectTimeRescues;
class InjectionRescues;
class TextDeliveryServices;
struct InjectionRun;
struct PipelineEnvironment;
struct BrowserBlindPasteDecision;

// The delivery flow of the running application: one run per delivery, its stages in a fixed order (the entry and
// its refusals, the target's re-validation, the press-time snapshot with the blind browser decision, the cold
// web-runtime wait, the guards and fast paths before activation, activation, the checks after it, planning with the
// safety gate, the route choice and the route's outcome), each stage a unit of its own that either ends the run with a
// result or hands the run on. Built from ports and
// process-wide services only; the injection service hands itself along with each run. Main thread.
class TextInjectionPipeline final : public InjectionPipeline {
public:
    TextInjectionPipeline(const InjectionPorts& ports, const ChannelDefaults& defaults, InjectionRescues& rescues,
                          InjectTimeRescues& injectTimeRescues, TextDeliveryServices& delivery);

    concurrency::Task<TextInjectionResult> runInjectionPipeline(const InjectionRequest& request,
                                                                InjectionRunBoxes boxes) override;
    void armBlindPasteRepasteMonitor(std::string_view sourceLabel, std::string_view bundleIdentifier,
                                     std::string_view probeLabel) override;

private:
    PipelineEnvironment environmentFor(TextInjectionService& service) const;
    // Activation done (or not needed): the checks after it, planning, and the route.
    static concurrency::Task<TextInjectionResult> planAndDeliver(const PipelineEnvironment& environment,
                                                                 InjectionRun& run, bool activated);
    static concurrency::Task<TextInjectionResult> pasteBlindIntoBrowser(const PipelineEnvironment& environment,
                                                                        const InjectionRun& run,
                                                                        BrowserBlindPasteDecision decision);

    DeliveryContext context_;
    InjectionRescues& rescues_;
    InjectTimeRescues& injectTimeRescues_;
    TextDeliveryServices& delivery_;
};

} // namespace orvane
