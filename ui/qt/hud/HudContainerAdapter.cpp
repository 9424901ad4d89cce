/*
 * Exposes a HUDContainerModel to QML. The two visibility properties read the model on each call
 * and are re-signalled through changed on every model change. The recording and root adapters are
 * built once, from the model's layers, and stay constant.
 */
#include "ui/qt/hud/HudContainerAdapter.h"

#include "orvane/hud/HUDContainerModel.h"
#include "ui/qt/hud/HudRecordingAdapter.h"
#include "ui/qt/hud/HudRootAdapter.h"

namespace orvane::ui {

// Members initialise in declaration order, so container_ is set before the two adapters and the
// subscription read it.
HudContainerAdapter::HudContainerAdapter(std::shared_ptr<HUDContainerModel> container,
                                         const concurrency::Clocks& clocks, QObject* parent)
    : QObject(parent), container_(std::move(container)),
      recording_(std::make_unique<HudRecordingAdapter>(container_->recordingLayer(), clocks)),
      root_(std::make_unique<HudRootAdapter>(container_->root(), clocks)),
      subscription_(container_->onChange([this] { Q_EMIT changed(); })) {}

HudContainerAdapter::~HudContainerAdapter() = default;

bool HudContainerAdapter::recordingLayerVisible() const {
    return !container_->recordingLayerHidden();
}
bool HudContainerAdapter::rootVisible() const {
    return !container_->hostingHidden();
}
QObject* HudContainerAdapter::recording() const {
    return recording_.get();
}
QObject* HudContainerAdapter::root() const {
    return root_.get();
}

} // namespace orvane::ui
