#include "ui/qt/hud/HudRecordingLayerItem.h"

#include "orvane/hud/HUDRecordingLayerModel.h"
#include "ui/qt/hud/HudRecordingAdapter.h"

#include <QPainter>
#include <QPainterPath>

#include <chrono>

namespace orvane::ui {

namespace {

QColor layerColor(const HUDColor& color, double opacity) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha * opacity));
}

// The 60 Hz ceiling of the animated look.
constexpr std::chrono::milliseconds kFrameInterval{16};

// One layer at its values on screen, its frame given in the parent's coordinates with y growing upwards (the parent is
// `parentHeight` high); the painter's y grows downwards.
void paintLayer(QPainter& painter, const HUDLayer& layer, double parentHeight, concurrency::ContinuousInstant now,
                double inheritedOpacity) {
    if (layer.hidden)
        return;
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
    const QRectF rect(x, parentHeight - (yUp + height), width, height);
    const double opacity = inheritedOpacity * layer.presentationOpacity(now);
    const double radius = std::min(layer.presentationCornerRadius(now), std::min(width, height) / 2);
    if (layer.backgroundColor.alpha > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(layerColor(layer.backgroundColor, opacity));
        painter.drawRoundedRect(rect, radius, radius);
    }
    if (layer.borderWidth > 0 && layer.borderColor.alpha > 0) {
        // The border is drawn inside the outline.
        const double inset = layer.borderWidth / 2;
        painter.setPen(QPen(layerColor(layer.borderColor, opacity), layer.borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), std::max(0.0, radius - inset),
                                std::max(0.0, radius - inset));
    }
}

} // namespace

HudRecordingLayerItem::HudRecordingLayerItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    frameTimer_.setTimerType(Qt::PreciseTimer);
    frameTimer_.setInterval(kFrameInterval);
    QObject::connect(&frameTimer_, &QTimer::timeout, this, [this] {
        update();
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

void HudRecordingLayerItem::modelChanged() {
    update();
    if (animating() && !frameTimer_.isActive())
        frameTimer_.start();
}

bool HudRecordingLayerItem::animating() const {
    if (!adapter_ || !isVisible())
        return false;
    const HUDRecordingLayerModel& model = adapter_->model();
    const auto running = [](const HUDLayer& layer) { return !layer.animations.empty(); };
    if (running(model.backgroundLayer()))
        return true;
    if (!model.recordingContentAttached())
        return false;
    if (running(model.dotLayer()) || running(model.dotHaloLayer()))
        return true;
    for (const auto& bar : model.barLayers())
        if (running(bar))
            return true;
    return false;
}

void HudRecordingLayerItem::paint(QPainter* painter) {
    if (!adapter_)
        return;
    ++framesPainted_;
    const HUDRecordingLayerModel& model = adapter_->model();
    const auto now = adapter_->clocks().continuousNow();
    painter->setRenderHint(QPainter::Antialiasing);
    const double viewHeight = height();
    paintLayer(*painter, model.backgroundLayer(), viewHeight, now, 1.0);
    if (!model.recordingContentAttached())
        return;
    const HUDLayer& content = model.recordingContentLayer();
    const platform::Rect frame = content.frame();
    painter->save();
    // The content's sublayers are placed in its own coordinates.
    painter->translate(frame.origin.x, viewHeight - (frame.origin.y + frame.size.height));
    const double opacity = content.presentationOpacity(now);
    paintLayer(*painter, model.dotHaloLayer(), frame.size.height, now, opacity);
    paintLayer(*painter, model.dotLayer(), frame.size.height, now, opacity);
    for (const auto& bar : model.barLayers())
        paintLayer(*painter, bar, frame.size.height, now, opacity);
    painter->restore();
    if (animating() && !frameTimer_.isActive())
        frameTimer_.start();
}

} // namespace orvane::ui
