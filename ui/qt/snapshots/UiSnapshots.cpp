/*
 * Renders one registered view state into a Qt Quick window and checks it. renderSnapshot finds the
 * state by name and sets up a view engine wired to the scene's clock and pasteboard. It lets the
 * state's view maker create the root item, shows the window, runs any input and resize the state
 * asks for, then grabs the image and writes it as a PNG. Afterwards it checks the live item tree
 * for cut texts and for each item's visibility, text, placement and opacity, and it samples the
 * grabbed pixels at each probe. Each failure is recorded as a message; only an unknown state or a
 * view that fails to load ends the run early.
 */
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

// An item counts as shown only if it and every ancestor are visible with an opacity above zero, so
// a transparent parent hides a child whose own opacity is 1.
bool isShown(const QQuickItem* item) {
    for (; item; item = item->parentItem())
        if (!item->isVisible() || item->opacity() <= 0)
            return false;
    return true;
}

// Only the red, green and blue channels are compared, each within 3 and with alpha ignored:
// #808080 matches #838083 but not #808084.
bool closeEnough(const QColor& a, const QColor& b) {
    constexpr int kTolerance = 3; // rounding of blended 8-bit channels
    return std::abs(a.red() - b.red()) <= kTolerance && std::abs(a.green() - b.green()) <= kTolerance &&
           std::abs(a.blue() - b.blue()) <= kTolerance;
}

// How a shown text reads cut: elided, or (a single line that may neither wrap nor elide) drawn wider than its box
// inside an item that clips it. Empty when it reads whole.
std::string cutText(const QQuickItem& text) {
    // Qt's own truncated flag is consulted first, so a text that has elided counts as cut whatever
    // its width.
    if (text.property("truncated").toBool())
        return "is cut short";
    constexpr int kNoWrap = 0;    // Text.NoWrap
    constexpr int kElideNone = 3; // Text.ElideNone
    // A text that wraps or elides is judged by the truncated flag alone; only a single NoWrap,
    // ElideNone line can spill past its box without Qt reporting it.
    if (text.property("wrapMode").toInt() != kNoWrap || text.property("elide").toInt() != kElideNone)
        return {};
    const qreal drawn = text.property("contentWidth").toReal();
    constexpr qreal kRounding = 0.5;
    // Half a pixel of slack: content 100.4 wide in a box 100 wide reads whole, while 100.6 goes on
    // to the clip test.
    if (drawn <= text.width() + kRounding)
        return {};
    // Wider than its box: it overflows harmlessly unless an item above clips it at the box's edge.
    const QRectF box = text.mapRectToScene(QRectF(0, 0, drawn, text.height()));
    // Every ancestor is visited. The first clipping ancestor whose scene rectangle the drawn box
    // passes on the left or right reports the cut. Clipping ancestors that contain it horizontally
    // are passed over, and vertical spill is not tested.
    for (const QQuickItem* above = text.parentItem(); above; above = above->parentItem()) {
        if (!above->clip())
            continue;
        // clipRect is in the ancestor's own coordinates, so it is mapped to the scene, like the
        // text's box, before the two are compared.
        const QRectF clipped = above->mapRectToScene(above->clipRect());
        if (box.right() > clipped.right() + kRounding || box.left() < clipped.left() - kRounding)
            return "overflows the box that clips it";
    }
    return {};
}

// Every text of the rendered tree that a user sees cut, but for those the state elides on purpose.
std::vector<std::string> cutTexts(QQuickItem* root, const std::vector<std::string>& onPurpose) {
    std::vector<std::string> failures;
    // Depth-first with an explicit stack. A hidden or transparent item is skipped together with
    // all its children, since nothing under it can be seen.
    std::vector<QQuickItem*> pending{root};
    while (!pending.empty()) {
        QQuickItem* item = pending.back();
        pending.pop_back();
        if (!item->isVisible() || item->opacity() <= 0)
            continue;
        for (QQuickItem* child : item->childItems())
            pending.push_back(child);
        // Only QQuickText items are tested; the children of every other item have already been
        // queued above.
        if (!item->inherits("QQuickText"))
            continue;
        const QString name = item->objectName();
        // Exemptions match by object name, so a text with no object name can never be excused.
        if (std::ranges::find(onPurpose, name.toStdString()) != onPurpose.end())
            continue;
        // A failure reads like: text "Save changes" (saveLabel) is cut short.
        if (const std::string how = cutText(*item); !how.empty())
            failures.push_back("text \"" + item->property("text").toString().toStdString() + "\"" +
                               (name.isEmpty() ? "" : " (" + name.toStdString() + ")") + " " + how);
    }
    return failures;
}

