#include "ui/qt/hud/HudRecordingLayerItem.h"

#include "orvane/hud/HUDRecordingLayerModel.h"
#include "ui/qt/hud/HudRecordingAdapter.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvane::ui {

namespace {

QColor layerColor(const HUDColor& color, double opacity) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha * opacity));
}

// The 60 Hz ceiling of the animated look.
constexpr std::chrono::milliseconds kFrameInterval{16};

// A little room around the drawn shapes for antialiasing.
constexpr double kDrawnMargin = 2;

// One layer's rectangle at its values on screen, its frame given in the parent's coordinates with y growing upwards
// (the parent is `parentHeight` high); the result's y grows downwards, as the painter's.
QRectF layerRect(const HUDLayer& layer, double parentHeight, concurrency::ContinuousInstant now) {
    const platform::Rect bounds = layer.presentationBounds(now);
    const platform::Point position = layer.presentationPosition(now);
    double scaleY = layer.scaleY;
    if (const HUDLayerAnimation* oscillation = layer.animation(HUDRecordingLayerModel::kOscillationKey)) {
        const HUDAnimationValue value = oscillation->valueAt(now, layer.scaleY);
        if (const auto* scale = std::get_if<double>(&value))
            scaleY = *scale;
    }
    const double width = bounds.size.width;
    const double height = bounds.size.height * scaleY;
    const double x = position.x - width * layer.anchorPoint.x;
    const double yUp = position.y - height * layer.anchorPoint.y;
    return QRectF(x, parentHeight - (yUp + height), width, height);
}

using ShapeLook = HudShapeLook;

ShapeLook layerLook(const HUDLayer& layer, QSizeF size, concurrency::ContinuousInstant now, double inheritedOpacity) {
    const double opacity = inheritedOpacity * layer.presentationOpacity(now);
    ShapeLook look;
    look.size = size;
    look.radius = std::min(layer.presentationCornerRadius(now), std::min(size.width(), size.height()) / 2);
    if (layer.backgroundColor.alpha > 0)
        look.fill = layerColor(layer.backgroundColor, opacity);
    if (layer.borderWidth > 0 && layer.borderColor.alpha > 0) {
        look.border = layerColor(layer.borderColor, opacity);
        look.borderWidth = layer.borderWidth;
    }
    return look;
}

void drawShape(QPainter& painter, const ShapeLook& look, QPointF topLeft) {
    const QRectF rect(topLeft, look.size);
    if (look.fill.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.fill);
        painter.drawRoundedRect(rect, look.radius, look.radius);
    }
    if (look.border.isValid()) {
        // The border is drawn inside the outline.
        const double inset = look.borderWidth / 2;
        painter.setPen(QPen(look.border, look.borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), std::max(0.0, look.radius - inset),
                                std::max(0.0, look.radius - inset));
    }
}

void paintLayer(QPainter& painter, const HUDLayer& layer, double parentHeight, concurrency::ContinuousInstant now,
                double inheritedOpacity) {
    if (layer.hidden)
        return;
    const QRectF rect = layerRect(layer, parentHeight, now);
    drawShape(painter, layerLook(layer, rect.size(), now, inheritedOpacity), rect.topLeft());
}

// Where the content's sublayers are placed: its frame's top left corner in the view, y growing downwards.
QPointF contentOrigin(const HUDLayer& content, double viewHeight) {
    const platform::Rect frame = content.frame();
    return {frame.origin.x, viewHeight - (frame.origin.y + frame.size.height)};
}

// Every layer the model draws now, in the view's coordinates, with the opacity its parent gives it at `now`.
template <class Visit>
void forEachDrawnLayer(const HUDRecordingLayerModel& model, double viewHeight, concurrency::ContinuousInstant now,
                       Visit visit) {
    visit(model.backgroundLayer(), viewHeight, QPointF(), 1.0);
    if (!model.recordingContentAttached())
        return;
    const HUDLayer& content = model.recordingContentLayer();
    const QPointF origin = contentOrigin(content, viewHeight);
    const double contentHeight = content.frame().size.height;
    const double opacity = content.presentationOpacity(now);
    visit(model.dotHaloLayer(), contentHeight, origin, opacity);
    visit(model.dotLayer(), contentHeight, origin, opacity);
    for (const auto& bar : model.barLayers())
        visit(bar, contentHeight, origin, opacity);
}

} // namespace

