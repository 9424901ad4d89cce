#pragma once

#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "concurrency/Subscription.h"

namespace orvane {
class HUDRecordingLayerModel;
struct HUDLayer;
} // namespace orvane

namespace orvane::concurrency {
class Clocks;
}

namespace orvane::ui {

class HudRecordingAdapter;

// Draws the HUD's recording look from its model's layers: the pill or ready bar, the pulsing dot with its halo and
// the level bars, each at the value on screen now (the model's own, or where one of its explicit animations has it).
// While an animation runs it draws again at most 60 times a second; otherwise only when the model changes.
// Not final: QML derives from a type it creates.
class HudRecordingLayerItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(HudRecordingLayer)
    Q_PROPERTY(QObject* source READ source WRITE setSource NOTIFY sourceChanged)

public:
    explicit HudRecordingLayerItem(QQuickItem* parent = nullptr);
    ~HudRecordingLayerItem() override;

    QObject* source() const;
    void setSource(QObject* source);
    void paint(QPainter* painter) override;

    // Frames drawn so far (the benchmark's count).
    int framesPainted() const { return framesPainted_; }

Q_SIGNALS:
    void sourceChanged();

private:
    void modelChanged();
    bool animating() const;

    HudRecordingAdapter* adapter_ = nullptr;
    concurrency::Subscription subscription_;
    QTimer frameTimer_;
    int framesPainted_ = 0;
};

} // namespace orvane::ui
