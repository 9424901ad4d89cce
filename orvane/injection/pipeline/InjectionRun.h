#pragma once

#include "orvane/injection/pipeline/InjectionPipeline.h"
#include "orvane/injection/rescues/AccessibilityRescueRecords.h"
#include "orvane/injection/rescues/BrowserReprobeVerdict.h"
#include "orvane/injection/rescues/ChromiumWarmStimulusToken.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/SelectionProbeResult.h"
#include "orvane/injection/targeting/TerminalBlindEligibility.h"
#include "platform/Accessibility.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The values of one pipeline run, from the entry to the route: what the coordinator asked, the boxes the injection
// service reads back afterwards, and what each stage found for the stages after it. Every stage reads the target from
// `capture` and writes a substitute back there, so a target replaced early is the one later stages activate, plan
// for and deliver to. Main thread; lives for one run.
struct InjectionRun {
    InjectionRun(const InjectionRequest& request, InjectionRunBoxes boxes)
        : request(request), boxes(std::move(boxes)) {}

    const InjectionRequest& request;
    InjectionRunBoxes boxes;

    // The entry.
    // The transcript as every later stage plans and delivers it (trimmed unless delivered verbatim).
    std::string text;
    // Whether the raw transcript's last scalar is a space separator or a tab; none for an empty transcript.
    std::optional<bool> transcriptEndsWithWhitespace;
    // The current target.
    FocusedElementCapture capture;
    // Of the target as it entered the pipeline; kept when a stage substitutes the target.
    std::optional<platform::AXElement> pressWindowElement;
    // The role the system reported at press (else the captured role) of the target as it entered the pipeline.
    std::optional<std::string> pressRole;
    // The press-time selection for a press anchor; dropped ("fresh_anchor", or why the target was replaced) otherwise.
    SelectionProbeResult selectionInUse = SelectionProbeResult::notAttempted("no_task");
    bool isSecureTarget = false;

    // What the press left for the diagnostics: the warm keeper's class of the press role, the capture's warm-up and
    // the warm keeper's stimulus.
    std::string warmRoleClass = "n/a";
    std::string warmupCacheHit = "n/a";
    std::string warmupManualError = "n/a";
    ChromiumWarmStimulusReport warmStimulus;

    // The re-validation.
    // Why the target was kept or replaced after transcription ("press_reprobe").
    std::string pressReprobeLabel = "none";
    std::optional<TelegramFieldSurface> telegramFieldSurface;
    // A messenger field the re-validation had to prove.
    bool isTelegramTarget = false;
    std::string browserRescueDetail = "off";
    BrowserReprobeVerdict browserReprobeVerdict =
        BrowserReprobeVerdict::notRun(BrowserReprobeNotRunReason::notEvaluated);
    // The forced browser rescue's verdict, for telemetry only.
    std::optional<BrowserReprobeVerdict> shadowVerdict;

    // The press-time snapshot.
    TerminalBlindPreactivationContinuity continuity = TerminalBlindPreactivationContinuity::changed;
    // The target application is frontmost with the press window focused.
    bool pressWindowFocused = false;
    // What the cold-tab rule would have decided ("blind_counterfactual").
    std::string blindCounterfactual = "off";

    // The Electron cold-inject wait.
    std::string coldWaitOutcome = "n/a";
    std::int64_t coldWaitMilliseconds = -1;
    int coldWaitTicks = 0;

    // Writes one capture diagnostic (a later value replaces an earlier one).
    void diagnose(std::string_view key, std::string value) const {
        boxes.captureDiag->values.insert_or_assign(std::string(key), std::move(value));
    }
    // A stage replaces the target; later stages deliver to `substitute`.
    void substitute(FocusedElementCapture substitute, TextInjectionResolutionStage stage,
                    std::string_view selectionReason) {
        capture = std::move(substitute);
        boxes.resolutionStage->value = stage;
        selectionInUse = SelectionProbeResult::notAttempted(std::string(selectionReason));
    }
};

} // namespace orvane
