/*
 * Exercises the host's settings sheets and the microphone picker, each shown on its own in a key
 * window of QtDesktopWorld, with models built over a simulated desktop and a virtual clock. SetUp
 * points the kit's services at the simulated pasteboard and the virtual main queue. open() creates
 * the window and waits for it to be exposed. click() presses an item's centre and then drains
 * virtual time, so model reactions settle before the next check. The report-sheet fixture adds
 * uploaders on the simulated HTTP network, whose route answers with the uploader's own report ID.
 */
#include "tests/ui/qt/host/QtDesktopWorld.h"

#include "concurrency/SerialQueue.h"
#include "concurrency/VirtualTime.h"
#include "orvane/capture/MicInputSelectionStore.h"
#include "orvane/diagnostics/attachments/DiagnosticHistoryAttachmentUploader.h"
#include "orvane/diagnostics/report/DiagnosticHistoryAttachmentDeletionFence.h"
#include "orvane/diagnostics/report/TechnicalDiagnosticUploader.h"
#include "orvane/settings/MicrophonePickerModel.h"
#include "orvane/settings/SupportContactSheet.h"
#include "orvane/settings/TechnicalDiagnosticReportSheet.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPreferences.h"
#include "tests/support/AccessTokenWithSubject.h"
#include "ui/qt/kit/KitServices.h"

#include <gtest/gtest.h>

namespace orvane::ui::testing {
namespace {

// One subject string is shared by the access token, the uploader's sending subject and the
// attachment owner, so all three agree.
constexpr const char* kSheetsSubject = "0b2a0c6e-3b1f-4d5e-9a7c-717171717171";

// The host's desktop with one of the settings sheets (or the microphone choice) in a key window, its models on a
// simulated desktop and virtual time, the kit's copy buttons writing the simulated pasteboard.
class QtSettingsSheetsTest : public ::testing::Test {
protected:
    // Assigned before any window opens, so the kit's copy buttons write the simulated pasteboard
    // and its main-queue work runs on virtual time, which time.runUntilIdle drains.
    void SetUp() override {
        world.desktop.views().kitServices().pasteboard = &sim.pasteboard();
        world.desktop.views().kitServices().main = &time.main();
    }
    // The model is type-erased in std::any and passed to the window content as given. An ASSERT
    // inside this void helper returns only from the helper, not from the test.
    void open(std::string viewName, std::any model, platform::Size size) {
        window = world.desktop.windows().makeWindow(
            {.title = "Настройки", .contentSize = size, .backgroundToken = "windowBackground"},
            {.viewName = std::move(viewName), .viewModel = std::move(model)});
        world.desktop.windows().makeKeyAndOrderFront(window);
        qt = world.desktop.windows().qtWindow(window);
        // Waiting for exposure ensures that clicks and geometry reads hit a laid-out scene.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(qt));
    }
    QQuickItem* item(const char* name) { return world.item(window, name); }
    void click(const char* name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name;
        ASSERT_TRUE(QtDesktopWorld::clickCentre(qt, *target));
        // Draining here lets work the click queued on the virtual main queue finish before the
        // caller checks anything.
        time.runUntilIdle();
    }
    std::string text(const char* name) {
        QQuickItem* target = item(name);
        // A missing item reads as "(none)", so a comparison fails with a readable value instead of
        // dereferencing null.
        return target ? target->property("text").toString().toStdString() : std::string("(none)");
    }
    // An item counts as shown only if it exists and it and every ancestor are visible, so a row
    // inside a hidden popover reads as hidden even if its own flag is set. A null item skips the
    // loop and returns false.
    bool shown(const char* name) {
        QQuickItem* found = item(name);
        for (QQuickItem* target = found; target; target = target->parentItem())
            if (!target->isVisible())
                return false;
        return found != nullptr;
    }
    std::optional<std::string> pasteboardText() {
        const auto items = sim.pasteboard().items();
        // Anything other than exactly one item yields nullopt, so an empty pasteboard or a copy
        // that added a second item fails the comparison.
        if (!items || items->size() != 1)
            return std::nullopt;
        return items->front().stringForType(platform::pasteboard_type::string);
    }

