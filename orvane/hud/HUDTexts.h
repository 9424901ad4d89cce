#pragma once

#include "orvane/hud/DictationShellSupport.h"
#include "orvane/records/TranscriptionIssue.h"
#include "orvane/session/rules/DictationErrorKind.h"
#include "orvane/session/rules/ManualPasteReason.h"
#include "shared/AppChannel.h"

#include <optional>
#include <string_view>

namespace orvane {

struct DictationSessionPublishedState;

// What the HUD says in each phase. The texts are the user's, in Russian, shown exactly as written here; symbol names
// are system symbol-image names.
namespace hudtexts {

// The title the backend client gives to issues of a rejected or unavailable sign-in.
inline constexpr std::string_view kSignInNeedsAttentionTitle = "Sign-in needs attention";

// Why the text waits in the manual-paste toast (also the status item's line).
HUDTextPair manualPasteTexts(ManualPasteReason reason);

// The error pill's texts: by error kind, and for an unavailable transcription by the issue (none when absent).
HUDTextPair errorTexts(std::optional<DictationErrorKind> kind, const std::optional<TranscriptionIssue>& issue,
                       AppAuthenticationExperience experience);

// The snapshot of a phase; the manual-paste and error phases read the session's reason, persistence, error kind and
// issue.
DictationHUDSnapshot snapshotForPhase(DictationHUDPhase phase, const DictationSessionPublishedState& session,
                                      AppAuthenticationExperience experience);

} // namespace hudtexts
} // namespace orvane
