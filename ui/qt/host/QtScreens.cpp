/*
 * Reports Qt's displays to the platform layer and folds Qt's screen signals into one notice per
 * burst of changes. Each existing or added screen is watched for geometry changes. Additions,
 * removals, primary changes and geometry changes all call changed(), which keeps at most one
 * notice posted to the main executor. The shared alive flag makes a notice that runs after
 * destruction do nothing.
 */
#include "ui/qt/host/QtScreens.h"

#include "ui/qt/host/ScreenSpace.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace orvane::ui {

// context_ receives every connection, so resetting it disconnects them all.
QtScreens::QtScreens(concurrency::Executor& main) : main_(main), context_(std::make_unique<QObject>()) {
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    // The new screen is watched before the notice, so its later geometry changes also reach
    // observers.
    QObject::connect(qGuiApp, &QGuiApplication::screenAdded, context_.get(), [this](QScreen* screen) {
        watch(screen);
        changed();
    });
    QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, context_.get(), [this](QScreen*) { changed(); });
    QObject::connect(qGuiApp, &QGuiApplication::primaryScreenChanged, context_.get(), [this](QScreen*) { changed(); });
}

QtScreens::~QtScreens() {
    *alive_ = false;
    // The flag is cleared first, so a notice already posted sees false through its own copy of the
    // flag.
    context_.reset();
}

void QtScreens::watch(QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, context_.get(), [this] { changed(); });
    QObject::connect(screen, &QScreen::availableGeometryChanged, context_.get(), [this] { changed(); });
}

void QtScreens::changed() {
    // Several of Qt's signals arrive for one change: observers hear of it once, when they have all been applied.
    if (noticePending_)
        return;
    noticePending_ = true;
    main_.post([this, alive = alive_] {
        if (!*alive)
            return;
        // Cleared before emitting: a change signalled while observers run posts a fresh notice.
        noticePending_ = false;
        changed_.emit();
    });
}

concurrency::Subscription QtScreens::addChangeObserver(std::function<void()> observer) {
    return changed_.connect(std::move(observer));
}

std::vector<platform::Screen> QtScreens::screens() const {
    auto list = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    // With no primary or no screens, the list is empty.
    if (!primary || list.isEmpty())
        return {};
    // The other screens keep Qt's order, e.g. [A, P, B] becomes [P, A, B].
    std::stable_partition(list.begin(), list.end(), [primary](QScreen* screen) { return screen == primary; });
    std::vector<platform::Screen> screens;
    for (QScreen* screen : list)
        screens.push_back({.frame = toScreenSpace(screen->geometry()),
                           .visibleFrame = toScreenSpace(screen->availableGeometry()),
                           .backingScaleFactor = screen->devicePixelRatio()});
    return screens;
}

} // namespace orvane::ui
