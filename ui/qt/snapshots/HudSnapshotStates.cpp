#include "ui/qt/snapshots/SnapshotStates.h"

#include "orvane/hud/DictationHUDViewModel.h"
#include "orvane/hud/HUDContainerModel.h"
#include "orvane/hud/HUDPanelRules.h"
#include "orvane/hud/HUDPreferences.h"
#include "orvane/hud/ManualPasteToastFlags.h"
#include "ui/qt/host/QtDesktop.h"
#include "ui/qt/host/ViewEngine.h"
#include "ui/qt/hud/HudColors.h"
#include "ui/qt/kit/KitColors.h"
#include "ui/qt/snapshots/SnapshotDefaults.h"
#include "ui/qt/snapshots/ToastComponentsSampleAdapter.h"

namespace orvane::ui {

using namespace snapshot_kit;

namespace {

// The HUD's models as the controller leaves them in each phase, in a panel of the size the controller gives it there,
// on the scene's virtual clock, which stands still: every animation is drawn at one fixed instant.
struct HudSnapshotFixture {
    HudSnapshotFixture(concurrency::VirtualTime& time, platform::Log& log, platform::Size panel)
        : time(time), log(log) {
        container = std::make_shared<HUDContainerModel>(
            time.clocks(), DictationHUDRootModel::Environment{time.main(), flags, logger("ManualPasteToast")}, model,
            preferences);
        container->setFrame({{0, 0}, panel});
        container->layout();
    }
    platform::Logger logger(std::string category) { return platform::Logger(log, "com.varnel.dictation", category); }
    void show(DictationHUDPhase phase) {
        model.setPhase(phase);
        container->showPhase(phase);
        time.runUntilIdle();
    }

    concurrency::VirtualTime& time;
    platform::Log& log;
    std::shared_ptr<SnapshotDefaults> defaults = std::make_shared<SnapshotDefaults>();
    ManualPasteToastFlags flags{defaults, logger("app")};
    HUDPreferences preferences{defaults, logger("app")};
    DictationHUDViewModel model;
    std::shared_ptr<HUDContainerModel> container;
};

// What the HUD shows in one state, and the panel the controller gives it there.
struct HudLook {
    DictationHUDPhase phase;
    bool processingIsSlow = false;
    bool isUndoAction = false;