void waitUntilExposed(QQuickWindow& window) {
    QElapsedTimer waited;
    waited.start();
    // Spins the event loop in 20 ms slices until the window is exposed, giving up after two
    // seconds without reporting anything. The final pass lets pending layout and rendering run
    // either way.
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
    // The states are rebuilt on every call, and the first state with a matching name is used.
    const auto states = registeredSnapshotStates();
    const auto found = std::ranges::find_if(states, [&](const auto& state) { return state.name == stateName; });
    if (found == states.end()) {
        outcome.failures.push_back("no state named " + std::string(stateName));
        return outcome;
    }
    const ViewState& state = *found;
    // The scene is declared before the engine, the window and the view, so it is destroyed after
    // them; its clock and pasteboard therefore outlive everything that was handed pointers to
    // them.
    SnapshotScene scene;
    ViewEngine views;
    registerHostViews(views, scene.time.clocks());
    views.kitServices().pasteboard = &scene.pasteboard;
    views.kitServices().main = &scene.time.main();
    // The appearance is set before anything reads the theme, so the window colour below and every
    // view created from the engine use it.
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
        // One event pass after the input lets bindings and layout react before the size query and
        // the grab.
        QCoreApplication::processEvents();
    }
    QSize size = state.size;
    if (state.sizeOnceLaidOut) {
        // The window is resized only when the laid-out size differs; no size, or the same size,
        // keeps the window as it was shown, and `size` stays the size actually captured.
        if (const auto laidOut = state.sizeOnceLaidOut(scene); laidOut && *laidOut != size) {
            size = *laidOut;
            window.resize(size);
            (*view)->setSize(QSizeF(size));
            QCoreApplication::processEvents();
        }
    }
    const QImage image = window.grabWindow();
    window.hide();

    std::filesystem::create_directories(folder);
    // Every appearance other than darkAqua is written with the -light suffix.
    const bool dark = appearance == platform::Appearance::darkAqua;
    outcome.image = folder / (state.name + (dark ? "-dark.png" : "-light.png"));
    // A failed write is recorded, but the checks below still run on the live tree.
    if (!image.save(QString::fromStdString(outcome.image.string())))
        outcome.failures.push_back("the PNG could not be written to " + outcome.image.string());

    QQuickItem* root = view->get();
    // Cut texts are searched from the window's content item, which covers the whole window, while
    // item checks and probes look names up under the state's root only.
    for (auto& failure : cutTexts(window.contentItem(), state.elidedOnPurpose))
        outcome.failures.push_back(std::move(failure));
    for (const auto& check : state.items) {
        QQuickItem* item = ViewEngine::findItem(root, QString::fromStdString(check.objectName));
        // A missing item fails only when it is meant to be shown; an absent item satisfies shown =
        // false, and its other checks are skipped.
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
        if (check.withinView) {
            // The item's scene bounds are compared with the captured size, with half a pixel of
            // slack on every side: an item at x −0.3 passes, one at −0.6 fails.
            const QRectF bounds = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            const QRectF view(QPointF(0, 0), QSizeF(size));
            constexpr qreal kRounding = 0.5;
            if (!view.adjusted(-kRounding, -kRounding, kRounding, kRounding).contains(bounds))
                outcome.failures.push_back(
                    check.objectName + " reaches out of the view: " + std::to_string(bounds.x()) + "," +
                    std::to_string(bounds.y()) + " " + std::to_string(bounds.width()) + "×" +
                    std::to_string(bounds.height()) + " in " + std::to_string(state.size.width()) + "×" +
                    std::to_string(state.size.height()));
        }
        // This checks the item's own opacity, not the effective one through its ancestors, within
        // 1e-6.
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
        // The share picks a point inside the item: (0.5, 0.5) on an 80×40 item is local (40, 20).
        // That scene point is scaled by the image's device pixel ratio, so at ratio 2 the scene
        // point (100, 50) reads pixel (200, 100).
        const QPointF local(item->width() * probe.share.x(), item->height() * probe.share.y());
        const QPoint point = (item->mapToScene(local) * image.devicePixelRatio()).toPoint();
        const QColor seen = image.pixelColor(point);
        // The expected colour is resolved for the same appearance the window was rendered in.
        const QColor expected = probe.expected(appearance);
        if (!closeEnough(seen, expected))
            outcome.failures.push_back("probe " + probe.objectName + " sees " + seen.name().toStdString() +
                                       ", expects " + expected.name().toStdString());
    }
    return outcome;
}

} // namespace orvane::ui
