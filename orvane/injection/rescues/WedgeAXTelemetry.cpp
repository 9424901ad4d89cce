/*
 * Classifies how an application's accessibility tree looked to the rescue walk and turns the class
 * into diagnostic fields. `AXWedgeSelfHealTracker` remembers, per process identifier and launch
 * second, whether the tree was wedged when last observed. On a later observation of the same
 * process it reports the previous state and whether the tree healed or regressed. Entries beyond
 * `kCapacity` are pruned by oldest `lastSeen`.
 */
#include "orvane/injection/rescues/WedgeAXTelemetry.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace orvane {

// The final return is reached only for a value outside the listed enumerators.
std::string_view telemetryText(AXHealthClass healthClass) {
    switch (healthClass) {
    case AXHealthClass::notWalked:
        return "not_walked";
    case AXHealthClass::ok:
        return "ok";
    case AXHealthClass::triggerRole:
        return "trigger_role";
    case AXHealthClass::axDead:
        return "ax_dead";
    case AXHealthClass::axUnavailable:
        return "ax_unavailable";
    }
    return "ok";
}

// Built once; the transparent comparator lets `contains` take the `string_view` directly.
bool isWedgeTriggerRole(std::string_view role) {
    static const std::set<std::string, std::less<>> kRoles = {"AXWindow", "AXApplication", "AXWebArea", "AXGroup",
                                                              "AXScrollArea"};
    return kRoles.contains(role);
}

// The order of tests matters. No roles with zero errors yields `triggerRole` even without a
// triggering role, and an unknown triggering role falls through to `ok`.
AXHealthClass axHealthClass(bool processTrusted, bool rolesEmpty, int errorCount,
                            const std::optional<std::string>& triggeringRole) {
    if (!processTrusted) {
        return AXHealthClass::axUnavailable;
    }
    if (rolesEmpty) {
        return errorCount > 0 ? AXHealthClass::axDead : AXHealthClass::triggerRole;
    }
    if (triggeringRole && isWedgeTriggerRole(*triggeringRole)) {
        return AXHealthClass::triggerRole;
    }
    return AXHealthClass::ok;
}

// Trust is derived from the class, so "untrusted" appears only for `axUnavailable`.
DiagnosticFields axHealthFields(AXHealthClass healthClass, int errorCount, bool rolesEmpty) {
    return {
        {"ax_health_class", std::string(telemetryText(healthClass))},
        {"ax_health_errors", std::to_string(errorCount)},
        {"ax_health_roles_empty", rolesEmpty ? "true" : "false"},
        {"ax_health_trust", healthClass == AXHealthClass::axUnavailable ? "untrusted" : "trusted"},
    };
}

DiagnosticFields AXWedgeSelfHealTracker::observe(std::optional<std::int32_t> pid,
                                                 std::optional<std::chrono::system_clock::time_point> launchDate,
                                                 bool wedgedNow) {
    DiagnosticFields fields;
    if (!pid || !launchDate) {
        return fields;
    }
    // The launch time is rounded to the nearest whole second, for example 12.5 s to 13, so
    // readings that differ by a fraction of a second map to one key.
    const double seconds = std::chrono::duration<double>(launchDate->time_since_epoch()).count();
    const Key key{*pid, static_cast<std::int64_t>(std::llround(seconds))};
    // Fields are produced only when the process was seen before. Otherwise `fields` stays empty
    // apart from the record made below.
    if (const auto found = entries_.find(key); found != entries_.end()) {
        const bool wasWedged = found->second.wasWedged;
        fields.emplace("ax_health_prev_wedged", wasWedged ? "true" : "false");
        if (wasWedged && !wedgedNow) {
            fields.emplace("ax_health_self_heal", "true");
        }
        if (!wasWedged && wedgedNow) {
            fields.emplace("ax_health_regressed", "true");
        }
    }
    // Each observation overwrites the wedged state and refreshes `lastSeen` on the wall clock.
    entries_.insert_or_assign(key, Entry{wedgedNow, clocks_.wallNow()});
    prune();
    return fields;
}

// `observe` adds at most one key per call, so after a single new key the excess removed is 1.
void AXWedgeSelfHealTracker::prune() {
    if (entries_.size() <= kCapacity) {
        return;
    }
    std::vector<std::pair<concurrency::WallInstant, Key>> byAge;
    byAge.reserve(entries_.size());
    for (const auto& [key, entry] : entries_) {
        byAge.emplace_back(entry.lastSeen, key);
    }
    // Sorted oldest first. On equal `lastSeen`, the stable sort keeps the map's key order, so
    // smaller keys are removed first.
    std::stable_sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto excess = entries_.size() - kCapacity;
    for (std::size_t i = 0; i < excess; ++i) {
        entries_.erase(byAge[i].second);
    }
}

// Returns null for an unknown key. The pointer is invalidated by any `observe` that prunes that
// entry.
const AXWedgeSelfHealTracker::Entry* AXWedgeSelfHealTracker::entry(const Key& key) const {
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : &found->second;
}

} // namespace orvane