HudRecordingLayerItem::HudRecordingLayerItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    frameTimer_.setInterval(kFrameInterval);
    QObject::connect(&frameTimer_, &QTimer::timeout, this, [this] {
        redraw();
        if (!animating())
            frameTimer_.stop();
    });
    // The model keeps changing while the layer is hidden behind the views after recording, and a hidden item paints
    // nothing: shown again, it must draw the model as it is now, not the look it last painted.
    QObject::connect(this, &QQuickItem::visibleChanged, this, [this] {
        if (isVisible())
            modelChanged();
    });
}

HudRecordingLayerItem::~HudRecordingLayerItem() = default;

QObject* HudRecordingLayerItem::source() const {
    return adapter_;
}

void HudRecordingLayerItem::setSource(QObject* source) {
    auto* adapter = qobject_cast<HudRecordingAdapter*>(source);
    if (adapter == adapter_)
        return;
    adapter_ = adapter;
    subscription_ = adapter_ ? adapter_->model().onChange([this] { modelChanged(); }) : concurrency::Subscription();
    modelChanged();
    Q_EMIT sourceChanged();
}

void HudRecordingLayerItem::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickPaintedItem::itemChange(change, data);
    if (change != ItemParentHasChanged)
        return;
    QObject::disconnect(parentHeightChanged_);
    if (data.item)
        parentHeightChanged_ = QObject::connect(data.item, &QQuickItem::heightChanged, this, [this] { redraw(); });
    redraw();
}

// While the frame timer runs, its next tick draws the change: a change drawn at once as well would add a frame of its
// own between two ticks (the microphone's levels alone come 60 times a second), and every frame costs the whole item.
void HudRecordingLayerItem::modelChanged() {
    if (frameTimer_.isActive())
        return;
    redraw();
    if (animating())
        frameTimer_.start();
}

double HudRecordingLayerItem::viewHeight() const {
    return parentItem() ? parentItem()->height() : 0;
}

QRectF HudRecordingLayerItem::drawnArea() const {
    if (!adapter_)
        return {};
    const auto now = adapter_->clocks().continuousNow();
    QRectF area;
    forEachDrawnLayer(adapter_->model(), viewHeight(), now,
                      [&](const HUDLayer& layer, double height, QPointF origin, double) {
                          if (!layer.hidden)
                              area = area.united(layerRect(layer, height, now).translated(origin));
                      });
    if (area.isEmpty())
        return {};
    return area.adjusted(-kDrawnMargin, -kDrawnMargin, kDrawnMargin, kDrawnMargin).toAlignedRect();
}

std::vector<HudDrawnShape> HudRecordingLayerItem::drawnShapes() const {
    std::vector<HudDrawnShape> shapes;
    if (!adapter_)
        return shapes;
    const auto now = adapter_->clocks().continuousNow();
    forEachDrawnLayer(adapter_->model(), viewHeight(), now,
                      [&](const HUDLayer& layer, double height, QPointF origin, double opacity) {
                          if (layer.hidden)
                              return;
                          const QRectF rect = layerRect(layer, height, now).translated(origin);
                          const ShapeLook look = layerLook(layer, rect.size(), now, opacity);
                          const bool filled = look.fill.isValid() && look.fill.alpha() > 0;
                          const bool bordered = look.border.isValid() && look.border.alpha() > 0;
                          if (filled || bordered)
                              shapes.push_back({rect, look.radius});
                      });
    return shapes;
}

