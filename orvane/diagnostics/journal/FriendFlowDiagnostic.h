#pragma once

#include "orvane/diagnostics/trace/AllowList.h"
#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "platform/Uuid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace orvane {
namespace concurrency {
template <class T>
class TaskLocal;
} // namespace concurrency

// One content-free step of a multi-step feature (choosing the recognition route, preparing a model, running an
// inference, resolving the account session, taking the authorization lease, probing endpoints, working with the
// history, launching the installation). Producers record it as a "support_feature" event of the support journal.
struct FriendFlowDiagnostic {
    enum class Stage {
        recognitionSelect,
        recognitionRestore,
        modelCheck,
        modelDownload,
        modelVerify,
        modelPrepare,
        modelReady,
        modelCancel,
        modelUnload,
        inferenceCapture,
        inferenceRun,
        inferencePresent,
        accessSessionResolve,
        accessTokenRefresh,
        accessAuthorizationLease,
        recognitionRouteProbe,
        recognitionRouteDecision,
        recognitionRouteSwitch,
        recognitionRouteDispatch,
        historyInventory,
        historySave,
        historyReplay,
        historyExport,
        historyDiscard,
        installationLaunch,
        installationRestore,
    };
    enum class Route { local, cloud, unknown, hetznerDirect, cloudRun };
    enum class Outcome { started, succeeded, failed, cancelled, skipped, pending, unknown };
    enum class Reason {
        none,
        unknown,
        cancelled,
        transport,
        unavailable,
        authentication,
        denied,
        exhausted,
        integrity,
        storage,
        memory,
        notReady,
        invalidResponse,
        conflict,
        empty,
        superseded,
        readOnly,
        translocated,
        duplicate,
        sessionCurrent,
        sessionExpired,
        sessionMissing,
        sdkEvent,
        otpFallback,
        alreadyDirect,
        networkSettling,
        authUnavailable,
        probeInFlight,
        cooldown,
        initialResolve,
        authorizationChanged,
        networkChanged,
        probePassed,
        directTransportFailed,
        deadline,
    };

    Stage stage = Stage::recognitionSelect;
    Route route = Route::unknown;
    Outcome outcome = Outcome::unknown;
    Reason reason = Reason::none;
    std::optional<platform::Uuid> operationID;
    std::optional<std::uint64_t> durationMS;
    std::optional<std::uint64_t> count;
    std::optional<std::uint64_t> remainingWords;
    std::optional<std::uint64_t> reservedWords;
    std::optional<std::uint64_t> revision;
    std::optional<platform::Uuid> requestID;
    std::optional<platform::Uuid> selectorID;
    std::optional<std::uint64_t> observedUptimeMS;

    // The operation a feature flow binds for its duration (absent by default); producers copy it into
    // `operationID`. Bind it with `currentOperationID().withValue(id, work())` (include concurrency/TaskLocal.h).
    static const concurrency::TaskLocal<std::optional<platform::Uuid>>& currentOperationID();

    // A diagnostic whose `operationID` is the bound operation, when one is bound.
    static FriendFlowDiagnostic inCurrentOperation(Stage stage, Route route, Outcome outcome, Reason reason);

    // The flat field set of the journal, sanitized: the six base fields, then each present optional field
    // (identifiers as lower-case UUID text, numbers in decimal); a field that fails its check is left out.
    DiagnosticFields journalFields() const;

    friend bool operator==(const FriendFlowDiagnostic&, const FriendFlowDiagnostic&) = default;
};

const std::array<FriendFlowDiagnostic::Stage, 26>& allFriendFlowStages();
const std::array<FriendFlowDiagnostic::Route, 5>& allFriendFlowRoutes();
const std::array<FriendFlowDiagnostic::Outcome, 7>& allFriendFlowOutcomes();
const std::array<FriendFlowDiagnostic::Reason, 35>& allFriendFlowReasons();

std::string_view rawValue(FriendFlowDiagnostic::Stage stage);
std::string_view rawValue(FriendFlowDiagnostic::Route route);
std::string_view rawValue(FriendFlowDiagnostic::Outcome outcome);
std::string_view rawValue(FriendFlowDiagnostic::Reason reason);
std::optional<FriendFlowDiagnostic::Stage> friendFlowStageFromRaw(std::string_view raw);
std::optional<FriendFlowDiagnostic::Route> friendFlowRouteFromRaw(std::string_view raw);
std::optional<FriendFlowDiagnostic::Outcome> friendFlowOutcomeFromRaw(std::string_view raw);
std::optional<FriendFlowDiagnostic::Reason> friendFlowReasonFromRaw(std::string_view raw);

// The flow of a stage: its raw value up to the first "_" ("access" for "access_session_resolve").
std::string_view friendFlowName(FriendFlowDiagnostic::Stage stage);

// The values a categorical feature field may take: "feature_schema", "feature_flow", "feature_phase",
// "feature_route", "feature_outcome" and "feature_reason".
const std::unordered_map<std::string_view, AllowList>& featureFieldAllowedValues();
// The largest value of each numeric feature field.
const std::unordered_map<std::string_view, std::uint64_t>& featureFieldNumericBounds();

} // namespace orvane
