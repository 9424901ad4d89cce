// The settings window's sheets as the shell makes and shows them, on the simulated desktop and virtual time: the
// contents the sheets' views are drawn from, and a sheet attached to the settings window until its own close.
#include "orvane/shell/windows/SettingsSheetContents.h"

#include "concurrency/SerialQueue.h"
#include "concurrency/VirtualTime.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/diagnostics/report/DiagnosticHistoryAttachmentDeletionFence.h"
#include "orvane/diagnostics/report/TechnicalDiagnosticUploader.h"
#include "orvane/feedback/FeedbackClient.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/settings/SupportContactSheet.h"
#include "orvane/settings/TechnicalDiagnosticReportSheet.h"
#include "orvane/shell/windows/SettingsSheetPresenter.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Sets up the diagnostics controller's upload and attachment runtimes on virtual time, plus a
// visible key settings window that sheets attach to.
class SettingsSheetContentsTest : public ::testing::Test {
protected:
    SettingsSheetContentsTest() {
        // The upload runtime's background work runs on a serial queue of the virtual time, so
        // runUntilIdle drains it too.
        diagnostics.uploadRuntime.emplace(DiagnosticUploadRuntime{.main = time.main(),
                                                                  .scope = time.scope(),
                                                                  .background = time.makeSerialQueue("bodies"),
                                                                  .crypto = desktop.crypto(),
                                                                  .acceptancePolicyAllows = {}});
        // A feedback client over the simulated network session and the private file boundary, made
        // only to give the attachment runtime a client.
        auto client = std::make_shared<FeedbackClient>(FeedbackClient::Dependencies{
            .sharedSession = desktop.platform().network.http.makeSession({}),
            .fileQueue = time.makeSerialQueue("feedback-files"),
            .files = files,
            .audioRoot = files.accountDataDirectory(),
            .crypto = desktop.crypto(),
            .isAcceptanceBuild = false,
            .logger = platform::Logger(desktop.log(), "com.varnel.dictation", "feedback")});
        // The friend code and client build are fixed values, so anything built from them is
        // deterministic.
        diagnostics.attachmentRuntime.emplace(HistoryAttachmentRuntime{
            .fence = fence, .client = client, .friendCode = [] { return std::string("XYZ-789"); }, .clientBuild = "7"});
        // The window is made key and brought to the front so sheets have a parent, and so key
        // status can be checked after a dismissal.
        settingsWindow = desktop.windows().makeWindow({.title = "Настройки", .contentSize = {1000, 760}}, {});
        desktop.windows().makeKeyAndOrderFront(settingsWindow);
    }

    // supportIdentifier reads the member at call time, so a test can change the identifier between
    // making a sheet and reading it; attachmentHistory yields a null history.
    SettingsSheetSources sources() {
        return {.supportAddress = "help@tavrin.example",
                .supportIdentifier = [this] { return identifier; },
                .diagnostics = diagnostics,
                .attachmentHistory = [] { return std::shared_ptr<DiagnosticAttachmentHistory>(); },
                .main = time.main(),
                .terminateApplication = [this] { desktop.application().terminate(); },
                .pasteboard = desktop.pasteboard()};
    }

    // Members are initialized in declaration order: time comes before desktop, and desktop before
    // files, fence and diagnostics, which take its parts.
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    PrivateFileBoundary files{desktop.fileSystem(), desktop.process(), desktop.crypto()};
    DiagnosticHistoryAttachmentDeletionFence fence{platform::Logger(desktop.log(), "com.varnel.dictation", "diag")};
    HotkeyDiagnosticsController diagnostics{
        {desktop.keyboard(), desktop.application(), desktop.workspace(), [] { return 1000.0; }}};
    std::optional<std::string> identifier;
    platform::WindowID settingsWindow{};
};

