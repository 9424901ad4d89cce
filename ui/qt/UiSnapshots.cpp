/*
 * Renders named UI states to PNG files and checks what was drawn. registeredStates lists each
 * state with its window size, a maker that builds the view's models into a SnapshotScene and loads
 * the view, item checks, pixel probes and optional input after showing. renderSnapshot finds one
 * state by name and points a ViewEngine at the scene's clock and pasteboard. It sets the theme's
 * appearance, shows the view in a window filled with the window background, and grabs and saves
 * the image. It then checks each item and probe against that image, collecting every mismatch as a
 * failure string rather than stopping at the first.
 */
#include "ui/qt/UiSnapshots.h"

#include "concurrency/VirtualTime.h"
#include "orvane/hud/DictationHUDViewModel.h"
#include "orvane/hud/HUDContainerModel.h"
#include "orvane/hud/HUDPreferences.h"
#include "orvane/hud/ManualPasteToastFlags.h"
#include "platform/linux/LinuxLog.h"
#include "ui/qt/HudColors.h"
#include "ui/qt/KitColors.h"
#include "ui/qt/KitSampleModel.h"
#include "ui/qt/QtDesktop.h"
#include "ui/qt/SnapshotDefaults.h"
#include "ui/qt/SnapshotPasteboard.h"
#include "ui/qt/TavrinIconCopyButtonBehavior.h"
#include "ui/qt/ToastComponentsSampleAdapter.h"
#include "ui/qt/ViewEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace orvane::ui {

namespace {

// The HUD's models as the controller leaves them in each phase, on the scene's virtual clock, which stands still:
// every animation is drawn at one fixed instant.
struct HudSnapshotFixture {
    // The members are declared in the order they are built: flags and preferences call logger(),
    // which reads `log`, so `log` must stay declared above them. Both share one SnapshotDefaults
    // store.
    HudSnapshotFixture(concurrency::VirtualTime& time, platform::Log& log) : time(time), log(log) {
        container = std::make_shared<HUDContainerModel>(
            time.clocks(), DictationHUDRootModel::Environment{time.main(), flags, logger("ManualPasteToast")}, model,
            preferences);
        // The container is laid out at a fixed 520×140 before any phase is shown, whatever the
        // state's window size (the copy toast's window is 180 tall).
        container->setFrame({{0, 0}, {520, 140}});
        container->layout();
    }
    platform::Logger logger(std::string category) { return platform::Logger(log, "com.varnel.dictation", category); }
    // The view model and the container both get the phase. The virtual clock then runs its pending
    // work before the view is created, so the image shows the settled phase.
    void show(DictationHUDPhase phase) {
        model.setPhase(phase);
        container->showPhase(phase);
        time.runUntilIdle();
    }

