#pragma once

#include <string_view>

namespace orvane::diagnosticstexts {

// What the session's diagnostics fields show before anything happened, and again after an account's state was torn
// down: the coordinator starts with these and puts them back when the account is unmounted.
inline constexpr std::string_view kNoTranscriptionDiagnostics = "No cloud transcription diagnostics yet.";
inline constexpr std::string_view kNoFocusTarget = "No focus target captured yet.";
inline constexpr std::string_view kNoInjectionAttempts = "No injection attempts yet.";
inline constexpr std::string_view kNoInjectionDiagnostics = "No injection diagnostics yet.";

} // namespace orvane::diagnosticstexts
