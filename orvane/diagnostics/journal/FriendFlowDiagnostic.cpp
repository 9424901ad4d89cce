/*
 * Gives each FriendFlowDiagnostic enum a snake_case raw value through one row table per enum, and
 * builds everything else from those tables: the case lists, rawValue and the raw-to-enum parses,
 * the flow name (a stage's first word), and the allow-lists of the categorical feature fields.
 * journalFields writes its categorical values with the same rawValue and friendFlowName, so every
 * value it emits appears in the matching allow-list. The operation id travels separately, in a
 * task-local that inCurrentOperation reads when a diagnostic is made.
 */
#include "orvane/diagnostics/journal/FriendFlowDiagnostic.h"

#include "concurrency/TaskLocal.h"
#include "orvane/diagnostics/journal/SupportFieldEncoding.h"
#include "orvane/records/RawValueTable.h"

#include <vector>

namespace orvane {
namespace {

using Diagnostic = FriendFlowDiagnostic;
using Stage = Diagnostic::Stage;
using Route = Diagnostic::Route;
using Outcome = Diagnostic::Outcome;
using Reason = Diagnostic::Reason;

// Rows follow the enum's declaration order, which casesOf copies out; each raw value is its flow
// word followed by the phase, joined by underscores, so firstWord can recover the flow.
constexpr std::array<rawvalues::Row<Stage>, 26> kStages = {{
    {Stage::recognitionSelect, "recognition_select"},
    {Stage::recognitionRestore, "recognition_restore"},
    {Stage::modelCheck, "model_check"},
    {Stage::modelDownload, "model_download"},
    {Stage::modelVerify, "model_verify"},
    {Stage::modelPrepare, "model_prepare"},
    {Stage::modelReady, "model_ready"},
    {Stage::modelCancel, "model_cancel"},
    {Stage::modelUnload, "model_unload"},
    {Stage::inferenceCapture, "inference_capture"},
    {Stage::inferenceRun, "inference_run"},
    {Stage::inferencePresent, "inference_present"},
    {Stage::accessSessionResolve, "access_session_resolve"},
    {Stage::accessTokenRefresh, "access_token_refresh"},
    {Stage::accessAuthorizationLease, "access_authorization_lease"},
    {Stage::recognitionRouteProbe, "recognition_route_probe"},
    {Stage::recognitionRouteDecision, "recognition_route_decision"},
    {Stage::recognitionRouteSwitch, "recognition_route_switch"},
    {Stage::recognitionRouteDispatch, "recognition_route_dispatch"},
    {Stage::historyInventory, "history_inventory"},
    {Stage::historySave, "history_save"},
    {Stage::historyReplay, "history_replay"},
    {Stage::historyExport, "history_export"},
    {Stage::historyDiscard, "history_discard"},
    {Stage::installationLaunch, "installation_launch"},
    {Stage::installationRestore, "installation_restore"},
}};

// rawValue(Route) and the feature_route allow-list both read this table, so a row added here is
// emitted and accepted together.
constexpr std::array<rawvalues::Row<Route>, 5> kRoutes = {{
    {Route::local, "local"},
    {Route::cloud, "cloud"},
    {Route::unknown, "unknown"},
    {Route::hetznerDirect, "hetzner_direct"},
    {Route::cloudRun, "cloud_run"},
}};

// "cancelled" and "unknown" appear here and again in kReasons; each field has its own allow-list,
// so the shared texts never stand in for one another.
constexpr std::array<rawvalues::Row<Outcome>, 7> kOutcomes = {{
    {Outcome::started, "started"},
    {Outcome::succeeded, "succeeded"},
    {Outcome::failed, "failed"},
    {Outcome::cancelled, "cancelled"},
    {Outcome::skipped, "skipped"},
    {Outcome::pending, "pending"},
    {Outcome::unknown, "unknown"},
}};

// Every reason raw value is distinct, so fromRaw on this table maps each text back to exactly one
// case.
constexpr std::array<rawvalues::Row<Reason>, 35> kReasons = {{
    {Reason::none, "none"},
    {Reason::unknown, "unknown"},
    {Reason::cancelled, "cancelled"},
    {Reason::transport, "transport"},
    {Reason::unavailable, "unavailable"},
    {Reason::authentication, "authentication"},
    {Reason::denied, "denied"},
    {Reason::exhausted, "exhausted"},
    {Reason::integrity, "integrity"},
    {Reason::storage, "storage"},
    {Reason::memory, "memory"},
    {Reason::notReady, "not_ready"},
    {Reason::invalidResponse, "invalid_response"},
    {Reason::conflict, "conflict"},
    {Reason::empty, "empty"},
    {Reason::superseded, "superseded"},
    {Reason::readOnly, "read_only"},
    {Reason::translocated, "translocated"},
    {Reason::duplicate, "duplicate"},
    {Reason::sessionCurrent, "session_current"},
    {Reason::sessionExpired, "session_expired"},
    {Reason::sessionMissing, "session_missing"},
    {Reason::sdkEvent, "sdk_event"},
    {Reason::otpFallback, "otp_fallback"},
    {Reason::alreadyDirect, "already_direct"},
    {Reason::networkSettling, "network_settling"},
    {Reason::authUnavailable, "auth_unavailable"},
    {Reason::probeInFlight, "probe_in_flight"},
    {Reason::cooldown, "cooldown"},
    {Reason::initialResolve, "initial_resolve"},
    {Reason::authorizationChanged, "authorization_changed"},
    {Reason::networkChanged, "network_changed"},
    {Reason::probePassed, "probe_passed"},
    {Reason::directTransportFailed, "direct_transport_failed"},
    {Reason::deadline, "deadline"},
}};

// N is taken from the table, so the returned array has one case per row, in row order.
template <class E, std::size_t N>
std::array<E, N> casesOf(const std::array<rawvalues::Row<E>, N>& table) {
    std::array<E, N> cases{};
    for (std::size_t i = 0; i < N; ++i) {
        cases[i] = table[i].value;
    }
    return cases;
}

// The raw values of a table, or of one of its columns, as views of the table's literals.
template <class E, std::size_t N>
std::vector<std::string_view> rawValuesOf(const std::array<rawvalues::Row<E>, N>& table,
                                          std::string_view (*column)(std::string_view) = nullptr) {
    std::vector<std::string_view> values;
    for (const auto& row : table) {
        // With a column function each raw value is mapped through it: firstWord turns
        // "model_download" into "model", and duplicates are kept, so the flow list holds "model"
        // seven times. The views refer to the static string literals of the table.
        values.push_back(column ? column(row.raw) : row.raw);
    }
    return values;
}

// Skips leading underscores, then returns up to the next underscore or the end: "history_save"
// gives "history", "__a_b" gives "a", and an empty or all-underscore text gives an empty view.
std::string_view firstWord(std::string_view raw) {
    const auto start = raw.find_first_not_of('_');
    if (start == std::string_view::npos) {
        return {};
    }
    raw.remove_prefix(start);
    return raw.substr(0, raw.find('_'));
}

// journalFields writes "1" literally for feature_schema, so that text and this list must agree.
constexpr std::array<std::string_view, 1> kSchemaVersions = {"1"};

// An absent identifier adds no key at all; a present one is written as lower-case UUID text.
void putIdentifier(DiagnosticFields& fields, const char* key, const std::optional<platform::Uuid>& value) {
    if (value) {
        fields.emplace(key, value->lowerString());
    }
}

// Written unchecked in decimal; the per-field ceilings live in featureFieldNumericBounds.
void putNumber(DiagnosticFields& fields, const char* key, const std::optional<std::uint64_t>& value) {
    if (value) {
        fields.emplace(key, std::to_string(*value));
    }
}

} // namespace

// A function-local static, so the one TaskLocal is created on first call and every caller binds
// and reads the same instance.
const concurrency::TaskLocal<std::optional<platform::Uuid>>& FriendFlowDiagnostic::currentOperationID() {
    static const concurrency::TaskLocal<std::optional<platform::Uuid>> operation;
    return operation;
}

FriendFlowDiagnostic FriendFlowDiagnostic::inCurrentOperation(Stage stage, Route route, Outcome outcome,
                                                              Reason reason) {
    FriendFlowDiagnostic diagnostic;
    diagnostic.stage = stage;
    diagnostic.route = route;
    diagnostic.outcome = outcome;
    diagnostic.reason = reason;
    // Copies whatever id is bound in the current task, or none when nothing is bound.
    diagnostic.operationID = currentOperationID().get();
    return diagnostic;
}

DiagnosticFields FriendFlowDiagnostic::journalFields() const {
    // These six keys are always filled; the optional fields below are added only when present.
    DiagnosticFields fields = {
        {"feature_schema", "1"},
        {"feature_flow", std::string(friendFlowName(stage))},
        {"feature_phase", std::string(rawValue(stage))},
        {"feature_route", std::string(rawValue(route))},
        {"feature_outcome", std::string(rawValue(outcome))},
        {"feature_reason", std::string(rawValue(reason))},
    };
    putIdentifier(fields, "feature_operation_id", operationID);
    putNumber(fields, "feature_duration_ms", durationMS);
    putNumber(fields, "feature_count", count);
    putNumber(fields, "feature_remaining_words", remainingWords);
    putNumber(fields, "feature_reserved_words", reservedWords);
    putNumber(fields, "feature_revision", revision);
    putIdentifier(fields, "feature_request_id", requestID);
    putIdentifier(fields, "feature_selector_id", selectorID);
    putNumber(fields, "feature_observed_uptime_ms", observedUptimeMS);
    return sanitizedFeatureFields(fields);
}

const std::array<Stage, 26>& allFriendFlowStages() {
    // Built once on first call and reused; the same pattern holds for the three case lists below.
    static const auto cases = casesOf(kStages);
    return cases;
}
const std::array<Route, 5>& allFriendFlowRoutes() {
    static const auto cases = casesOf(kRoutes);
    return cases;
}
const std::array<Outcome, 7>& allFriendFlowOutcomes() {
    static const auto cases = casesOf(kOutcomes);
    return cases;
}
const std::array<Reason, 35>& allFriendFlowReasons() {
    static const auto cases = casesOf(kReasons);
    return cases;
}

std::string_view rawValue(Stage stage) {
    return rawvalues::rawOf(kStages, stage);
}
std::string_view rawValue(Route route) {
    return rawvalues::rawOf(kRoutes, route);
}
std::string_view rawValue(Outcome outcome) {
    return rawvalues::rawOf(kOutcomes, outcome);
}
std::string_view rawValue(Reason reason) {
    return rawvalues::rawOf(kReasons, reason);
}
std::optional<Stage> friendFlowStageFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kStages, raw);
}
std::optional<Route> friendFlowRouteFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kRoutes, raw);
}
std::optional<Outcome> friendFlowOutcomeFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kOutcomes, raw);
}
std::optional<Reason> friendFlowReasonFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kReasons, raw);
}

