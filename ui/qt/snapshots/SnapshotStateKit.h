#pragma once

// What an area's snapshot states are made of. Each area lists its states in its own file (<Area>SnapshotStates.cpp),
// over its own fixtures; UiSnapshots renders and checks them all the same way.

#include "concurrency/VirtualTime.h"
#include "orvane/hud/TavrinPalette.h"
#include "platform/Application.h"
#include "platform/linux/LinuxLog.h"
#include "ui/qt/snapshots/SnapshotPasteboard.h"

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QQuickItem>
#include <QSize>

#include <any>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::ui {

class ViewEngine;

// What one render of a state owns: the clock, which stands still (every animation is drawn at one fixed instant), the
// kit's pasteboard, the state's fixture (its models and their sources) and the adapter a sample view binds to. The
// fixture and the model go first, before the clock and the log they use.
struct SnapshotScene {
    concurrency::VirtualTime time;
    platform::linux_host::LinuxLog log{platform::LogLevel::fault};
    SnapshotPasteboard pasteboard;
    std::shared_ptr<void> fixture;
    std::unique_ptr<QObject> model;
};

using ViewMaker = std::function<std::expected<std::unique_ptr<QQuickItem>, std::string>(SnapshotScene&, ViewEngine&)>;

// What an item must show: found by its object name, shown (visible and not transparent), with this text and opacity.
struct ItemCheck {
    std::string objectName;
    std::optional<std::string> text = std::nullopt;
    bool shown = true;
    // The item's own opacity (a disabled control fades).
    std::optional<double> opacity = std::nullopt;
    // The item lies wholly inside the rendered view: nothing of it is cut off at the window's (the panel's) edges.
    bool withinView = false;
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
    ViewMaker makeView;
    std::vector<ItemCheck> items;
    std::vector<PixelProbe> probes;
    // Input the state needs once its view is on screen (a click), run before the image is taken.
    std::function<void(SnapshotScene&, QQuickItem& root)> afterShown = nullptr;
    // The object names of the texts this state shows cut on purpose: a long text the design elides. Any other text
    // shown cut (elided, or wider than the box it must fit in) fails the state.
    std::vector<std::string> elidedOnPurpose = {};
    // The size the window takes once the view is shown and has measured itself (a panel growing to its content, as
    // its controller sizes it); none keeps `size`. The picture is taken at the size it gives.
    std::function<std::optional<QSize>(SnapshotScene&)> sizeOnceLaidOut = nullptr;
};

namespace snapshot_kit {

using ExpectedColor = std::function<QColor(platform::Appearance)>;

QColor tokenColor(std::string_view token, platform::Appearance appearance);
// `top` drawn over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom);
QColor halfway(const QColor& a, const QColor& b);

// A token as drawn opaque, and a translucent token or paint over the snapshots' window background.
ExpectedColor token(const char* name);
ExpectedColor paintOverBackground(TavrinPaint paint);
ExpectedColor tokenOverBackground(const char* name);

// A registered window content: `makeViewModel` builds the fixture into the scene and returns the view model the
// view's adapter factory expects (a shared pointer of the area's model type).
ViewMaker windowContent(std::string viewName, std::function<std::any(SnapshotScene&)> makeViewModel);

// A QML file of the module over an adapter the scene keeps (a sample, or a component shown on its own).
ViewMaker moduleFile(const char* file, std::function<std::unique_ptr<QObject>(SnapshotScene&)> makeModel);

// A fixture of type T made in the scene, which keeps it for the render.
template <class T, class... Args>
T& makeFixture(SnapshotScene& scene, Args&&... args) {
    auto fixture = std::make_shared<T>(std::forward<Args>(args)...);
    T& made = *fixture;
    scene.fixture = std::move(fixture);
    return made;
}

} // namespace snapshot_kit

} // namespace orvane::ui
