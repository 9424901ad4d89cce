#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/injection/rescues/AccessibilityRescueRecords.h"
#include "orvane/injection/rescues/PostFinalizationReprobeRuntime.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"

#include <optional>

namespace orvane {

struct PipelineEnvironment;

// A fresh capture that proved to be the field to deliver to, taken after transcription.
struct PostFinalizationReprobeResult {
    FocusedElementCapture capture;
    PostFinalizationReprobeRuntime::EntryReason reason =
        PostFinalizationReprobeRuntime::EntryReason::unresolvedPressTarget;
    // False only when a messenger field was re-validated and is the captured element itself.
    bool replacedElement = true;
    // Which messenger field it is; none for other hosts.
    std::optional<TelegramFieldSurface> telegramSurface = std::nullopt;

    friend bool operator==(const PostFinalizationReprobeResult&, const PostFinalizationReprobeResult&) = default;
};

// For the web-runtime chat and editor hosts, Discord and the messenger, whose captured element is often a container
// or a field re-created since the press: captures the focus again and returns it when it passes its host's proof (a
// composer's role and readiness, the messenger's window and surface, Discord's composer test, the editors' chat-panel
// guard); none keeps the captured target. The code editors with a chat panel are re-probed only when
// `admitDualSurface` and their switch allow it. Writes the messenger's "cap_telegram_" evidence into `diagnostics`
// when given. Never sleeps; main thread.
std::optional<PostFinalizationReprobeResult> postFinalizationReprobe(const PipelineEnvironment& environment,
                                                                     const FocusedElementCapture& capture,
                                                                     bool admitDualSurface,
                                                                     DiagnosticFields* diagnostics);

} // namespace orvane
