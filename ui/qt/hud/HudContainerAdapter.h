#pragma once

#include "concurrency/Subscription.h"

#include <QObject>

#include <memory>

namespace orvane {
class HUDContainerModel;
class DictationHUDViewModel;
} // namespace orvane
namespace orvane::concurrency {
class Clocks;
}

namespace orvane::ui {

class HudRecordingAdapter;
class HudRootAdapter;

// The HUD panel's one content for its QML view (the "hud" view): which of the recording layer and the root view
// shows, and both of their adapters. The root view's items exist only while it shows: the idle HUD holds its ready
// look alone.
class HudContainerAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recordingLayerVisible READ recordingLayerVisible NOTIFY changed)
    Q_PROPERTY(bool rootVisible READ rootVisible NOTIFY changed)
    Q_PROPERTY(QObject* recording READ recording CONSTANT)
    Q_PROPERTY(QObject* root READ root CONSTANT)

public:
    HudContainerAdapter(std::shared_ptr<HUDContainerModel> container, const concurrency::Clocks& clocks,
                        QObject* parent = nullptr);
    ~HudContainerAdapter() override;

    bool recordingLayerVisible() const;
    bool rootVisible() const;
    QObject* recording() const;
    QObject* root() const;

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<HUDContainerModel> container_;
    std::unique_ptr<HudRecordingAdapter> recording_;
    std::unique_ptr<HudRootAdapter> root_;
    concurrency::Subscription subscription_;
};

} // namespace orvane::ui
