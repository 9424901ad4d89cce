#pragma once

#include "concurrency/Task.h"
#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/injection/rescues/ElectronLandingBox.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InsertionPlanningRecords.h"
#include "orvane/injection/targeting/SelectionProbeResult.h"
#include "orvane/injection/targeting/TextInjectionResult.h"
#include "orvane/records/DictationTelemetry.h"
#include "orvane/records/TextOptions.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

class InjectionLatencyLedger;
class TextInjectionService;
// The accessibility warm-up stimulus a hotkey press started in a Chromium browser; only handed through.
struct ChromiumWarmStimulusToken;

// One delivery as the session coordinator asks for it.
struct InjectionRequest {
    // The transcript (on the undo path the restored text).
    std::string text;
    // None when the session started while this application had the focus.
    std::optional<FocusedElementCapture> target = std::nullopt;
    // Receives the text prepared for delivery, possibly more than once; the last value is the final stage text.
    std::function<void(const std::string&)> onRenderedText = {};
    bool serverFormattingAvailable = false;
    // Whether the snapshot that went with the upload told the backend what is before and after the caret. On a side
    // it did not, the backend's text carries no separator for want of knowing; the planner, which reads the field
    // again now, joins the text to what is there.
    bool serverSawLeftOfCaret = true;
    bool serverSawRightOfCaret = true;
    RecentInjectionShape recentInjectionShape = RecentInjectionShape::none;
    SelectionProbeResult selectionProbe = SelectionProbeResult::notAttempted("no_task");
    bool trailingWasIncompleteSignal = false;
    DictationTextStylePresentation textStyle = {};
    std::shared_ptr<const ChromiumWarmStimulusToken> warmStimulusToken = nullptr;
    InjectionAnchor anchor = InjectionAnchor::press();
    // Shared with the coordinator's Escape handling; never null.
    std::shared_ptr<InjectionCancellationToken> cancellationToken = std::make_shared<InjectionCancellationToken>();
    bool isUndoRestore = false;
    std::function<void()> onPasteDispatched = {};
    std::function<void(const DiagnosticFields&)> onPlannerMetadata = {};
};

// Reference boxes one delivery hands to the pipeline; what the pipeline and its routes leave in them is read back
// once the pipeline has returned. The service running the delivery hands itself along (the pipeline is built before
// the service and cannot hold it): its field shadows, its record of the last delivery and its capture for the stages.
struct InjectionRunBoxes {
    struct CaptureDiag {
        DiagnosticFields values;
    };
    struct ResolutionStage {
        TextInjectionResolutionStage value = TextInjectionResolutionStage::unknown;
    };

    std::shared_ptr<CaptureDiag> captureDiag = std::make_shared<CaptureDiag>();
    std::shared_ptr<ResolutionStage> resolutionStage = std::make_shared<ResolutionStage>();
    std::shared_ptr<ElectronLandingBox> electronLanding = std::make_shared<ElectronLandingBox>();
    std::shared_ptr<InjectionLatencyLedger> ledger;
    // Outlives the run.
    TextInjectionService* service = nullptr;
};

// The delivery flow behind the injection service: refusals, classification, safety gate, planning, activation and
// the route. Main thread.
class InjectionPipeline {
public:
    virtual ~InjectionPipeline() = default;

    // Never throws: every refusal or failure comes back as a result.
    virtual concurrency::Task<TextInjectionResult> runInjectionPipeline(const InjectionRequest& request,
                                                                        InjectionRunBoxes boxes) = 0;
    // Watches the keyboard for 10 s for the user pasting the text left on the clipboard by hand (a newer arming
    // replaces the older monitor).
    virtual void armBlindPasteRepasteMonitor(std::string_view sourceLabel, std::string_view bundleIdentifier,
                                             std::string_view probeLabel) = 0;
};

} // namespace orvane
