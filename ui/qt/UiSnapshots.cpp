#include "ui/qt/UiSnapshots.h"

#include "concurrency/VirtualTime.h"
#include "orvane/hud/DictationHUDViewModel.h"
#include "orvane/hud/HUDContainerModel.h"
#include "orvane/hud/HUDPreferences.h"
#include "orvane/hud/ManualPasteToastFlags.h"
#include "platform/linux/LinuxLog.h"
#include "ui/qt/ColorTokens.h"
#include "ui/qt/HudColors.h"
#include "ui/qt/QtDesktop.h"
#include "ui/qt/SnapshotDefaults.h"
#include "ui/qt/ViewEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <functional>
#include <optional>

namespace orvane::ui {

namespace {

// The HUD's models as the controller leaves them in each phase, on a virtual clock that stands still: every
// animation is drawn at one fixed instant.
struct HudSnapshotFixture {
    HudSnapshotFixture() {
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

    concurrency::VirtualTime time;
    platform::linux_host::LinuxLog log{platform::LogLevel::fault};
    std::shared_ptr<SnapshotDefaults> defaults = std::make_shared<SnapshotDefaults>();
    ManualPasteToastFlags flags{defaults, logger("app")};
    HUDPreferences preferences{defaults, logger("app")};
    DictationHUDViewModel model;
    std::shared_ptr<HUDContainerModel> container;
};

// What an item must show: found by its object name, shown (visible and not transparent), with this text.
struct ItemCheck {
    std::string objectName;
    std::optional<std::string> text = std::nullopt;
    bool shown = true;
};

// A pixel of an item, at a share of its width and height, against the colour the state expects there.
struct PixelProbe {
    std::string objectName;
    QPointF share{0.5, 0.5};
    std::function<QColor(platform::Appearance)> expected;
};

struct ViewState {
    std::string name;
    QSize size;
    std::function<void(HudSnapshotFixture&)> arrange;
    std::vector<ItemCheck> items;
    std::vector<PixelProbe> probes;
};

QColor tokenColor(std::string_view token, platform::Appearance appearance) {
    const TokenColor color = colorToken(token)->resolved(appearance);
    return QColor::fromRgbF(color.red / 255.0f, color.green / 255.0f, color.blue / 255.0f,
                            static_cast<float>(color.alpha));
}

// `top` drawn over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom) {
    const float alpha = top.alphaF();
    auto mix = [alpha](float a, float b) { return a * alpha + b * (1 - alpha); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()));
}

QColor halfway(const QColor& a, const QColor& b) {
    return QColor::fromRgbF((a.redF() + b.redF()) / 2, (a.greenF() + b.greenF()) / 2, (a.blueF() + b.blueF()) / 2);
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

std::vector<ViewState> registeredStates() {
    return {
        {.name = "hud.readyBar",
         .size = {520, 140},
         .arrange =
             [](HudSnapshotFixture& hud) {
                 hud.container->recordingLayer().setPresentation(HUDRecordingLayerModel::Presentation::idle, false);
                 hud.show(DictationHUDPhase::idle);
             },
         .items = {{.objectName = "hudRecordingLayer"}, {.objectName = "hudRootView", .shown = false}},
         .probes = {}},
        {.name = "hud.recording",
         .size = {520, 140},
         .arrange =
             [](HudSnapshotFixture& hud) {
                 auto& layer = hud.container->recordingLayer();
                 layer.setPresentation(HUDRecordingLayerModel::Presentation::recording, false);
                 layer.setLevel(0.5f);
                 hud.show(DictationHUDPhase::recording);
             },
         .items = {{.objectName = "hudRecordingLayer"}, {.objectName = "hudRootView", .shown = false}},
         .probes = {}},
        {.name = "hud.processing",
         .size = {520, 140},
         .arrange = [](HudSnapshotFixture& hud) { hud.show(DictationHUDPhase::transcribing); },
         .items = {{.objectName = "hudProcessingPill"},
                   {.objectName = "hudErrorPill", .shown = false},
                   {.objectName = "hudRecordingLayer", .shown = false}},
         .probes = {{.objectName = "hudProcessingPill",
                     .share = {0.1, 0.5},
                     .expected = hudOverBackground(kCapsuleFill)}}},
        {.name = "hud.error",
         .size = {520, 140},
         .arrange =
             [](HudSnapshotFixture& hud) {
                 hud.model.errorTitle = "Микрофон недоступен";
                 hud.model.errorSubtitle = "Проверьте устройство ввода";
                 hud.show(DictationHUDPhase::error);
             },
         .items = {{.objectName = "hudErrorPill"},
                   {.objectName = "hudErrorTitle", .text = "Микрофон недоступен"},
                   {.objectName = "hudErrorSubtitle", .text = "Проверьте устройство ввода"},
                   {.objectName = "hudProcessingPill", .shown = false}},
         .probes = {{.objectName = "hudErrorIcon", .share = {0.5, 0.12}, .expected = iconCentre}}},
        {.name = "hud.toast.copy",
         .size = {520, 180},
         .arrange =
             [](HudSnapshotFixture& hud) {
                 hud.model.manualPasteTitle = "Поле ввода не выбрано";
                 hud.model.manualPasteSubtitle = "Перед диктовкой нажмите на поле ввода.";
                 hud.model.manualPasteIsUndo = false;
                 hud.show(DictationHUDPhase::manualPaste);
             },
         .items = {{.objectName = "manualPasteToast"},
                   {.objectName = "manualPasteToastTitle", .text = "Поле ввода не выбрано"},
                   {.objectName = "toastActionRowLabel", .text = "Скопировать текст"},
                   {.objectName = "toastCloseRing"}},
         .probes = {{.objectName = "manualPasteToast",
                     .share = {0.02, 0.5},
                     .expected = hudOverBackground(kToastFill)}}},
        {.name = "hud.toast.undo",
         .size = {520, 140},
         .arrange =
             [](HudSnapshotFixture& hud) {
                 hud.model.manualPasteTitle = "Диктовка отменена";
                 hud.model.manualPasteIsUndo = true;
                 hud.show(DictationHUDPhase::manualPaste);
             },
         .items = {{.objectName = "manualPasteToast"},
                   {.objectName = "manualPasteUndoAction"},
                   {.objectName = "toastActionRow", .shown = false}},
         .probes = {{.objectName = "manualPasteToast",
                     .share = {0.02, 0.5},
                     .expected = hudOverBackground(kToastFill)}}},
    };
}

bool isShown(const QQuickItem* item) {
    for (; item; item = item->parentItem())
        if (!item->isVisible() || item->opacity() <= 0)
            return false;
    return true;
}

bool closeEnough(const QColor& a, const QColor& b) {
    constexpr int kTolerance = 3; // rounding of blended 8-bit channels
    return std::abs(a.red() - b.red()) <= kTolerance && std::abs(a.green() - b.green()) <= kTolerance &&
           std::abs(a.blue() - b.blue()) <= kTolerance;
}

void waitUntilExposed(QQuickWindow& window) {
    QElapsedTimer waited;
    waited.start();
    while (!window.isExposed() && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
}

} // namespace

std::vector<std::string> snapshotStateNames() {
    std::vector<std::string> names;
    for (const auto& state : registeredStates())
        names.push_back(state.name);
    return names;
}

SnapshotOutcome renderSnapshot(std::string_view stateName, platform::Appearance appearance,
                               const std::filesystem::path& folder) {
    SnapshotOutcome outcome{.state = std::string(stateName), .appearance = appearance, .image = {}, .failures = {}};
    const auto states = registeredStates();
    const auto found = std::ranges::find_if(states, [&](const auto& state) { return state.name == stateName; });
    if (found == states.end()) {
        outcome.failures.push_back("no state named " + std::string(stateName));
        return outcome;
    }
    const ViewState& state = *found;
    HudSnapshotFixture hud;
    ViewEngine views;
    registerHostViews(views, hud.time.clocks());
    views.theme().setAppearance(appearance);
    state.arrange(hud);

    QQuickWindow window;
    window.resize(state.size);
    window.setColor(views.theme().windowBackground());
    auto view = views.createView({.viewName = std::string(kHudViewName), .viewModel = hud.container});
    if (!view) {
        outcome.failures.push_back("the view did not load: " + view.error());
        return outcome;
    }
    (*view)->setParentItem(window.contentItem());
    (*view)->setSize(QSizeF(state.size));
    window.show();
    waitUntilExposed(window);
    const QImage image = window.grabWindow();
    window.hide();

    std::filesystem::create_directories(folder);
    const bool dark = appearance == platform::Appearance::darkAqua;
    outcome.image = folder / (state.name + (dark ? "-dark.png" : "-light.png"));
    if (!image.save(QString::fromStdString(outcome.image.string())))
        outcome.failures.push_back("the PNG could not be written to " + outcome.image.string());

    QQuickItem* root = view->get();
    for (const auto& check : state.items) {
        QQuickItem* item = ViewEngine::findItem(root, QString::fromStdString(check.objectName));
        if (!item) {
            if (check.shown)
                outcome.failures.push_back("no item " + check.objectName);
            continue;
        }
        if (isShown(item) != check.shown)
            outcome.failures.push_back(check.objectName + (check.shown ? " is not shown" : " is shown"));
        if (check.text) {
            const std::string text = item->property("text").toString().toStdString();
            if (text != *check.text)
                outcome.failures.push_back(check.objectName + " says \"" + text + "\", not \"" + *check.text + "\"");
        }
    }
    for (const auto& probe : state.probes) {
        QQuickItem* item = ViewEngine::findItem(root, QString::fromStdString(probe.objectName));
        if (!item) {
            outcome.failures.push_back("no item " + probe.objectName + " to probe");
            continue;
        }
        const QPointF local(item->width() * probe.share.x(), item->height() * probe.share.y());
        const QPoint point = (item->mapToScene(local) * image.devicePixelRatio()).toPoint();
        const QColor seen = image.pixelColor(point);
        const QColor expected = probe.expected(appearance);
        if (!closeEnough(seen, expected))
            outcome.failures.push_back("probe " + probe.objectName + " sees " + seen.name().toStdString() +
                                       ", expects " + expected.name().toStdString());
    }
    return outcome;
}

} // namespace orvane::ui
