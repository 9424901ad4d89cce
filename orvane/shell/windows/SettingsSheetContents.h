#pragma once

#include "orvane/diagnostics/report/PreparedDictationTechnicalReport.h"
#include "platform/ApplicationWindows.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {
namespace concurrency {
class Executor;
}
namespace platform {
class Pasteboard;
}
class DiagnosticAttachmentHistory;
class HotkeyDiagnosticsController;

// What the settings window's support and report sheets are made from. Everything referenced outlives the sheets.
struct SettingsSheetSources {
    // The build's support address, shown and copied as configured.
    std::string supportAddress;
    // The signed-in account's support identifier at this moment (none without an account or once its sign-in is
    // retired).
    std::function<std::optional<std::string>()> supportIdentifier;
    // Makes each report sheet's two uploaders, for the account signed in when the sheet opens.
    const HotkeyDiagnosticsController& diagnostics;
    // The history the report's attachments are chosen from, at this moment; none: nothing can be attached.
    std::function<std::shared_ptr<DiagnosticAttachmentHistory>()> attachmentHistory;
    concurrency::Executor& main;
    // Asks the application to quit (the report sheet's Command-Q).
    std::function<void()> terminateApplication;
    platform::Pasteboard& pasteboard;
};

// The sheets' windows: titled, not resizable, sized to their fixed widths.
platform::WindowSpec supportContactSheetSpec(bool withIdentifier);
platform::WindowSpec technicalReportSheetSpec();

// The support sheet with the identifier of this moment; `onClose` ("Готово", Escape) dismisses it.
platform::WindowContent makeSupportContactSheetContent(const SettingsSheetSources& sources,
                                                       std::function<void()> onClose);
// The report sheet for a prepared report, with two fresh uploaders that live as long as it (and as the deliveries it
// starts); `onClose` (its close control, Command-W, Command-Q) dismisses it. When the sheet's model goes away before
// a delivery started, both uploaders are closed. None while the runtime has not installed the diagnostics' upload
// runtime (nothing could be sent); without the attachment runtime (no feedback) the sheet offers no attachments.
std::optional<platform::WindowContent> makeTechnicalReportSheetContent(const SettingsSheetSources& sources,
                                                                       PreparedDictationTechnicalReport prepared,
                                                                       std::function<void()> onClose);

} // namespace orvane
