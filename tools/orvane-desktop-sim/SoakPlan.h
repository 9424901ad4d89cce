#pragma once

// A soak: many dictations in one run of the application, drawn from a seed so that a run that finds a fault can be
// played again exactly. Each dictation is one of a few kinds of what users do and what the network does to them,
// and between dictations the user moves between the desktop's applications.
#include "tools/orvane-desktop-sim/DesktopScenario.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orvane::desktopsim {

enum class SoakKind {
    plain,              // held, released, typed
    escapeHoldUndo,     // Escape while held, then «Вернуть» brings it back
    escapeHold,         // Escape while held, left cancelled
    escapeAfterRelease, // Escape while the relay works on it
    statusCancel,       // cancelled from the status item while recording
    shortTap,           // released before the short-hold threshold
    relayError,         // the relay answers its upload 500
    connectionReset,    // the upload's connection drops before any answer
    stallPastDeadline,  // the relay never answers: the dictation's budget runs out
    lateAnswer,         // the relay answers after the dictation's budget ran out
    focusAway,          // the user moves to a password manager while the relay works on it
    targetQuits,        // the application it was meant for quits while the relay works on it
};

inline constexpr std::size_t kSoakKindCount = 12;

std::string_view soakKindName(SoakKind kind);

// The whole run a soak's settings draw: the presses with their gestures, the desktop's changes, and the relay's
// scenario (a distinct transcript for every dictation, the faults on the uploads they hit, the budget the relay
// announces).
struct SoakPlan {
    std::vector<ScenarioDictation> dictations;
    std::vector<SoakKind> kinds; // one per dictation
    std::vector<WorldChange> worldChanges;
    nlohmann::json relay;
};

// The same settings always give the same plan. The first dictations take every kind once, in an order the seed
// shuffles, so that even a short soak holds each; the rest are drawn by weight.
SoakPlan planSoak(const SoakSettings& settings, HostFixture firstFocus);

} // namespace orvane::desktopsim
