/*
 * Builds the snapshot states of the design kit: a gallery of controls and the window frame sample
 * in its standard and plain titlebar styles. Each view loads a QML module file with a
 * KitSampleModel as its model, and that model's only input is the titlebar style string. Once the
 * gallery is shown, it clicks one copy button through its behaviour object, so the snapshot shows
 * that button after a click. The checks compare the texts, visibility and opacity of named items,
 * and probe colours against design tokens, some of them composed over the background.
 */
#include "ui/qt/snapshots/SnapshotStates.h"

#include "ui/qt/host/ViewEngine.h"
#include "ui/qt/kit/KitColors.h"
#include "ui/qt/kit/TavrinIconCopyButtonBehavior.h"
#include "ui/qt/snapshots/KitSampleModel.h"

namespace orvane::ui {

using namespace snapshot_kit;

namespace {

// The default model gives the gallery the standard titlebar style.
ViewMaker kitGallery() {
    return moduleFile("gallery/KitGallery.qml", [](SnapshotScene&) { return std::make_unique<KitSampleModel>(); });
}

// The style is read as Latin-1; the states pass either standard or plain.
ViewMaker windowFrame(const char* style) {
    return moduleFile("gallery/KitWindowFrameSample.qml",
                      [style](SnapshotScene&) { return std::make_unique<KitSampleModel>(QString::fromLatin1(style)); });
}

// Clicks the copy button named `objectName` through its model, as a press on it would.
std::function<void(SnapshotScene&, QQuickItem&)> clickCopyButton(const char* objectName) {
    // Returns a callback that runs on the shown root, so the click happens only after the view is
    // up.
    return [objectName](SnapshotScene&, QQuickItem& root) {
        // The button is looked up by object name under the root. If it is absent, the behaviour
        // lookup below is skipped and nothing happens.
        QQuickItem* button = ViewEngine::findItem(&root, QString::fromLatin1(objectName));
        // findChild searches the button's descendants recursively and returns the first
        // TavrinIconCopyButtonBehavior. If there is none, no click is made.
        if (auto* behavior = button ? button->findChild<TavrinIconCopyButtonBehavior*>() : nullptr)
            behavior->click();
    };
}

} // namespace

// The design kit's gallery of controls and its window frame in both styles.
std::vector<ViewState> kitSnapshotStates() {
    // Disabled buttons are checked at opacity 0.45 and the disabled toggle at 0.5, against 1.0 for
    // the enabled ones. The plain frame expects surface on both its titlebar and its bottom line,
    // while the standard frame probes its titlebar near the top edge for titlebarTop.
    return {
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
    };
}

} // namespace orvane::ui
