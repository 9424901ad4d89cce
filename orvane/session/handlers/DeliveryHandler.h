#pragma once

#include "concurrency/Task.h"
#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/injection/targeting/AnchorProviders.h"
#include "orvane/injection/targeting/InjectionRecords.h"
#include "orvane/injection/targeting/ReleaseAnchorPolicy.h"
#include "orvane/injection/targeting/ReleaseAnchorResolver.h"
#include "orvane/session/handlers/SessionHandlerBase.h"
#include "orvane/session/rules/SessionReferenceHolders.h"
#include "orvane/session/rules/WarmStimulusToken.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class KeyboardEvents;
class Pasteboard;
class Workspace;
} // namespace platform

struct DeliveryRun;
class DeliveryTelemetry;
class FrontmostActivationTracker;
struct InjectionRequest;
class RepasteFollowups;
class ResultsHandler;
class SelfActivationLog;
struct TextInjectionResult;
class UndoHandler;

// Where and how a transcript is delivered: the release anchor (whether the text follows the user into the
// application frontmost at release), the last look at the focused field, the injection and the end of the session by
// its result, the watches for the user's own Command-V after a blind paste, the Electron landing labels, and what
// every delivery reports of itself. Owns the activation tracker's window, the follow-ups and the telemetry; works on
// the dictation's delivery. Main-thread confined; a phase handler of the session.
class DeliveryHandler : private SessionHandlerBase {
public:
    static constexpr std::int64_t kUndoTranscriptBannerMilliseconds = 6'000;

    using WarmStimulus = std::function<WarmStimulusToken(std::int32_t, const std::optional<std::string>&, bool)>;

    struct Dependencies {
        // The keyboard's global monitors, which the re-paste follow-ups watch.
        platform::KeyboardEvents& keyboard;
        platform::Workspace& workspace;
        // The clipboard whose change count the follow-ups read.
        platform::Pasteboard& pasteboard;
        std::shared_ptr<FrontmostActivationTracker> holdActivationTracker; // none: no release anchor
        // The applications this application brought forward itself (the injection service records them), so that the
        // release anchor does not take them for a move by the user; none: no activation counts as its own.
        std::shared_ptr<const SelfActivationLog> selfActivationLog;
        // Empty: no target at the release or the final focus gets a warm-up, no delivery carries a token.
        WarmStimulus warmStimulus;
    };
    struct Collaborators {
        UndoHandler& undo;
        ResultsHandler& results;
    };

    DeliveryHandler(SessionContext& context, Dependencies dependencies, Collaborators collaborators);
    ~DeliveryHandler();

    // The follow-ups and the telemetry, which hold the handler weakly.
    void install();

    // The hand-over from result handling: the session is injecting with its transcript taken over. Nothing happens
    // for a session that is no longer the active one.
    static concurrency::Task<void> deliverTranscript(std::weak_ptr<DeliveryHandler> weak, platform::Uuid sessionID,
                                                     std::int64_t releaseUptimeMillis);
    // At release, while the activation tracker still observes, a credible move into another application is parked as
    // an intent (every other outcome keeps the press target and is traced); right after the stop was requested the
    // intent is checked against the live system and the session keeps its target, takes the fresh field, or refuses
    // it (secure or terminal: nothing is typed anywhere).
    void evaluateReleaseAnchor(ReleaseAnchorPolicy::FinalizeSource stopReason, double holdSeconds);
    void resolveReleaseAnchor(platform::Uuid sessionID);
    // Settles the delivery's target: the field focused now when it is safe, else none (manual delivery).
    void acceptFinalFocus(platform::Uuid sessionID);

    // The press opens the activation tracker's window (when a fresh anchor may be taken); the end of a gesture ends it.
    void beginActivationWindow();
    void stopObservingActivations();

    // The watches for the user's own Command-V after a blind paste.
    void armUnknownHostBlindFollowup(platform::Uuid sessionID, const UnknownHostBlindPasteRepasteArm& arm,
                                     std::int64_t clientTotalMilliseconds);
    void armElectronLandingFollowup(platform::Uuid sessionID, const ElectronLandingRepasteArm& arm,
                                    std::string modeToken);
    const RepasteFollowups& repasteFollowups() const { return *followups_; }
    // Memory pressure: the monitors go (the watches' windows still end them). The account changed: the watches end.
    void removeFollowupMonitors();
    void resetFollowups();
    // The status menu's label for a queued Electron landing: traced, and the entry leaves the queue.
    void labelElectronLanding(const platform::Uuid& entryID, const std::string& label);
    // The build number every delivery's timing trace reports, read once at construction.
    const std::string& injectionTimingClientBuild() const { return injectionTimingClientBuild_; }

private:
    DeliveryRun prepareDelivery(platform::Uuid sessionID, std::int64_t releaseUptimeMillis);
    InjectionRequest makeDeliveryRequest(const DeliveryRun& run);
    // The injection's callbacks; they hold the handler weakly.
    static void markPasteDispatched(const std::weak_ptr<DeliveryHandler>& weak, const platform::Uuid& sessionID,
                                    PasteDispatchedTimestampHolder& holder);
    static void recordPlannerMetadata(const std::weak_ptr<DeliveryHandler>& weak, const platform::Uuid& sessionID,
                                      PlannerMetadataHolder& holder, const DiagnosticFields& metadata);
    void finishDelivery(const DeliveryRun& run, const TextInjectionResult& result);
    void settleDeliveredHistory(const platform::Uuid& sessionID, TextInjectionOutcome outcome);
    void applyDeliveryOutcome(const DeliveryRun& run, const TextInjectionResult& result);
    // Escape stopped the delivery before anything went out: the text is offered for «Вернуть».
    void showUndoBannerForTranscript(platform::Uuid sessionID);
    void applyReleaseAnchorResolution(const ReleaseAnchorResolver::Resolution& resolution,
                                      const ReleaseAnchorPolicy::Intent& intent);
    // Gives up the press target after a refused fresh field: no target, no shape, no selection probe.
    void refuseFreshTarget(std::string_view decision, std::string_view description);
    // What both anchors ask of the live system: the frontmost application, a fresh capture of the focused field
    // (none once the session is gone), the session's refusal rules and the terminal-input switch as set now.
    AnchorProviders sessionAnchorProviders();
    std::weak_ptr<DeliveryHandler> weakThis() { return context_.weakOf(*this); }

    Dependencies dependencies_;
    Collaborators handlers_;
    const std::string injectionTimingClientBuild_;
    std::shared_ptr<RepasteFollowups> followups_;
    std::unique_ptr<DeliveryTelemetry> deliveryTelemetry_;
};

} // namespace orvane