TEST_F(SettingsSheetContentsTest, TheSupportSheetTakesTheIdentifierOfTheMomentItOpens) {
    identifier = std::string(64, 'c');
    int closes = 0;
    const auto content = makeSupportContactSheetContent(sources(), [&] { ++closes; });
    // The identifier is cleared after the content is made, yet the sheet below still shows the
    // 64-character value: it was read once, at creation.
    identifier.reset();
    EXPECT_EQ(content.viewName, "settings.supportContactSheet");
    const auto sheet = std::any_cast<std::shared_ptr<SupportContactSheet>>(content.viewModel);
    EXPECT_EQ(sheet->supportAddress(), "help@tavrin.example");
    EXPECT_EQ(sheet->supportIdentifier(), std::string(64, 'c'));
    sheet->done();
    // done runs the close callback exactly once.
    EXPECT_EQ(closes, 1);
}

TEST_F(SettingsSheetContentsTest, TheReportSheetIsMadeForThePreparedReportWithFreshUploaders) {
    PreparedDictationTechnicalReport prepared;
    prepared.data = R"({"events":[]})";
    prepared.report.client.appVersion = "2.0";
    prepared.report.client.appBuild = "9";
    prepared.report.client.macOSVersion = "15.1.0";
    // Made successfully because these sources carry an upload runtime.
    const auto made = makeTechnicalReportSheetContent(sources(), prepared, [] {});
    ASSERT_TRUE(made);
    const auto& content = *made;
    EXPECT_EQ(content.viewName, "settings.technicalReportSheet");
    const auto sheet = std::any_cast<std::shared_ptr<TechnicalDiagnosticReportSheet>>(content.viewModel);
    // Worked example: macOSVersion 15.1.0, appVersion 2.0 and appBuild 9 give this line, with the
    // build in parentheses.
    EXPECT_EQ(sheet->buildLine(), "Linux 15.1.0 · Tavrin 2.0 (9)");
    EXPECT_EQ(sheet->statusText(), TechnicalDiagnosticUploader::kReadyMessage);
    // A fresh report's send button carries its label and is disabled (false).
    EXPECT_EQ(sheet->sendButton(), (TechnicalDiagnosticReportSheet::Button{"Отправить", false}));
}

TEST_F(SettingsSheetContentsTest, ASheetStaysAttachedUntilItsOwnCloseThenItsWindowGoes) {
    auto presenter = SettingsSheetPresenter::make(desktop.windows(), time.main());
    int dismissed = 0;
    const auto windowsBefore = desktop.windows().windows().size();
    // The presenter's own dismiss action is handed to the content as its close callback.
    presenter->present(settingsWindow, supportContactSheetSpec(false),
                       makeSupportContactSheetContent(sources(), presenter->dismissAction()), [&] { ++dismissed; });
    const auto sheet = presenter->sheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(desktop.windows().attachedSheet(settingsWindow), sheet);
    EXPECT_TRUE(desktop.windows().isVisible(*sheet));

    presenter->dismiss();
    // dismiss posts the detach to the main queue, so the sheet stays attached until time is
    // drained.
    EXPECT_EQ(desktop.windows().attachedSheet(settingsWindow), sheet) << "the window goes a turn later";
    time.runUntilIdle();
    EXPECT_EQ(desktop.windows().attachedSheet(settingsWindow), std::nullopt);
    EXPECT_EQ(desktop.windows().windows().size(), windowsBefore) << "the sheet's window is let go";
    EXPECT_EQ(dismissed, 1);
    // After the sheet goes, the settings window is key again.
    EXPECT_TRUE(desktop.windows().isKey(settingsWindow));

    // A second sheet replaces the first, whose late dismissal then does nothing to the second.
    presenter->present(settingsWindow, supportContactSheetSpec(true),
                       makeSupportContactSheetContent(sources(), presenter->dismissAction()), [&] { ++dismissed; });
    // The second sheet is dismissed, then the third is presented before the queued dismissal runs.
    presenter->dismiss();
    presenter->present(settingsWindow, technicalReportSheetSpec(),
                       *makeTechnicalReportSheetContent(sources(), PreparedDictationTechnicalReport{}, [] {}));
    time.runUntilIdle();
    // The second sheet's late dismissal still runs its callback, bringing the count to 2, but
    // leaves the report sheet attached.
    EXPECT_EQ(dismissed, 2);
    EXPECT_TRUE(desktop.windows().attachedSheet(settingsWindow).has_value());
    EXPECT_EQ(desktop.windows().title(*presenter->sheet()), "Отчёт об ошибке");
}

} // namespace
} // namespace orvane