    // Members are initialised in declaration order, and sim takes time in its constructor, so time
    // must stay declared first.
    concurrency::VirtualTime time;
    platform::sim::SimDesktop sim{time};
    QtDesktopWorld world;
    // Stays empty until open() runs; item() and the window-level key clicks depend on it.
    platform::WindowID window{};
    QQuickWindow* qt = nullptr;
};

TEST_F(QtSettingsSheetsTest, ThePillOpensTheMicrophonesAndARowPinsOneAndCloses) {
    sim.audioHardware().plugIn({.uid = "BuiltInMicrophoneDevice", .name = "MacBook Pro Microphone"});
    sim.audioHardware().plugIn(
        {.uid = "usb-yeti", .name = "Yeti Stereo Microphone", .transportType = platform::AudioTransportType::usb});
    platform::sim::SimPreferencesSuite defaults("com.varnel.dictation.v2.prod.defaults");
    platform::NotificationCenter notifications;
    platform::sim::SimLog log;
    auto model = std::make_shared<MicrophonePickerModel>(
        MicrophonePickerModel::Dependencies{.hardware = sim.audioHardware(),
                                            .defaults = defaults,
                                            .notifications = notifications,
                                            .main = time.main(),
                                            .logger = {log, "com.varnel.dictation", "settings"}});
    // The model is passed as its shared_ptr inside the std::any.
    open(std::string(kMicrophonePickerViewName), model, {420, 260});
    EXPECT_EQ(text("microphonePickerPillTitle"), "MacBook Pro Microphone");
    EXPECT_FALSE(shown("microphonePickerPopover"));

    click("microphonePickerPill");
    ASSERT_TRUE(shown("microphonePickerPopover"));
    EXPECT_EQ(text("microphonePickerPopoverItem0RowLabel"), "Automatic (MacBook Pro Microphone)");
    EXPECT_EQ(text("microphonePickerPopoverItem0RowSubtitle"), "Из настроек звука Linux");
    // With nothing pinned, the check mark sits on the automatic row.
    EXPECT_TRUE(shown("microphonePickerPopoverItem0RowCheck"));
    EXPECT_EQ(text("microphonePickerPopoverItem2RowDetail"), "Рекомендуется");
    // The USB row carries neither the detail label that row 2 has nor a check.
    EXPECT_FALSE(shown("microphonePickerPopoverItem3RowDetail"));
    EXPECT_FALSE(shown("microphonePickerPopoverItem3RowCheck"));

    click("microphonePickerPopoverItem3");
    EXPECT_EQ(defaults.string(MicInputSelectionStore::kSelectedDeviceUIDKey), "usb-yeti");
    EXPECT_FALSE(shown("microphonePickerPopover")) << "a pick closes the popover";
    EXPECT_EQ(text("microphonePickerPillTitle"), "Yeti Stereo Microphone");

    // Reopening shows the check moved from the automatic row to the pinned row.
    click("microphonePickerPill");
    EXPECT_TRUE(shown("microphonePickerPopoverItem3RowCheck"));
    EXPECT_FALSE(shown("microphonePickerPopoverItem0RowCheck"));
}

TEST_F(QtSettingsSheetsTest, TheSupportSheetCopiesTheAddressAndTheWholeIdentifier) {
    // 64 'a' characters plus a trailing "f" give 65 characters. The sheet shows the identifier at
    // a fixed width of 170, but a copy must carry all 65, so losing either end fails the
    // comparison.
    const std::string identifier(64, 'a');
    int closes = 0;
    open(std::string(kSupportContactSheetViewName),
         std::make_shared<SupportContactSheet>("help@tavrin.example", identifier + "f", [&] { ++closes; }), {460, 340});
    EXPECT_EQ(text("supportSheetTitle"), "Написать в поддержку");
    EXPECT_EQ(text("supportSheetAddress"), "help@tavrin.example");
    EXPECT_TRUE(shown("supportSheetDivider"));
    EXPECT_EQ(text("supportSheetIdentifierLabel"), "ID клиента");
    EXPECT_EQ(item("supportSheetIdentifier")->width(), 170);
    EXPECT_TRUE(shown("supportSheetHint"));

    click("supportSheetCopyAddress");
    EXPECT_EQ(pasteboardText(), "help@tavrin.example");
    click("supportSheetCopyIdentifier");
    EXPECT_EQ(pasteboardText(), identifier + "f") << "the whole identifier, not the shortened display";
    // After a copy, each button's symbol switches to a check mark.
    EXPECT_EQ(item("supportSheetCopyAddressSymbol")->property("name").toString(), QStringLiteral("checkmark"));
    EXPECT_EQ(item("supportSheetCopyIdentifierSymbol")->property("name").toString(), QStringLiteral("checkmark"));

    // Done followed by Escape still yields one close callback in total.
    click("supportSheetDone");
    QTest::keyClick(qt, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}

TEST_F(QtSettingsSheetsTest, WithoutAnAccountTheSupportSheetShowsOnlyTheAddressAndEscapeCloses) {
    int closes = 0;
    open(std::string(kSupportContactSheetViewName),
         std::make_shared<SupportContactSheet>("help@tavrin.example", std::nullopt, [&] { ++closes; }), {460, 240});
    EXPECT_TRUE(shown("supportSheetAddress"));
    EXPECT_FALSE(shown("supportSheetDivider"));
    EXPECT_FALSE(shown("supportSheetIdentifierRow"));
    EXPECT_FALSE(shown("supportSheetHint"));
    QTest::keyClick(qt, Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
}

// The report sheet over uploaders on the simulated network, which acknowledges every report.
class QtReportSheetTest : public QtSettingsSheetsTest {
protected:
    // Each call builds a new uploader and replaces the fixture's pointer, so tests read reportID()
    // from the uploader of the sheet they opened.
    std::shared_ptr<TechnicalDiagnosticReportSheet> makeSheet() {
        auto session = sim.platform().network.http.makeSession({});
        // Every call yields the same endpoint and a token carrying the shared subject.
        auto endpoint = []() -> concurrency::Task<std::optional<DiagnosticsEndpoint>> {
            co_return DiagnosticsEndpoint{"https://backend.test/v1/feedback",
                                          testsupport::accessTokenWithSubject(kSheetsSubject)};
        };
        uploader = TechnicalDiagnosticUploader::make({.runtime = {.main = time.main(),
                                                                  .scope = time.scope(),
                                                                  .background = time.makeSerialQueue("bodies"),
                                                                  .crypto = sim.crypto(),
                                                                  .acceptancePolicyAllows = {}},
                                                      .endpointProvider = endpoint,
                                                      .session = session,
                                                      .sendingSubject = std::string(kSheetsSubject),
                                                      .totalTimeout = TechnicalDiagnosticUploader::kTotalTimeout});
        sim.httpNetwork().route("POST", "/v1/diagnostics/technical",
                                [id = uploader->reportID()](const platform::HttpRequest&) {
                                    platform::sim::SimHttpReply reply;
                                    reply.body = R"({"ok":true,"report_id":")" + id + R"("})";
                                    return reply;
                                });
        auto attachments = DiagnosticHistoryAttachmentUploader::make(
            {.main = time.main(),
             .scope = time.scope(),
             .endpointProvider = endpoint,
             .session = session,
             .owner = FeedbackPrincipal::authenticatedSubject(kSheetsSubject),
             .sender = [](FeedbackSubmission, std::optional<std::vector<std::uint8_t>>, DiagnosticsEndpoint,
                          std::shared_ptr<platform::HttpSession>) -> concurrency::Task<void> { co_return; },
             .fence = fence,
             .crypto = sim.crypto(),
             .friendCode = [] { return std::string("ABC-234"); },
             .clientBuild = "412"});
        // These fields feed the build line: version "14.5.0", app "1.4.2" and build "r-412" appear
        // as "Linux 14.5.0 · Tavrin 1.4.2 (r-412)".
        PreparedDictationTechnicalReport prepared;
        prepared.data = R"({"events":[]})";
        prepared.report.client.appVersion = "1.4.2";
        prepared.report.client.appBuild = "r-412";
        prepared.report.client.macOSVersion = "14.5.0";
        return std::make_shared<TechnicalDiagnosticReportSheet>(
            TechnicalDiagnosticReportSheet::Dependencies{
                .prepared = prepared,
                .uploader = uploader,
                .attachments = attachments,
                .history = nullptr,
                .main = time.main(),
                .scope = time.scope(),
                .terminateApplication = [this] { sim.application().terminate(); },
                .pasteboard = sim.pasteboard()},
            [this] { ++closes; });
    }

    platform::sim::SimLog log;
    // Constructed after log, which is declared first, so the logger it takes refers to a live
    // sink.
    DiagnosticHistoryAttachmentDeletionFence fence{platform::Logger(log, "com.varnel.dictation", "diagnostics")};
    std::shared_ptr<TechnicalDiagnosticUploader> uploader;
    int closes = 0;
};

TEST_F(QtReportSheetTest, SendShowsTheNumberAndItsCopyButtonPutsItOnThePasteboard) {
    auto sheet = makeSheet();
    open(std::string(kTechnicalReportSheetViewName), sheet, {420, 420});
    EXPECT_EQ(text("reportSheetTitle"), "Отчёт об ошибке");
    EXPECT_EQ(text("reportSheetStatus"), TechnicalDiagnosticUploader::kReadyMessage);
    EXPECT_EQ(text("reportSheetBuildLine"), "Linux 14.5.0 · Tavrin 1.4.2 (r-412)");
    EXPECT_EQ(text("reportSheetOptInLabel"), "Приложить последние 10 диктовок — аудио и тексты");
    EXPECT_FALSE(shown("reportSheetSelectionError"));
    EXPECT_EQ(text("reportSheetSendLabel"), "Отправить");

    click("reportSheetOptIn");
    EXPECT_TRUE(sheet->includeDictations());
    click("reportSheetSend");
    // Once a send has started, the opt-in can no longer be changed.
    EXPECT_FALSE(sheet->optInEnabled());
    ASSERT_TRUE(shown("reportSheetNumber"));
    EXPECT_FALSE(shown("reportSheetSend"));
    EXPECT_EQ(text("reportSheetNumber"), uploader->reportID());
    EXPECT_EQ(text("reportSheetStatus"), "Отчёт отправлен.");
    // The sheet is built with a null history, so no retry is offered.
    EXPECT_FALSE(shown("reportSheetRetry")) << "no history: nothing to retry";
    EXPECT_EQ(text("reportSheetCopyNumberLabel"), "Скопировать номер отчёта");
    click("reportSheetCopyNumber");
    // The copy adds a prefix to the bare number that the sheet displays.
    EXPECT_EQ(pasteboardText(), "Отчёт Tavrin: " + uploader->reportID());
    EXPECT_EQ(text("reportSheetCopyNumberLabel"), "Номер скопирован");
}

TEST_F(QtReportSheetTest, TheCloseControlCommandWAndCommandQCloseTheSheet) {
    auto sheet = makeSheet();
    open(std::string(kTechnicalReportSheetViewName), sheet, {420, 420});
    // Each of the three routes (the close control, Ctrl+W and Ctrl+Q) fires the close callback
    // exactly once.
    click("reportSheetClose");
    EXPECT_EQ(closes, 1);
    QTest::keyClick(qt, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(closes, 2);
    QTest::keyClick(qt, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(closes, 3);
    // QTest::keyClick does not drain virtual time, unlike click(). The termination request from
    // Ctrl+Q is still queued here and arrives only after runUntilIdle.
    EXPECT_EQ(sim.application().terminateRequests(), 0);
    time.runUntilIdle();
    EXPECT_EQ(sim.application().terminateRequests(), 1);
}

} // namespace
} // namespace orvane::ui::testing
