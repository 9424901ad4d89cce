#pragma once

#include "concurrency/Clocks.h"
#include "orvane/diagnostics/trace/DiagnosticFields.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// How an application's accessibility tree looked to the composer rescue's walk for one paste. Content-free; nothing
// here changes delivery.
enum class AXHealthClass {
    notWalked,    // "not_walked": no walk ran for this paste
    ok,           // "ok"
    triggerRole,  // "trigger_role": the triggering element is a container, or the walk saw no roles and no errors
    axDead,       // "ax_dead": no roles and at least one error, the tree is wedged
    axUnavailable // "ax_unavailable": this process is not trusted for accessibility
};
std::string_view telemetryText(AXHealthClass healthClass);

// The container roles that count as a triggering role: "AXWindow", "AXApplication", "AXWebArea", "AXGroup",
// "AXScrollArea".
bool isWedgeTriggerRole(std::string_view role);

// The class of one walk, in the rescue's order: untrusted, then no roles with errors, then no roles, then a
// triggering container role; everything else (an unknown triggering role too) is ok.
AXHealthClass axHealthClass(bool processTrusted, bool rolesEmpty, int errorCount,
                            const std::optional<std::string>& triggeringRole);

// "ax_health_class", "ax_health_errors", "ax_health_roles_empty" and "ax_health_trust".
DiagnosticFields axHealthFields(AXHealthClass healthClass, int errorCount, bool rolesEmpty);

// Remembers per running process whether its tree was wedged the last time it was observed, so a later paste reports
// whether it healed by itself or regressed. One per process run, owned by the injection service; main thread.
class AXWedgeSelfHealTracker {
public:
    static constexpr std::size_t kCapacity = 64;

    // A process: its identifier and its launch in whole seconds since 1970, so a reused identifier is a new key.
    struct Key {
        std::int32_t pid = 0;
        std::int64_t launchEpoch = 0;
        friend auto operator<=>(const Key&, const Key&) = default;
    };
    struct Entry {
        bool wasWedged = false;
        concurrency::WallInstant lastSeen;
    };

    explicit AXWedgeSelfHealTracker(const concurrency::Clocks& clocks) : clocks_(clocks) {}

    // Records this observation and answers what changed since the last one of the same process: nothing on a first
    // observation, and nothing (no change either) without a pid or a launch date.
    DiagnosticFields observe(std::optional<std::int32_t> pid,
                             std::optional<std::chrono::system_clock::time_point> launchDate, bool wedgedNow);
    // Keeps the most recently seen kCapacity entries.
    void prune();

    std::size_t size() const { return entries_.size(); }
    const Entry* entry(const Key& key) const;

private:
    const concurrency::Clocks& clocks_;
    std::map<Key, Entry> entries_;
};

} // namespace orvane
