#pragma once

#include "concurrency/Task.h"
#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/injection/targeting/AccessibilityTextSnapshot.h"
#include "orvane/injection/targeting/TimedAXRead.h"

#include <array>
#include <string>

namespace orvane {

// Whether a paste was seen landing in the target field.
struct PasteVerificationOutcome {
    enum class Kind { verified, inconclusive, failed };
    Kind kind = Kind::inconclusive;
    std::string message; // only for failed

    static PasteVerificationOutcome verified() { return {Kind::verified, {}}; }
    static PasteVerificationOutcome inconclusive() { return {Kind::inconclusive, {}}; }
    static PasteVerificationOutcome failed(std::string message) { return {Kind::failed, std::move(message)}; }

    friend bool operator==(const PasteVerificationOutcome&, const PasteVerificationOutcome&) = default;
};

// The answer with its "verify_" diagnostics.
struct PasteVerification {
    PasteVerificationOutcome outcome;
    DiagnosticFields fields;
};

// The waits between the five read-back attempts.
inline constexpr std::array<int, 4> kPasteVerificationWaitsMs = {120, 200, 300, 400};

// Reads the field back after a paste, up to five times with growing waits, and looks for proof against the snapshot
// taken before it: the character count grew by the text's length, the value now contains the text (and did not
// before), the value grew by it, or the caret moved by it. Reads only. Cancelling the surrounding task only shortens
// the waits. Main thread.
concurrency::Task<PasteVerification> verifyPasteLanded(AXReadContext context, std::string insertedText,
                                                       platform::AXElement element, AccessibilityTextSnapshot before,
                                                       bool treatAsInconclusive, bool strict);

} // namespace orvane
