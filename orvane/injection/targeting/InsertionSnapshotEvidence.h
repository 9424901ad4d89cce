#pragma once

#include "orvane/injection/targeting/AccessibilityTextSnapshot.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InsertionPlanningRecords.h"
#include "orvane/records/InsertionFormatting.h"

#include <string_view>

namespace orvane {

// The description of the target field sent with a transcription request, built from what was read at release: the
// field state, the caret, the boundary with its confidence, the selection and its shape, the previous delivery. Labels
// and flags only, never the text.
InsertionFormattingSnapshot insertionSnapshotFromReleaseEvidence(const FocusedElementCapture& capture,
                                                                 const AccessibilityTextSnapshot& snapshot,
                                                                 const BoundaryEvidence& boundary,
                                                                 BoundaryResolutionConfidence confidence,
                                                                 HostSurface host, std::string_view appLabel,
                                                                 RecentInjectionShape recent, bool alwaysLowercase);

// The fixed description of the messenger's native composer (host and app only for a resolved composer; every other
// value unknown), and of any target whose field could not be read further.
InsertionFormattingSnapshot telegramComposerInsertionSnapshot(const FocusedElementCapture& capture,
                                                              bool alwaysLowercase);

} // namespace orvane
