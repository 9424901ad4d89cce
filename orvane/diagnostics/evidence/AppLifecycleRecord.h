#pragma once

#include "concurrency/Clocks.h"
#include "orvane/diagnostics/evidence/InstallationLocation.h"
#include "orvane/diagnostics/evidence/LaunchLifecycle.h"
#include "platform/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// The lifetime of one launch: when it started, why the application asked to end it, when the orderly end was
// recorded, and who the running bundle was. A record without an end belongs to a launch that crashed, was killed or
// never passed an orderly exit.
struct AppLifecycleRecord {
    using Reason = LaunchEndReason;

    platform::Uuid launchID{};
    concurrency::WallInstant startedAt{};
    std::optional<Reason> requestedReason{};
    std::optional<concurrency::WallInstant> endedAt{};
    // Only on the records handed out for a report: true for the running launch. Never stored.
    std::optional<bool> isCurrent{};
    std::optional<std::int64_t> processID{};
    std::optional<std::string> appVersion{};
    std::optional<std::string> appBuild{};
    std::optional<InstallationLocation> installationLocation{};

    friend bool operator==(const AppLifecycleRecord&, const AppLifecycleRecord&) = default;
};

// The record as one JSON object: "launchID" in lower case, dates as internet date-time with whole seconds, absent
// values left out. The process identifier is written only from 1 to 2,147,483,647, the version and build only while
// they are version texts of at most 64 bytes. Key order is the caller's writer's choice.
nlohmann::ordered_json lifecycleRecordJson(const AppLifecycleRecord& record);

// A record from one JSON object: "launchID" (either case) and "startedAt" required, the other keys optional (null
// reads as absent), unknown keys ignored. None for a missing or mistyped member, a reason or location outside its
// table, or a date in any other form (a fraction of a second included).
std::optional<AppLifecycleRecord> lifecycleRecordFromJson(const nlohmann::json& value);

// The newer launch first: the later start, and for equal starts the greater launch identifier text.
bool lifecycleRecordIsNewer(const AppLifecycleRecord& a, const AppLifecycleRecord& b);
// The older launch first: the earlier start, and for equal starts the smaller launch identifier text.
bool lifecycleRecordIsOlder(const AppLifecycleRecord& a, const AppLifecycleRecord& b);

} // namespace orvane