// For example, "access_session_resolve" gives "access", and "recognition_route_probe" gives
// "recognition", the same flow as "recognition_select".
std::string_view friendFlowName(Stage stage) {
    return firstWord(rawValue(stage));
}

const std::unordered_map<std::string_view, AllowList>& featureFieldAllowedValues() {
    // Built once by an immediately invoked lambda; the flows list is the first word of every
    // stage, duplicates included, so each distinct flow name is admitted.
    static const std::unordered_map<std::string_view, AllowList> table = [] {
        const auto flows = rawValuesOf(kStages, firstWord);
        const auto phases = rawValuesOf(kStages);
        const auto routes = rawValuesOf(kRoutes);
        const auto outcomes = rawValuesOf(kOutcomes);
        const auto reasons = rawValuesOf(kReasons);
        return std::unordered_map<std::string_view, AllowList>{
            {"feature_schema", AllowList{kSchemaVersions}}, {"feature_flow", AllowList{flows}},
            {"feature_phase", AllowList{phases}},           {"feature_route", AllowList{routes}},
            {"feature_outcome", AllowList{outcomes}},       {"feature_reason", AllowList{reasons}},
        };
    }();
    return table;
}

const std::unordered_map<std::string_view, std::uint64_t>& featureFieldNumericBounds() {
    // 86,400,000 ms is 24 hours. 9,007,199,254,740,991 is 2^53 − 1, the largest integer a double
    // holds exactly. support_event_uptime_ms, written by the hotkey monitor's supportFields,
    // shares this table.
    static const std::unordered_map<std::string_view, std::uint64_t> bounds = {
        {"feature_duration_ms", 86'400'000},
        {"feature_count", 1'000'000'000},
        {"feature_remaining_words", 1'000'000'000},
        {"feature_reserved_words", 1'000'000'000},
        {"feature_revision", 9'007'199'254'740'991},
        {"support_event_uptime_ms", 9'007'199'254'740'991},
        {"feature_observed_uptime_ms", 9'007'199'254'740'991},
    };
    return bounds;
}

} // namespace orvane
