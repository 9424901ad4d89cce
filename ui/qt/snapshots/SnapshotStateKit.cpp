/*
 * Builds the parts that snapshot states are assembled from. Expected colours are functions of the
 * appearance, resolved from palette tokens and, for translucent paint, composited over the window
 * background. View makers fill the scene and ask the view engine for the root item. The colour
 * helpers are plain arithmetic over Qt's float channels, and the view makers do nothing until a
 * render calls them with its scene.
 */
#include "ui/qt/snapshots/SnapshotStateKit.h"

#include "ui/qt/host/ViewEngine.h"
#include "ui/qt/kit/KitColors.h"

namespace orvane::ui::snapshot_kit {

// The name must be a token the palette knows, because the lookup's result is dereferenced as it
// is.
QColor tokenColor(std::string_view token, platform::Appearance appearance) {
    return qtColor(TavrinPalette::resolve(*TavrinPalette::token(token), appearance));
}

// Source-over compositing with the top colour's alpha: each channel is top·a + bottom·(1 − a), so
// a red of 1.0 at a = 0.25 over a red of 0.0 gives 0.25; the result is opaque and the bottom's
// alpha is not read.
QColor over(const QColor& top, const QColor& bottom) {
    const float alpha = top.alphaF();
    auto mix = [alpha](float a, float b) { return a * alpha + b * (1 - alpha); };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()));
}

QColor halfway(const QColor& a, const QColor& b) {
    return QColor::fromRgbF((a.redF() + b.redF()) / 2, (a.greenF() + b.greenF()) / 2, (a.blueF() + b.blueF()) / 2);
}

// The lambda captures the pointer, not the characters, so `name` must live as long as the colour
// does, as a string literal does.
ExpectedColor token(const char* name) {
    return [name](platform::Appearance appearance) { return tokenColor(name, appearance); };
}

ExpectedColor paintOverBackground(TavrinPaint paint) {
    return [paint](platform::Appearance appearance) {
        return over(qtColor(paint.resolve(appearance)), tokenColor("windowBackground", appearance));
    };
}

ExpectedColor tokenOverBackground(const char* name) {
    return paintOverBackground(TavrinPaint::of(*TavrinPalette::token(name)));
}

ViewMaker windowContent(std::string viewName, std::function<std::any(SnapshotScene&)> makeViewModel) {
    return [viewName = std::move(viewName), makeViewModel = std::move(makeViewModel)](SnapshotScene& scene,
                                                                                      ViewEngine& views) {
        return views.createView({.viewName = viewName, .viewModel = makeViewModel(scene)});
    };
}

ViewMaker moduleFile(const char* file, std::function<std::unique_ptr<QObject>(SnapshotScene&)> makeModel) {
    return [file, makeModel = std::move(makeModel)](SnapshotScene& scene, ViewEngine& views) {
        // The model is stored in the scene before the item is created, so the QML item binds to an
        // adapter that the scene owns for the whole render.
        scene.model = makeModel(scene);
        return views.createItem(ViewEngine::moduleFile(QString::fromLatin1(file)), scene.model.get());
    };
}

} // namespace orvane::ui::snapshot_kit
