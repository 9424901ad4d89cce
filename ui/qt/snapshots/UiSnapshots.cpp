#include "ui/qt/snapshots/UiSnapshots.h"

#include "ui/qt/host/QtDesktop.h"
#include "ui/qt/host/ViewEngine.h"
#include "ui/qt/snapshots/SnapshotStates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <algorithm>
#include <cmath>

namespace orvane::ui {

namespace {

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
    for (const auto& state : registeredSnapshotStates())
        names.push_back(state.name);
    return names;
}

SnapshotOutcome renderSnapshot(std::string_view stateName, platform::Appearance appearance,
                               const std::filesystem::path& folder) {
    SnapshotOutcome outcome{.state = std::string(stateName), .appearance = appearance, .image = {}, .failures = {}};
    const auto states = registeredSnapshotStates();
    const auto found = std::ranges::find_if(states, [&](const auto& state) { return state.name == stateName; });
    if (found == states.end()) {
        outcome.failures.push_back("no state named " + std::string(stateName));
        return outcome;
    }
    const ViewState& state = *found;
    SnapshotScene scene;
    ViewEngine views;
    registerHostViews(views, scene.time.clocks());
    views.kitServices().pasteboard = &scene.pasteboard;
    views.kitServices().main = &scene.time.main();
    views.theme().setAppearance(appearance);

    QQuickWindow window;
    window.resize(state.size);
    window.setColor(views.theme().windowBackground());
    auto view = state.makeView(scene, views);
    if (!view) {
        outcome.failures.push_back("the view did not load: " + view.error());
        return outcome;
    }
    (*view)->setParentItem(window.contentItem());
    (*view)->setSize(QSizeF(state.size));
    window.show();
    waitUntilExposed(window);
    if (state.afterShown) {
        state.afterShown(scene, **view);
        QCoreApplication::processEvents();
    }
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
        if (check.opacity && std::abs(item->opacity() - *check.opacity) > 1e-6)
            outcome.failures.push_back(check.objectName + " has opacity " + std::to_string(item->opacity()) + ", not " +
                                       std::to_string(*check.opacity));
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
