#pragma once

#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "concurrency/Clocks.h"
#include "concurrency/Subscription.h"
#include "ui/qt/hud/HudDrawnRegion.h"

#include <QColor>
#include <QImage>
#include <QSizeF>

#include <optional>
#include <vector>

namespace orvane {
class HUDRecordingLayerModel;
struct HUDLayer;
} // namespace orvane

namespace orvane::concurrency {
class Clocks;
}

namespace orvane::ui {

// A shape's look at one moment: everything its drawing depends on besides where it is.
struct HudShapeLook {
    QSizeF size;
    double radius = 0;
    QColor fill;   // invalid: no fill
    QColor border; // invalid: no border
    double borderWidth = 0;

    bool operator==(const HudShapeLook&) const = default;
};

class HudRecordingAdapter;

// Draws the HUD's recording look from its model's layers: the pill or ready bar, the pulsing dot with its halo and
// the level bars, each at the value on screen now (the model's own, or where one of its explicit animations has it).
// While an animation of a drawn layer runs it draws again at most 60 times a second, on its timer alone (model changes
// wait for the next tick); otherwise only when the model changes.
// The item places itself over the area the shapes take in its parent (the view the model lays them out in), so a
// frame redraws that small area rather than the whole panel. QML gives it a parent and no geometry.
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
    // How often the pill was drawn anew rather than copied from its image (tests look: a hidden layer paints too, so
    // the press finds it drawn).
    int pillImagesDrawn() const { return pillImagesDrawn_; }
    // Whether the item draws again on its 60 Hz timer (tests look: it stops once nothing drawn moves).
    bool drawsOnTimer() const { return frameTimer_.isActive(); }
    // The shapes it draws now, in its parent's coordinates (the view the model lays them out in): each layer that
    // shows and is not wholly transparent.
    std::vector<HudDrawnShape> drawnShapes() const;

Q_SIGNALS:
    void sourceChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void modelChanged();
    void redraw();
    bool animating() const;
    double viewHeight() const;
    // The shapes' area now in the parent's coordinates, with room for antialiasing; empty when nothing is drawn.
    QRectF drawnArea() const;
    void paintBackground(QPainter& painter, const HUDLayer& layer, double viewHeight,
                         concurrency::ContinuousInstant now);

    HudRecordingAdapter* adapter_ = nullptr;
    concurrency::Subscription subscription_;
    QTimer frameTimer_;
    QMetaObject::Connection parentHeightChanged_;
    // The pill as last drawn, with what it was drawn from.
    struct BackgroundImage {
        HudShapeLook look;
        QPointF withinPixel;
        qreal pixelRatio = 1;
        QImage image;
    };
    std::optional<BackgroundImage> backgroundImage_;
    int framesPainted_ = 0;
    int pillImagesDrawn_ = 0;
};

} // namespace orvane::ui