void HudRecordingLayerItem::redraw() {
    // Only the shapes' own area is drawn again, not the whole panel: the item sits over just that area.
    const QRectF area = drawnArea();
    if (area != QRectF(position(), size())) {
        setPosition(area.topLeft());
        setSize(area.size());
    }
    update();
}

// The pill is the largest shape, and while recording it stays the same from frame to frame: it is drawn once into an
// image that later frames copy. Antialiased shapes of its size are costly to fill (the raster engine hands their spans
// to worker threads), a copy is not. The image keeps the pill's position within a pixel, so the copy is the same
// pixels as drawing it in place.
void HudRecordingLayerItem::paintBackground(QPainter& painter, const HUDLayer& layer, double viewHeight,
                                            concurrency::ContinuousInstant now) {
    if (layer.hidden)
        return;
    const QRectF rect = layerRect(layer, viewHeight, now);
    const QPointF whole(std::floor(rect.x()), std::floor(rect.y()));
    const QPointF withinPixel = rect.topLeft() - whole;
    const qreal pixelRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const ShapeLook look = layerLook(layer, rect.size(), now, 1.0);
    if (!backgroundImage_ || backgroundImage_->look != look || backgroundImage_->withinPixel != withinPixel ||
        backgroundImage_->pixelRatio != pixelRatio) {
        const QSizeF covered =
            look.size + QSizeF(withinPixel.x(), withinPixel.y()) + 2 * QSizeF(kDrawnMargin, kDrawnMargin);
        QImage image((covered * pixelRatio).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(pixelRatio);
        image.fill(Qt::transparent);
        QPainter imagePainter(&image);
        imagePainter.setRenderHint(QPainter::Antialiasing);
        drawShape(imagePainter, look, withinPixel + QPointF(kDrawnMargin, kDrawnMargin));
        imagePainter.end();
        backgroundImage_ = BackgroundImage{
            .look = look, .withinPixel = withinPixel, .pixelRatio = pixelRatio, .image = std::move(image)};
        ++pillImagesDrawn_;
    }
    painter.drawImage(whole - QPointF(kDrawnMargin, kDrawnMargin), backgroundImage_->image);
}

// Only what is drawn counts: the dot's pulse runs on while the dot is hidden (waves only), and a finished morph stays
// on the layer until the next change of presentation; neither changes a pixel.
bool HudRecordingLayerItem::animating() const {
    if (!adapter_ || !isVisible())
        return false;
    const auto now = adapter_->clocks().continuousNow();
    bool running = false;
    forEachDrawnLayer(adapter_->model(), viewHeight(), now, [&](const HUDLayer& layer, double, QPointF, double) {
        running = running ||
                  (!layer.hidden && std::any_of(layer.animations.begin(), layer.animations.end(),
                                                [now](const auto& entry) { return !entry.second.isFinishedAt(now); }));
    });
    return running;
}

void HudRecordingLayerItem::paint(QPainter* painter) {
    if (!adapter_)
        return;
    ++framesPainted_;
    const HUDRecordingLayerModel& model = adapter_->model();
    const auto now = adapter_->clocks().continuousNow();
    painter->setRenderHint(QPainter::Antialiasing);
    // The model places its layers in the view (the parent); this item covers only the part they are drawn in.
    painter->translate(-x(), -y());
    const double height = viewHeight();
    paintBackground(*painter, model.backgroundLayer(), height, now);
    if (!model.recordingContentAttached())
        return;
    const HUDLayer& content = model.recordingContentLayer();
    const QPointF origin = contentOrigin(content, height);
    const double contentHeight = content.frame().size.height;
    const double opacity = content.presentationOpacity(now);
    painter->translate(origin);
    paintLayer(*painter, model.dotHaloLayer(), contentHeight, now, opacity);
    paintLayer(*painter, model.dotLayer(), contentHeight, now, opacity);
    for (const auto& bar : model.barLayers())
        paintLayer(*painter, bar, contentHeight, now, opacity);
    if (animating() && !frameTimer_.isActive())
        frameTimer_.start();
}

} // namespace orvane::ui
