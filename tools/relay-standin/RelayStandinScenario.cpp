#include "tools/relay-standin/RelayStandinScenario.h"

#include <set>
#include <tuple>

namespace orvane::relaystandin {

namespace {

using tools::ScenarioErrorCode;
using tools::ScenarioObject;

// Inclusive upper bounds for processing_ms and delay_ms, both of which accept 0 as their lower
// bound.
constexpr std::int64_t kLongestProcessingMs = 60'000;
constexpr std::int64_t kLongestDelayMs = 120'000;
// A soak of a thousand dictations scripts faults on requests well past the first hundred.
constexpr std::int64_t kLatestAttempt = 100'000;
// The bounds the application accepts for a dictation's whole budget.
constexpr std::int64_t kShortestDeadlineMs = 5'000;
constexpr std::int64_t kLongestDeadlineMs = 120'000;

Fault readFault(const nlohmann::json& value, const std::string& path) {
    // The third argument lists the members a fault may carry.
    const ScenarioObject object(
        value, path, {"route", "via", "attempt", "upload", "every_attempt", "delay_ms", "status", "reset", "stall"});
    Fault fault;
    fault.route = object.string("route");
    // A route must begin with a slash; an empty string fails too.
    if (!fault.route.starts_with("/")) {
        object.fail(ScenarioErrorCode::badValue, "route", "must be a path starting with \"/\"");
    }
    fault.via = object.optionalString("via");
    if (fault.via && *fault.via != "primary" && *fault.via != "relay") {
        object.fail(ScenarioErrorCode::badValue, "via", "must be \"primary\" or \"relay\"");
    }
    // An absent attempt means the first request; if present, it must lie between 1 and
    // kLatestAttempt.
    fault.attempt = static_cast<std::size_t>(object.optionalInteger("attempt", 1, kLatestAttempt).value_or(1));
    if (const auto upload = object.optionalInteger("upload", 1, kLatestAttempt)) {
        // Presence is what counts here: even an explicit "attempt": 1 beside "upload" is refused.
        if (object.has("attempt") || object.has("via")) {
            object.fail(ScenarioErrorCode::badValue, "upload",
                        "names the dictation: no \"attempt\" or \"via\" beside it");
        }
        fault.upload = static_cast<std::size_t>(*upload);
    }
    if (const auto every = object.optionalBoolean("every_attempt")) {
        // every_attempt needs upload, which is why upload is read just above it.
        if (!fault.upload) {
            object.fail(ScenarioErrorCode::badValue, "every_attempt", "only with \"upload\"");
        }
        fault.everyAttempt = *every;
    }
    // The delay applies to every kind; with status or reset it is how long before the answer or
    // the drop.
    fault.delay = std::chrono::milliseconds(object.optionalInteger("delay_ms", 0, kLongestDelayMs).value_or(0));
    // kinds counts status, reset and stall; with none, the fault keeps its default kind, delay.
    int kinds = 0;
    if (const auto status = object.optionalInteger("status", 100, 599)) {
        fault.kind = Fault::Kind::status;
        fault.status = static_cast<int>(*status);
        ++kinds;
    }
    // reset and stall are flags that may only be true; the loop shares those checks between them.
    for (const auto& [key, kind] : {std::pair{"reset", Fault::Kind::reset}, std::pair{"stall", Fault::Kind::stall}}) {
        if (const auto flag = object.optionalBoolean(key)) {
            if (!*flag) {
                object.fail(ScenarioErrorCode::badValue, key, "must be true when present");
            }
            fault.kind = kind;
            ++kinds;
        }
    }
    // Example: {"route": "/x", "status": 503, "stall": true} counts two kinds and is rejected at
    // the item's own path.
    if (kinds > 1) {
        throw tools::ScenarioError(ScenarioErrorCode::badValue, path, "only one of \"status\", \"reset\", \"stall\"");
    }
    // A fault with no kind and no delay_ms would change nothing, so it is refused; a delay_ms of 0
    // on its own is accepted.
    if (kinds == 0 && !object.has("delay_ms")) {
        throw tools::ScenarioError(ScenarioErrorCode::missingMember, path,
                                   "needs \"delay_ms\", \"status\", \"reset\" or \"stall\"");
    }
    return fault;
}

} // namespace

// The names match the JSON keys toJson writes, except delay, which is written as delay_ms.
std::string_view faultKindName(Fault::Kind kind) {
    switch (kind) {
    case Fault::Kind::delay:
        return "delay";
    case Fault::Kind::status:
        return "status";
    case Fault::Kind::reset:
        return "reset";
    case Fault::Kind::stall:
        return "stall";
    }
    // Reached only for a value outside the four enumerators.
    return "unknown";
}

Scenario Scenario::read(const nlohmann::json& value, const std::string& path) {
    const ScenarioObject object(value, path, {"transcripts", "processing_ms", "deadline_ms", "faults"});
    Scenario scenario;
    const auto& transcripts = object.array("transcripts", true);
    // An empty list is rejected because transcriptFor indexes the last transcript whenever
    // dictations outnumber transcripts.
    if (transcripts.empty()) {
        object.fail(ScenarioErrorCode::badValue, "transcripts", "must hold at least one text");
    }
    for (std::size_t index = 0; index < transcripts.size(); ++index) {
        // Each item is checked on its own so the error's path names the item's index.
        if (!transcripts[index].is_string()) {
            throw tools::ScenarioError(ScenarioErrorCode::wrongType,
                                       tools::scenarioItemPath(object.memberPath("transcripts"), index),
                                       "must be a string");
        }
        scenario.transcripts_.push_back(transcripts[index].get<std::string>());
    }
    scenario.processingTime_ =
        std::chrono::milliseconds(object.optionalInteger("processing_ms", 0, kLongestProcessingMs).value_or(0));
    // If absent, the optional stays empty and no deadline is announced; if present, it must be
    // 5,000 to 120,000 ms.
    if (const auto deadline = object.optionalInteger("deadline_ms", kShortestDeadlineMs, kLongestDeadlineMs)) {
        scenario.dictationDeadline_ = std::chrono::milliseconds(*deadline);
    }
    // Key of each request already targeted: the route, the address or the marker "upload", and the
    // request or dictation number.
    std::set<std::tuple<std::string, std::optional<std::string>, std::size_t>> hit;
    const auto& faults = object.array("faults", false);
    for (std::size_t index = 0; index < faults.size(); ++index) {
        const auto itemPath = tools::scenarioItemPath(object.memberPath("faults"), index);
        auto fault = readFault(faults[index], itemPath);
        // A fault by dictation counts apart from those by request.
        const auto key = fault.upload ? std::optional<std::string>("upload") : fault.via;
        // A fault with no via and one with via "primary" for the same attempt have different keys,
        // so both are accepted.
        if (!hit.emplace(fault.route, key, fault.upload.value_or(fault.attempt)).second) {
            throw tools::ScenarioError(ScenarioErrorCode::badValue, itemPath,
                                       "a second fault for the same request of that route");
        }
        scenario.faults_.push_back(std::move(fault));
    }
    return scenario;
}

Scenario Scenario::parse(std::string_view text) {
    // "$" is the root path from which error paths are built.
    return read(tools::parseScenarioDocument(text), "$");
}

Scenario Scenario::load(const std::string& path) {
    return read(tools::loadScenarioDocument(path), "$");
}

nlohmann::json Scenario::toJson() const {
    nlohmann::json faults = nlohmann::json::array();
    for (const auto& fault : faults_) {
        nlohmann::json item{{"route", fault.route}};
        // A fault is written with upload or attempt, never both, matching what readFault accepts.
        if (fault.upload) {
            item["upload"] = *fault.upload;
            if (fault.everyAttempt) {
                item["every_attempt"] = true;
            }
        } else {
            item["attempt"] = fault.attempt;
        }
        if (fault.via) {
            item["via"] = *fault.via;
        }
        // A pure delay fault always gets delay_ms, even 0, because read requires delay_ms when no
        // kind is given; other kinds get it only when positive.
        if (fault.delay.count() > 0 || fault.kind == Fault::Kind::delay) {
            item["delay_ms"] = fault.delay.count();
        }
        switch (fault.kind) {
        case Fault::Kind::delay:
            break;
        case Fault::Kind::status:
            item["status"] = fault.status;
            break;
        case Fault::Kind::reset:
            item["reset"] = true;
            break;
        case Fault::Kind::stall:
            item["stall"] = true;
            break;
        }
        faults.push_back(std::move(item));
    }
    // processing_ms is always written, its default 0 included; deadline_ms is written only when
    // one was read.
    nlohmann::json scenario{{"transcripts", transcripts_}, {"processing_ms", processingTime_.count()}};
    if (dictationDeadline_) {
        scenario["deadline_ms"] = dictationDeadline_->count();
    }
    scenario["faults"] = std::move(faults);
    return scenario;
}

} // namespace orvane::relaystandin
