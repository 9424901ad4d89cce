#include "ui/qt/snapshots/SnapshotStates.h"

#include "orvane/hud/DictationHUDViewModel.h"
#include "orvane/hud/HUDContainerModel.h"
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

// The HUD's models as the controller leaves them in each phase, on the scene's virtual clock, which stands still:
// every animation is drawn at one fixed instant.
struct HudSnapshotFixture {
    HudSnapshotFixture(concurrency::VirtualTime& time, platform::Log& log) : time(time), log(log) {
        container = std::make_shared<HUDContainerModel>(
            time.clocks(), DictationHUDRootModel::Environment{time.main(), flags, logger("ManualPasteToast")}, model,
            preferences);
        container->setFrame({{0, 0}, {520, 140}});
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

// The HUD in one phase as the fixture arranges it.
ViewMaker hudView(std::function<void(HudSnapshotFixture&)> arrange) {
    return [arrange = std::move(arrange)](SnapshotScene& scene, ViewEngine& views) {
        auto& hud = makeFixture<HudSnapshotFixture>(scene, scene.time, scene.log);
        arrange(hud);
        return views.createView({.viewName = std::string(kHudViewName), .viewModel = hud.container});
    };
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
            .items = {{.objectName = "toastCloseRing"}, {.objectName = "toastActionRowLabel", .text = rowTitle}},
            .probes = {{.objectName = "toastActionRow",
                        .share = {0.02, 0.5},
                        .expected = [rowFill](platform::Appearance) { return rowFill; }}},
            .afterShown = nullptr};
}

} // namespace

// The HUD in each phase at 520 × 140 (the copy toast taller), and the toast's close ring and copy row on their own.
std::vector<ViewState> hudSnapshotStates() {
    return {
        {.name = "hud.readyBar",
         .size = {520, 140},
         .makeView = hudView([](HudSnapshotFixture& hud) {
             hud.container->recordingLayer().setPresentation(HUDRecordingLayerModel::Presentation::idle, false);
             hud.show(DictationHUDPhase::idle);
         }),
         .items = {{.objectName = "hudRecordingLayer"}, {.objectName = "hudRootView", .shown = false}},
         .probes = {}},
        {.name = "hud.recording",
         .size = {520, 140},
         .makeView = hudView([](HudSnapshotFixture& hud) {
             auto& layer = hud.container->recordingLayer();
             layer.setPresentation(HUDRecordingLayerModel::Presentation::recording, false);
             layer.setLevel(0.5f);
             hud.show(DictationHUDPhase::recording);
         }),
         .items = {{.objectName = "hudRecordingLayer"}, {.objectName = "hudRootView", .shown = false}},
         .probes = {}},
        {.name = "hud.processing",
         .size = {520, 140},
         .makeView = hudView([](HudSnapshotFixture& hud) { hud.show(DictationHUDPhase::transcribing); }),
         .items = {{.objectName = "hudProcessingPill"},
                   {.objectName = "hudErrorPill", .shown = false},
                   {.objectName = "hudRecordingLayer", .shown = false}},
         .probes = {{.objectName = "hudProcessingPill",
                     .share = {0.1, 0.5},
                     .expected = hudOverBackground(kCapsuleFill)}}},
        {.name = "hud.error",
         .size = {520, 140},
         .makeView = hudView([](HudSnapshotFixture& hud) {
             hud.model.errorTitle = "Микрофон недоступен";
             hud.model.errorSubtitle = "Проверьте устройство ввода";
             hud.show(DictationHUDPhase::error);
         }),
         .items = {{.objectName = "hudErrorPill"},
                   {.objectName = "hudErrorTitle", .text = "Микрофон недоступен"},
                   {.objectName = "hudErrorSubtitle", .text = "Проверьте устройство ввода"},
                   {.objectName = "hudProcessingPill", .shown = false}},
         .probes = {{.objectName = "hudErrorIcon", .share = {0.5, 0.12}, .expected = iconCentre}}},
        {.name = "hud.toast.copy",
         .size = {520, 180},
         .makeView = hudView([](HudSnapshotFixture& hud) {
             hud.model.manualPasteTitle = "Поле ввода не выбрано";
             hud.model.manualPasteSubtitle = "Перед диктовкой нажмите на поле ввода.";
             hud.model.manualPasteIsUndo = false;
             hud.show(DictationHUDPhase::manualPaste);
         }),
         .items = {{.objectName = "manualPasteToast"},
                   {.objectName = "manualPasteToastTitle", .text = "Поле ввода не выбрано"},
                   {.objectName = "toastActionRowLabel", .text = "Скопировать текст"},
                   {.objectName = "toastCloseRing"}},
         .probes = {{.objectName = "manualPasteToast",
                     .share = {0.02, 0.5},
                     .expected = hudOverBackground(kToastFill)}}},
        {.name = "hud.toast.undo",
         .size = {520, 140},
         .makeView = hudView([](HudSnapshotFixture& hud) {
             hud.model.manualPasteTitle = "Диктовка отменена";
             hud.model.manualPasteIsUndo = true;
             hud.show(DictationHUDPhase::manualPaste);
         }),
         .items = {{.objectName = "manualPasteToast"},
                   {.objectName = "manualPasteUndoAction"},
                   {.objectName = "toastActionRow", .shown = false}},
         .probes = {{.objectName = "manualPasteToast",
                     .share = {0.02, 0.5},
                     .expected = hudOverBackground(kToastFill)}}},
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
