// The settings view's sheets opened from its state, as the Account page asks for them, on the simulated desktop and
// virtual time: each sheet attaches to the settings window, and its own close clears the state again.
#include "orvane/shell/windows/SettingsSheetsController.h"

#include "concurrency/SerialQueue.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/settings/SupportContactSheet.h"
#include "orvane/settings/TechnicalDiagnosticReportSheet.h"
#include "orvane/shell/windows/SettingsSheetPresenter.h"
#include "tests/orvane/settings/SettingsViewFixture.h"

namespace orvane {
namespace {

// The controller is made only in start(), so a test can change the diagnostics runtimes first.
class SettingsSheetsControllerTest : public SettingsViewFixture {
protected:
    SettingsSheetsControllerTest() {
        // An upload runtime is present by default; the last test removes it before start.
        diagnostics.uploadRuntime.emplace(DiagnosticUploadRuntime{.main = time.main(),
                                                                  .scope = time.scope(),
                                                                  .background = time.makeSerialQueue("bodies"),
                                                                  .crypto = desktop.crypto(),
                                                                  .acceptancePolicyAllows = {}});
        settingsWindow = desktop.windows().makeWindow({.title = "Настройки", .contentSize = {1000, 760}}, {});
        desktop.windows().makeKeyAndOrderFront(settingsWindow);
    }
    void start() {
        // The controller watches the view state's sheet requests: the support identifier is empty,
        // there is no attachment history, and the settings window comes from a getter.
        controller.emplace(make(),
                           SettingsSheetSources{.supportAddress = "help@tavrin.example",
                                                .supportIdentifier = [] { return std::optional<std::string>(); },
                                                .diagnostics = diagnostics,
                                                .attachmentHistory = {},
                                                .main = time.main(),
                                                .terminateApplication = {},
                                                .pasteboard = desktop.pasteboard()},
                           presenter, [this] { return std::optional(settingsWindow); });
    }
    // The model of the sheet that is up, of the kind asked for.
    template <class Model>
    std::shared_ptr<Model> sheetModel() {
        // Null when no sheet is up, when it has no content, or when it holds another model type.
        const auto sheet = presenter->sheet();
        if (!sheet)
            return nullptr;
        const platform::WindowContent* content = desktop.windows().content(*sheet);
        const auto* model = content ? std::any_cast<std::shared_ptr<Model>>(&content->viewModel) : nullptr;
        return model ? *model : nullptr;
    }

    HotkeyDiagnosticsController diagnostics{
        {desktop.keyboard(), desktop.application(), desktop.workspace(), [] { return 1000.0; }}};
    // The presenter is shared by the controller and the tests' sheetModel lookup.
    std::shared_ptr<SettingsSheetPresenter> presenter = SettingsSheetPresenter::make(desktop.windows(), time.main());
    platform::WindowID settingsWindow{};
    std::optional<SettingsSheetsController> controller;
};

TEST_F(SettingsSheetsControllerTest, TheSupportFlagOpensTheSheetAndItsCloseClearsTheFlag) {
    start();
    state().showSupportContactSheet = true;
    // Setting the flag presents the sheet at once, with no pumping, and attaches it to the
    // settings window.
    ASSERT_EQ(desktop.windows().attachedSheet(settingsWindow), presenter->sheet());
    auto support = sheetModel<SupportContactSheet>();
    ASSERT_NE(support, nullptr);
    // The identifier provider returns nullopt, so the sheet shows none.
    EXPECT_FALSE(support->showsIdentifier());
    support->done();
    time.runUntilIdle();
    // The sheet's own close is what clears the flag, once the posted work has run.
    EXPECT_FALSE(*state().showSupportContactSheet);
    EXPECT_EQ(desktop.windows().attachedSheet(settingsWindow), std::nullopt);
}

TEST_F(SettingsSheetsControllerTest, APreparedReportOpensItsSheetAndClosingItDropsTheReport) {
    start();
    PreparedDictationTechnicalReport prepared;
    prepared.data = R"({"events":[]})";
    prepared.report.client.macOSVersion = "15.0.0";
    // Assigning a prepared report is the request for the report sheet.
    state().preparedTechnicalReport = prepared;
    auto report = sheetModel<TechnicalDiagnosticReportSheet>();
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->buildLine().has_value());
    // This fixture never sets the attachment runtime, so opt-in is off.
    EXPECT_FALSE(report->optInEnabled()) << "without the attachment runtime nothing can be attached";
    report->close();
    // The test's own reference is dropped before draining, so only the windows hold the model.
    report.reset();
    time.runUntilIdle();
    EXPECT_EQ(*state().preparedTechnicalReport, std::nullopt);
    EXPECT_EQ(presenter->sheet(), std::nullopt);
}

TEST_F(SettingsSheetsControllerTest, WithNothingThatCouldSendTheReportNoSheetOpensAndTheReportIsDropped) {
    // With the upload runtime removed, the controller has nothing to send a report with.
    diagnostics.uploadRuntime.reset();
    start();
    state().preparedTechnicalReport = PreparedDictationTechnicalReport{};
    EXPECT_EQ(presenter->sheet(), std::nullopt);
    // The controller drops the report at once rather than leaving a request no sheet will serve.
    EXPECT_EQ(*state().preparedTechnicalReport, std::nullopt);
}

} // namespace
} // namespace orvane
