/*
 * Builds the settings window's support and report sheets: window specs with fixed widths and
 * heights, and view models made from the sheet sources. The report sheet's content is optional
 * because it can only be made once the diagnostics controller has an upload runtime.
 */
#include "orvane/shell/windows/SettingsSheetContents.h"

#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/settings/SupportContactSheet.h"
#include "orvane/settings/TechnicalDiagnosticReportSheet.h"

namespace orvane {

platform::WindowSpec supportContactSheetSpec(bool withIdentifier) {
    // The height grows from 240 to 340 when the sheet shows an identifier.
    return {.title = std::string(SupportContactSheet::kTitle),
            .contentSize = {SupportContactSheet::kWidth, withIdentifier ? 340.0 : 240.0},
            .style = {.titled = true, .closable = false},
            .titleHidden = true,
            .backgroundToken = "surface"};
}

platform::WindowSpec technicalReportSheetSpec() {
    return {.title = std::string(TechnicalDiagnosticReportSheet::kTitle),
            .contentSize = {TechnicalDiagnosticReportSheet::kWidth, 470},
            .style = {.titled = true, .closable = false},
            .titleHidden = true,
            .backgroundToken = "windowBackground"};
}

platform::WindowContent makeSupportContactSheetContent(const SettingsSheetSources& sources,
                                                       std::function<void()> onClose) {
    // An unset identifier function counts as no identifier. The value is taken once, so the sheet
    // shows the identifier of the moment it opens.
    auto identifier = sources.supportIdentifier ? sources.supportIdentifier() : std::nullopt;
    return {.viewName = std::string(kSupportContactSheetViewName),
            .viewModel = std::make_shared<SupportContactSheet>(sources.supportAddress, std::move(identifier),
                                                               std::move(onClose))};
}

std::optional<platform::WindowContent> makeTechnicalReportSheetContent(const SettingsSheetSources& sources,
                                                                       PreparedDictationTechnicalReport prepared,
                                                                       std::function<void()> onClose) {
    const HotkeyDiagnosticsController& diagnostics = sources.diagnostics;
    // Without an upload runtime there is no scope for the sheet's deliveries, so no sheet is made.
    if (!diagnostics.uploadRuntime)
        return std::nullopt;
    // The attachment uploader is made only when an attachment runtime exists, and the history only
    // when its source function is set. Either left null gives a sheet with no attachments.
    auto sheet = std::make_shared<TechnicalDiagnosticReportSheet>(
        TechnicalDiagnosticReportSheet::Dependencies{
            .prepared = std::move(prepared),
            .uploader = diagnostics.makeTechnicalDiagnosticUploader(),
            .attachments = diagnostics.attachmentRuntime ? diagnostics.makeHistoryAttachmentUploader() : nullptr,
            .history = sources.attachmentHistory ? sources.attachmentHistory() : nullptr,
            .main = sources.main,
            .scope = diagnostics.uploadRuntime->scope,
            .terminateApplication = sources.terminateApplication,
            .pasteboard = sources.pasteboard},
        std::move(onClose));
    return platform::WindowContent{.viewName = std::string(kTechnicalReportSheetViewName),
                                   .viewModel = std::move(sheet)};
}

} // namespace orvane