    concurrency::VirtualTime& time;
    platform::Log& log;
    // One defaults store, shared by the toast flags and the HUD preferences.
    std::shared_ptr<SnapshotDefaults> defaults = std::make_shared<SnapshotDefaults>();
    ManualPasteToastFlags flags{defaults, logger("app")};
    HUDPreferences preferences{defaults, logger("app")};
    DictationHUDViewModel model;
    std::shared_ptr<HUDContainerModel> container;
};

// What one render of a state owns: the clock, the kit's pasteboard, and the models the view shows.
struct SnapshotScene {
    concurrency::VirtualTime time;
    platform::linux_host::LinuxLog log{platform::LogLevel::fault};
    SnapshotPasteboard pasteboard;
    // Filled by the state's ViewMaker; the scene keeps these models alive for as long as the view
    // that shows them.
    std::unique_ptr<HudSnapshotFixture> hud;
    std::unique_ptr<QObject> model;
};

using ViewMaker = std::function<std::expected<std::unique_ptr<QQuickItem>, std::string>(SnapshotScene&, ViewEngine&)>;

// What an item must show: found by its object name, shown (visible and not transparent), with this text and opacity.
struct ItemCheck {
    // With shown false, the check passes whether the item is hidden or missing; renderSnapshot
    // reports a missing item only when shown is true.
    std::string objectName;
    std::optional<std::string> text = std::nullopt;
    bool shown = true;
    // The item's own opacity (a disabled control fades).
    std::optional<double> opacity = std::nullopt;
};

// A pixel of an item, at a share of its width and height, against the colour the state expects there.
struct PixelProbe {
    std::string objectName;
    // Fractions of the item's width and height; the default probes its centre.
    QPointF share{0.5, 0.5};
    // Computed per appearance, so one probe serves both the light and the dark renders.
    std::function<QColor(platform::Appearance)> expected;
};

// One named state. Its size is both the window's size and the root view's size, and the name also
// names the PNG file.
struct ViewState {
    std::string name;
    QSize size;
    ViewMaker makeView;
    std::vector<ItemCheck> items;
    std::vector<PixelProbe> probes;
    // Input the state needs once its view is on screen (a click), run before the image is taken.
    std::function<void(SnapshotScene&, QQuickItem& root)> afterShown = nullptr;
};

// The HUD in one phase as the fixture arranges it.
ViewMaker hudView(std::function<void(HudSnapshotFixture&)> arrange) {
    // A fresh fixture is built for each render and stored in the scene before `arrange` runs, so
    // the container handed to the view is the one the arrangement changed.
    return [arrange = std::move(arrange)](SnapshotScene& scene, ViewEngine& views) {
        scene.hud = std::make_unique<HudSnapshotFixture>(scene.time, scene.log);
        arrange(*scene.hud);
        return views.createView({.viewName = std::string(kHudViewName), .viewModel = scene.hud->container});
    };
}

// A file of the kit's samples (qml/gallery/) over a sample model.
ViewMaker kitSample(const char* file, std::function<std::unique_ptr<QObject>(SnapshotScene&)> makeModel) {
    // The model is stored in the scene, and only a raw pointer goes to the view, so the scene must
    // outlive the item.
    return [file, makeModel = std::move(makeModel)](SnapshotScene& scene, ViewEngine& views) {
        scene.model = makeModel(scene);
        return views.createItem(ViewEngine::moduleFile(QString::fromLatin1(file)), scene.model.get());
    };
}

ViewMaker kitGallery() {
    // The gallery's model is the default KitSampleModel.
    return kitSample("gallery/KitGallery.qml", [](SnapshotScene&) { return std::make_unique<KitSampleModel>(); });
}

// The style string goes unchanged to the sample model's constructor.
ViewMaker windowFrame(const char* style) {
    return kitSample("gallery/KitWindowFrameSample.qml",
                     [style](SnapshotScene&) { return std::make_unique<KitSampleModel>(QString::fromLatin1(style)); });
}

// The toast's close ring at `progress` and its copy row, idle, under the pointer or confirming the copy.
ViewMaker toastComponents(double progress, bool copied, bool hovered) {
    return kitSample("gallery/ToastComponentsSample.qml", [=](SnapshotScene& scene) {
        // The ring is built unhovered and without a tap handler; only the row's copied and hovered
        // states vary, and configureRow applies them after construction.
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

// Clicks the copy button named `objectName` through its model, as a press on it would.
std::function<void(SnapshotScene&, QQuickItem&)> clickCopyButton(const char* objectName) {
    // When the named item or its copy behaviour cannot be found, nothing is clicked and no failure
    // is recorded here.
    return [objectName](SnapshotScene&, QQuickItem& root) {
        QQuickItem* button = ViewEngine::findItem(&root, QString::fromLatin1(objectName));
        // The behaviour is looked up among the button's QObject children, not its visual children.
        if (auto* behavior = button ? button->findChild<TavrinIconCopyButtonBehavior*>() : nullptr)
            behavior->click();
    };
}

QColor tokenColor(std::string_view token, platform::Appearance appearance) {
    // The name must be a palette token, because the lookup's result is dereferenced without a
    // check.
    return qtColor(TavrinPalette::resolve(*TavrinPalette::token(token), appearance));
}

// `top` drawn over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom) {
    // Standard alpha compositing onto an opaque colour, so the result is opaque. For example,
    // black at alpha 0.92 over white gives 0·0.92 + 1·0.08 = 0.08 on each channel, about 20 of
    // 255.
    const float alpha = top.alphaF();
    auto mix = [alpha](float a, float b) { return a * alpha + b * (1 - alpha); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()));
}

// The mean of each channel with alpha dropped. For example, red 255 and 0 give about 128.
QColor halfway(const QColor& a, const QColor& b) {
    return QColor::fromRgbF((a.redF() + b.redF()) / 2, (a.greenF() + b.greenF()) / 2, (a.blueF() + b.blueF()) / 2);
}

// A HUD colour over the window background the snapshots draw the HUD on.
std::function<QColor(platform::Appearance)> hudOverBackground(HUDColor color) {
    // Probes of translucent HUD fills must blend over the window background, because
    // renderSnapshot fills the window with that token.
    return [color](platform::Appearance appearance) {
        return over(qtColor(color), tokenColor("windowBackground", appearance));
    };
}

// The warning and auto-stop icons: the accent's gradient, halfway along it on the disc's vertical middle line.
QColor iconCentre(platform::Appearance appearance) {
    // The probe's expected colour is the per-channel mean of the accent and the fixed colour given
    // here.
    return halfway(tokenColor("accent", appearance), QColor(0x7A, 0x6B, 0xF0));
}

// The processing pill's fill, which its probe blends over the background.
const HUDColor kCapsuleFill = HUDColor::black(0.92);
const HUDColor kToastFill = ManualPasteToastModel::kPanelFill;

// A token as drawn opaque, and a translucent token or paint over the snapshots' window background.
std::function<QColor(platform::Appearance)> token(const char* name) {
    // Used as drawn, with no blending, so it suits only tokens the view paints opaque.
    return [name](platform::Appearance appearance) { return tokenColor(name, appearance); };
}

// The paint is resolved for the appearance first, then blended over that appearance's window
// background.
std::function<QColor(platform::Appearance)> paintOverBackground(TavrinPaint paint) {
    return [paint](platform::Appearance appearance) {
        return over(qtColor(paint.resolve(appearance)), tokenColor("windowBackground", appearance));
    };
}

// Wraps a palette token as a paint at its own alpha before blending.
std::function<QColor(platform::Appearance)> tokenOverBackground(const char* name) {
    return paintOverBackground(TavrinPaint::of(*TavrinPalette::token(name)));
}

// The toast's close ring and copy row: the ring shown at its progress, the row's text for its state, and its fill
// (the highlight over the toast's fill) at its leading edge.
ViewState toastComponentsState(std::string name, double progress, bool copied, bool hovered, QColor rowFill) {
    // The label must read the copied title once the copy is confirmed, and the action title
    // otherwise.
    const std::string rowTitle(copied ? ToastActionRowModel::kCopiedTitle : ToastActionRowModel::kActionTitle);
    // Every toast-component state uses a 300×100 window. It probes the row at 2% of its width, on
    // its vertical middle, with an expected colour that does not depend on the appearance.
    return {.name = std::move(name),
            .size = {300, 100},
            .makeView = toastComponents(progress, copied, hovered),
            .items = {{.objectName = "toastCloseRing"}, {.objectName = "toastActionRowLabel", .text = rowTitle}},
            .probes = {{.objectName = "toastActionRow",
                        .share = {0.02, 0.5},
                        .expected = [rowFill](platform::Appearance) { return rowFill; }}},
            .afterShown = nullptr};
}

// Builds the list anew on every call; snapshotStateNames and renderSnapshot both call it, so the
// names come out in this order.
std::vector<ViewState> registeredStates() {
    // Beyond the HUD phases, the kit states check the gallery's control opacities and colours and
    // the two window-frame styles. The kit gallery state also clicks its copy button after
    // showing, so the button is drawn in its copied state.
    return {
        {.name = "hud.readyBar",
         .size = {520, 140},
         .makeView = hudView([](HudSnapshotFixture& hud) {
             // The recording layer is set to idle before the phase is shown, so the ready bar
             // draws from that layer while the root view stays hidden.
             hud.container->recordingLayer().setPresentation(HUDRecordingLayerModel::Presentation::idle, false);
             hud.show(DictationHUDPhase::idle);
         }),
         .items = {{.objectName = "hudRecordingLayer"}, {.objectName = "hudRootView", .shown = false}},
         .probes = {}},
        {.name = "hud.recording",
         .size = {520, 140},
         .makeView = hudView([](HudSnapshotFixture& hud) {
             auto& layer = hud.container->recordingLayer();
             // Set to recording with a fixed level, so each render draws the same meter.
             layer.setPresentation(HUDRecordingLayerModel::Presentation::recording, false);
             layer.setLevel(0.5f);
             // Shown last, after the layer is arranged, so the clock settles the final state.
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
             // The error texts are set before the phase is shown; the state's item checks expect
             // these exact strings.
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
             // Not an undo, so the toast shows its copy row; the undo state below checks that the
             // row is hidden.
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
             // An undo toast shows the undo action instead of the copy row.
             hud.model.manualPasteIsUndo = true;
             hud.show(DictationHUDPhase::manualPaste);
         }),
         .items = {{.objectName = "manualPasteToast"},
                   {.objectName = "manualPasteUndoAction"},
                   {.objectName = "toastActionRow", .shown = false}},
         .probes = {{.objectName = "manualPasteToast",
                     .share = {0.02, 0.5},
                     .expected = hudOverBackground(kToastFill)}}},
        {.name = "kit.gallery",
         .size = {760, 330},
         .makeView = kitGallery(),
         .items = {{.objectName = "kitButtonPrimaryLabel", .text = "Продолжить"},
                   {.objectName = "kitButtonPrimary", .opacity = 1.0},
                   {.objectName = "kitButtonPrimaryDisabled", .opacity = 0.45},
                   {.objectName = "kitButtonDefaultDisabled", .opacity = 0.45},
                   {.objectName = "kitToggleOnDisabled", .opacity = 0.5},
                   {.objectName = "kitToggleOn", .opacity = 1.0},
                   {.objectName = "kitStepDotsDot1"},
                   {.objectName = "kitStepDotsEmptyDot0", .shown = false},
                   {.objectName = "kitCopyButtonSymbol"},
                   {.objectName = "kitIconActionTitledTitle", .text = "Скопировать"}},
         .probes = {{.objectName = "kitButtonPrimary", .share = {0.05, 0.5}, .expected = token("accent")},
                    {.objectName = "kitButtonPrimaryHovered", .share = {0.05, 0.5}, .expected = token("accentHover")},
                    {.objectName = "kitButtonDefault", .share = {0.05, 0.5}, .expected = token("keyCapBackground")},
                    {.objectName = "kitButtonDefaultHovered",
                     .share = {0.05, 0.5},
                     .expected = token("buttonBackground")},
                    {.objectName = "kitButtonSubtle", .share = {0.05, 0.5}, .expected = token("windowBackground")},
                    {.objectName = "kitButtonSubtleHovered",
                     .share = {0.05, 0.5},
                     .expected = tokenOverBackground("pressedFill")},
                    {.objectName = "kitToggleOnTrack", .share = {0.12, 0.5}, .expected = token("controlAccent")},
                    {.objectName = "kitToggleOffTrack", .share = {0.88, 0.5}, .expected = token("toggleOffTrack")},
                    {.objectName = "kitToggleOnKnob", .expected = token("toggleKnob")},
                    {.objectName = "kitStepDotsDot1", .expected = token("accent")},
                    {.objectName = "kitIconActionDestructiveHoveredBackground",
                     .share = {0.08, 0.5},
                     .expected = paintOverBackground(TavrinPaint::of(TavrinColorToken::danger, 0.09))},
                    {.objectName = "kitIconActionHoveredBackground",
                     .share = {0.08, 0.5},
                     .expected = tokenOverBackground("hoverFill")}},
         .afterShown = clickCopyButton("kitCopyButtonCopied")},
        {.name = "kit.windowFrame.standard",
         .size = {480, 180},
         .makeView = windowFrame("standard"),
         .items = {{.objectName = "kitWindowFrameTitlebarTitle", .text = "Добро пожаловать"},
                   {.objectName = "kitWindowFrameTitlebarDot"}},
         .probes = {{.objectName = "kitWindowFrameTitlebarBackground",
                     .share = {0.3, 0.02},
                     .expected = token("titlebarTop")},
                    {.objectName = "kitWindowFrameContent", .share = {0.9, 0.9}, .expected = token("surface")}}},
        {.name = "kit.windowFrame.plain",
         .size = {480, 180},
         .makeView = windowFrame("plain"),
         .items = {{.objectName = "kitWindowFrameTitlebarTitle", .text = "Добро пожаловать"}},
         .probes =
             {{.objectName = "kitWindowFrameTitlebarBackground", .share = {0.3, 0.5}, .expected = token("surface")},
              {.objectName = "kitWindowFrameTitlebarBottomLine", .share = {0.5, 0.5}, .expected = token("surface")}}},
        toastComponentsState("hud.closeRing.0", 0, false, false, qtColor(kToastFill)),
        toastComponentsState("hud.closeRing.half", 0.5, false, false, qtColor(kToastFill)),
        toastComponentsState("hud.closeRing.1", 1, false, false, qtColor(kToastFill)),
        toastComponentsState("hud.actionRow.hovered", 1, false, true,
                             over(qtColor(ToastActionRowModel::kHoverWhite), qtColor(kToastFill))),
        // The confirmation shows no highlight, under the pointer or not.
        toastComponentsState("hud.actionRow.copied", 1, true, true, qtColor(kToastFill)),
    };
}

// Walks up the parent chain: the item counts as hidden if it or any ancestor is invisible or has
// opacity zero or below. A partly faded ancestor still counts as shown.
bool isShown(const QQuickItem* item) {
    for (; item; item = item->parentItem())
        if (!item->isVisible() || item->opacity() <= 0)
            return false;
    return true;
}

// Alpha is not compared. Each colour channel may differ by up to 3 of 255.
bool closeEnough(const QColor& a, const QColor& b) {
    constexpr int kTolerance = 3; // rounding of blended 8-bit channels
    return std::abs(a.red() - b.red()) <= kTolerance && std::abs(a.green() - b.green()) <= kTolerance &&
           std::abs(a.blue() - b.blue()) <= kTolerance;
}

// Polls in 20 ms slices for up to 2000 ms. It returns after that even if the window was never
// exposed, recording nothing. The last processEvents handles what became pending once the window
// appeared.
void waitUntilExposed(QQuickWindow& window) {
    QElapsedTimer waited;
    waited.start();
    while (!window.isExposed() && waited.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
}

} // namespace

// Names in registration order.
std::vector<std::string> snapshotStateNames() {
    std::vector<std::string> names;
    for (const auto& state : registeredStates())
        names.push_back(state.name);
    return names;
}

SnapshotOutcome renderSnapshot(std::string_view stateName, platform::Appearance appearance,
                               const std::filesystem::path& folder) {
    SnapshotOutcome outcome{.state = std::string(stateName), .appearance = appearance, .image = {}, .failures = {}};
    // An unknown name returns an outcome with one failure and no image path.
    const auto states = registeredStates();
    const auto found = std::ranges::find_if(states, [&](const auto& state) { return state.name == stateName; });
    if (found == states.end()) {
        outcome.failures.push_back("no state named " + std::string(stateName));
        return outcome;
    }
    const ViewState& state = *found;
    // The scene is declared before the engine, the window and the view, so it is destroyed after
    // them. The models and pointers it owns therefore outlive everything that uses them.
    SnapshotScene scene;
    ViewEngine views;
    // Host views are registered against the scene's virtual clocks, not real time.
    registerHostViews(views, scene.time.clocks());
    // The kit's services hold raw pointers into the scene, which are valid because the scene
    // outlives the engine.
    views.kitServices().pasteboard = &scene.pasteboard;
    views.kitServices().main = &scene.time.main();
    // The appearance is set before the window colour is read and before any view is made, so both
    // use it.
    views.theme().setAppearance(appearance);

    QQuickWindow window;
    window.resize(state.size);
    // Probes that blend over the background depend on this fill.
    window.setColor(views.theme().windowBackground());
    auto view = state.makeView(scene, views);
    // A view that fails to load ends the render with its error and no image.
    if (!view) {
        outcome.failures.push_back("the view did not load: " + view.error());
        return outcome;
    }
    (*view)->setParentItem(window.contentItem());
    (*view)->setSize(QSizeF(state.size));
    window.show();
    // The window must be exposed before input or a grab can reach its content.
    waitUntilExposed(window);
    if (state.afterShown) {
        state.afterShown(scene, **view);
        // Pending events are handled after the input so that its effects are drawn before the
        // grab.
        QCoreApplication::processEvents();
    }
    const QImage image = window.grabWindow();
    window.hide();

    std::filesystem::create_directories(folder);
    // Any appearance other than darkAqua is saved as light.
    const bool dark = appearance == platform::Appearance::darkAqua;
    // For example, "hud.error" in dark becomes "hud.error-dark.png" in `folder`.
    outcome.image = folder / (state.name + (dark ? "-dark.png" : "-light.png"));
    // A failed save is recorded, but the item and probe checks still run.
    if (!image.save(QString::fromStdString(outcome.image.string())))
        outcome.failures.push_back("the PNG could not be written to " + outcome.image.string());

    QQuickItem* root = view->get();
    for (const auto& check : state.items) {
        QQuickItem* item = ViewEngine::findItem(root, QString::fromStdString(check.objectName));
        if (!item) {
            // A missing item fails only when it was meant to be shown.
            if (check.shown)
                outcome.failures.push_back("no item " + check.objectName);
            continue;
        }
        if (isShown(item) != check.shown)
            outcome.failures.push_back(check.objectName + (check.shown ? " is not shown" : " is shown"));
        if (check.text) {
            // The text comes from the item's "text" property; an item without that property reads
            // as an empty string.
            const std::string text = item->property("text").toString().toStdString();
            if (text != *check.text)
                outcome.failures.push_back(check.objectName + " says \"" + text + "\", not \"" + *check.text + "\"");
        }
        // Compares the item's own opacity, not its ancestors', with a tolerance of 1e-6.
        if (check.opacity && std::abs(item->opacity() - *check.opacity) > 1e-6)
            outcome.failures.push_back(check.objectName + " has opacity " + std::to_string(item->opacity()) + ", not " +
                                       std::to_string(*check.opacity));
    }
    for (const auto& probe : state.probes) {
        QQuickItem* item = ViewEngine::findItem(root, QString::fromStdString(probe.objectName));
        // A probe on a missing item is always a failure, unlike an item check.
        if (!item) {
            outcome.failures.push_back("no item " + probe.objectName + " to probe");
            continue;
        }
        // For example, an item 200×40 with share {0.02, 0.5} is probed at local point (4, 20).
        const QPointF local(item->width() * probe.share.x(), item->height() * probe.share.y());
        // The point is mapped to scene coordinates, then scaled by the image's device pixel ratio
        // because the grab is in device pixels. At ratio 2, (4, 20) plus the item's offset
        // doubles.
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
