#pragma once

#include "concurrency/Clocks.h"

#include <QObject>

namespace orvane {
class HUDRecordingLayerModel;
}

namespace orvane::ui {

// The recording layer's model for its drawing item, with the clock its animations run on.
class HudRecordingAdapter final : public QObject {
    Q_OBJECT

public:
    HudRecordingAdapter(HUDRecordingLayerModel& model, const concurrency::Clocks& clocks, QObject* parent = nullptr)
        : QObject(parent), model_(model), clocks_(clocks) {}
    HUDRecordingLayerModel& model() const { return model_; }
    const concurrency::Clocks& clocks() const { return clocks_; }

private:
    HUDRecordingLayerModel& model_;
    const concurrency::Clocks& clocks_;
};

} // namespace orvane::ui