    // The panel as the controller sizes it, once the toast's card (if any) has been laid out.
    QSize panel(double copyCardHeight = 0) const {
        const platform::Size size = hudpanel::panelSize(phase, processingIsSlow, isUndoAction, copyCardHeight);
        return {static_cast<int>(size.width), static_cast<int>(size.height)};
    }
};

// The HUD in one phase as the fixture arranges it, in its panel.
ViewMaker hudView(HudLook look, std::function<void(HudSnapshotFixture&)> arrange) {
    return [look, arrange = std::move(arrange)](SnapshotScene& scene, ViewEngine& views) {
        const QSize panel = look.panel();
        auto& hud = makeFixture<HudSnapshotFixture>(scene, scene.time, scene.log,
                                                    platform::Size{double(panel.width()), double(panel.height())});
        arrange(hud);
        return views.createView({.viewName = std::string(kHudViewName), .viewModel = hud.container});
    };
}

// A state of the HUD drawn at the size of its panel.
ViewState hudState(std::string name, HudLook look, std::function<void(HudSnapshotFixture&)> arrange,
                   std::vector<ItemCheck> items, std::vector<PixelProbe> probes = {}) {
    return {.name = std::move(name),
            .size = look.panel(),
            .makeView = hudView(look, std::move(arrange)),
            .items = std::move(items),
            .probes = std::move(probes),
            .sizeOnceLaidOut = [look](SnapshotScene& scene) -> std::optional<QSize> {
                const auto& hud = *static_cast<HudSnapshotFixture*>(scene.fixture.get());
                return look.panel(hud.model.manualPasteCardHeight.get());
            }};
}

// The toast's close ring at `progress` and its copy row, idle, under the pointer or confirming the copy.
ViewMaker toastComponents(double progress, bool copied, bool hovered) {
    return moduleFile("gallery/ToastComponentsSample.qml", [=](SnapshotScene& scene) {
        auto sample = std::make_unique<ToastComponentsSampleAdapter>(
            CloseWithProgressButton{.progress = progress,
                                    .hovered = false,
                                    .onTap = nullptr,
                                    .buttonSize = ManualPasteToastModel::kCloseRingSize,
                                    .ringLineWidth = ManualPasteToastModel::kCloseRingLineWidth},
            platform::Logger(scene.log, "com.varnel.dictation", "ManualPasteToast"));
        sample->configureRow(copied, hovered);
        return sample;
    });
}

// A HUD colour over the window background the snapshots draw the HUD on.
std::function<QColor(platform::Appearance)> hudOverBackground(HUDColor color) {
    return [color](platform::Appearance appearance) {
        return over(qtColor(color), tokenColor("windowBackground", appearance));
    };
}

// The warning and auto-stop icons: the accent's gradient, halfway along it on the disc's vertical middle line.
QColor iconCentre(platform::Appearance appearance) {
    return halfway(tokenColor("accent", appearance), QColor(0x7A, 0x6B, 0xF0));
}

const HUDColor kCapsuleFill = HUDColor::black(0.92);
const HUDColor kToastFill = ManualPasteToastModel::kPanelFill;

// The toast's close ring and copy row: the ring shown at its progress, the row's text for its state, and its fill
// (the highlight over the toast's fill) at its leading edge.
ViewState toastComponentsState(std::string name, double progress, bool copied, bool hovered, QColor rowFill) {
    const std::string rowTitle(copied ? ToastActionRowModel::kCopiedTitle : ToastActionRowModel::kActionTitle);
    return {.name = std::move(name),
            .size = {300, 100},
            .makeView = toastComponents(progress, copied, hovered),
            .items = {{.objectName = "toastCloseRing", .withinView = true},
                      {.objectName = "toastActionRowLabel", .text = rowTitle}},
            .probes = {{.objectName = "toastActionRow",
                        .share = {0.02, 0.5},
                        .expected = [rowFill](platform::Appearance) { return rowFill; }}},
            .afterShown = nullptr};
}

} // namespace

// The HUD in each phase at the size of the panel the controller gives it there, and the toast's close ring and copy
// row on their own.
std::vector<ViewState> hudSnapshotStates() {
    using Phase = DictationHUDPhase;
    return {
        hudState("hud.readyBar", {.phase = Phase::idle},
                 [](HudSnapshotFixture& hud) {
                     hud.container->recordingLayer().setPresentation(HUDRecordingLayerModel::Presentation::idle, false);
                     hud.show(Phase::idle);
                 },
                 {{.objectName = "hudRecordingLayer"}, {.objectName = "hudRootView", .shown = false}}),
        hudState("hud.recording", {.phase = Phase::recording},
                 [](HudSnapshotFixture& hud) {
                     auto& layer = hud.container->recordingLayer();
                     layer.setPresentation(HUDRecordingLayerModel::Presentation::recording, false);
                     layer.setLevel(0.5f);
                     hud.show(Phase::recording);
                 },
                 {{.objectName = "hudRecordingLayer"}, {.objectName = "hudRootView", .shown = false}}),
        hudState(
            "hud.processing", {.phase = Phase::transcribing},
            [](HudSnapshotFixture& hud) { hud.show(Phase::transcribing); },
            {{.objectName = "hudProcessingPill"},
             {.objectName = "hudSlowProcessingNotice", .shown = false},
             {.objectName = "hudErrorPill", .shown = false},
             {.objectName = "hudRecordingLayer", .shown = false}},
            {{.objectName = "hudProcessingPill", .share = {0.1, 0.5}, .expected = hudOverBackground(kCapsuleFill)}}),
        // After 5 s of transcribing the notice replaces the pill, in a panel of its own size.
        hudState("hud.processing.slow", {.phase = Phase::transcribing, .processingIsSlow = true},
                 [](HudSnapshotFixture& hud) {
                     hud.show(Phase::transcribing);
                     hud.model.markProcessingSlow();
                     hud.time.runUntilIdle();
                 },
                 {{.objectName = "hudSlowProcessingNotice", .withinView = true},
                  {.objectName = "hudSlowNoticeText", .text = "Обработка идёт дольше обычного"},
                  {.objectName = "hudSlowProcessingClose"},
                  {.objectName = "hudProcessingPill", .shown = false}},
                 {{.objectName = "hudSlowProcessingNotice",
                   .share = {0.02, 0.5},
                   .expected = hudOverBackground(kCapsuleFill)},
                  {.objectName = "hudSlowNoticeIcon", .share = {0.5, 0.12}, .expected = iconCentre}}),
        // The recording stopped at its length limit: the auto-stop pill instead of the processing pill.
        hudState("hud.processing.autoStopped", {.phase = Phase::transcribing},
                 [](HudSnapshotFixture& hud) {
                     hud.model.autoStoppedAtLimit = true;
                     hud.show(Phase::transcribing);
                 },
                 {{.objectName = "hudAutoStopPill", .withinView = true},
                  {.objectName = "hudAutoStopTitle", .text = "Достигнут лимит записи"},
                  {.objectName = "hudAutoStopSubtitle", .text = "Обрабатываю записанное"},
                  {.objectName = "hudProcessingPill", .shown = false}},
                 {{.objectName = "hudAutoStopIcon", .share = {0.5, 0.12}, .expected = iconCentre}}),
        hudState("hud.error", {.phase = Phase::error},
                 [](HudSnapshotFixture& hud) {
                     hud.model.errorTitle = "Микрофон недоступен";
                     hud.model.errorSubtitle = "Проверьте устройство ввода";
                     hud.show(Phase::error);
                 },
                 {{.objectName = "hudErrorPill", .withinView = true},
                  {.objectName = "hudErrorTitle", .text = "Микрофон недоступен"},
                  {.objectName = "hudErrorSubtitle", .text = "Проверьте устройство ввода"},
                  {.objectName = "hudProcessingPill", .shown = false}},
                 {{.objectName = "hudErrorIcon", .share = {0.5, 0.12}, .expected = iconCentre}}),
        // The toast's card reaches the panel's top edge: its corners and close ring are drawn inside the panel.
        hudState("hud.toast.copy", {.phase = Phase::manualPaste},
                 [](HudSnapshotFixture& hud) {
                     hud.model.manualPasteTitle = "Поле ввода не выбрано";
                     hud.model.manualPasteSubtitle = "Перед диктовкой нажмите на поле ввода.";
                     hud.model.manualPasteIsUndo = false;
                     hud.show(Phase::manualPaste);
                 },
                 {{.objectName = "manualPasteToast", .withinView = true},
                  {.objectName = "manualPasteToastTitle", .text = "Поле ввода не выбрано"},
                  {.objectName = "manualPasteToastSubtitle", .text = "Перед диктовкой нажмите на поле ввода."},
                  {.objectName = "toastActionRowLabel", .text = "Скопировать текст"},
                  {.objectName = "toastCloseRing", .withinView = true}},
                 {{.objectName = "manualPasteToast", .share = {0.02, 0.5}, .expected = hudOverBackground(kToastFill)}}),
        hudState("hud.toast.undo", {.phase = Phase::manualPaste, .isUndoAction = true},
                 [](HudSnapshotFixture& hud) {
                     hud.model.manualPasteTitle = "Диктовка отменена";
                     hud.model.manualPasteIsUndo = true;
                     hud.show(Phase::manualPaste);
                 },
                 {{.objectName = "manualPasteToast", .withinView = true},
                  {.objectName = "manualPasteUndoAction"},
                  {.objectName = "toastActionRow", .shown = false}},
                 {{.objectName = "manualPasteToast", .share = {0.02, 0.5}, .expected = hudOverBackground(kToastFill)}}),
        toastComponentsState("hud.closeRing.0", 0, false, false, qtColor(kToastFill)),
        toastComponentsState("hud.closeRing.half", 0.5, false, false, qtColor(kToastFill)),
        toastComponentsState("hud.closeRing.1", 1, false, false, qtColor(kToastFill)),
        toastComponentsState("hud.actionRow.hovered", 1, false, true,
                             over(qtColor(ToastActionRowModel::kHoverWhite), qtColor(kToastFill))),
        // The confirmation shows no highlight, under the pointer or not.
        toastComponentsState("hud.actionRow.copied", 1, true, true, qtColor(kToastFill)),
    };
}

} // namespace orvane::ui
