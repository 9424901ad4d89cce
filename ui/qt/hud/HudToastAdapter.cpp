/*
 * Bridges ManualPasteToastModel to QML. Static texts and ring sizes come from constants of the
 * model type. Timed values (the ring's arc, the countdown bar, the shake offset, the hover disc)
 * are computed from the model at the clocks' continuous now each time they are read, and `frame`
 * tells QML to read them again. Changes to the model and to its action row both run modelChanged,
 * which emits changed and frame and starts a 16 ms timer while the ring or shake animation runs.
 * The timer emits frame on each tick and stops itself once neither runs. Clicks, hovers and
 * measured sizes are passed to the model or its action row.
 */
#include "ui/qt/hud/HudToastAdapter.h"

#include "orvane/hud/ManualPasteToastModel.h"
#include "ui/qt/hud/HudColors.h"
#include "ui/qt/kit/HitShape.h"

#include <chrono>

namespace orvane::ui {

namespace {

// Built from pointer and size, since a string_view need not end in a null.
QString qtText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// The hit shape is parented to this adapter, so Qt deletes it along with the adapter; its test
// asks the close button as it is at this instant.
HudToastAdapter::HudToastAdapter(std::shared_ptr<ManualPasteToastModel> model, const concurrency::Clocks& clocks,
                                 QObject* parent)
    : QObject(parent), model_(std::move(model)), clocks_(clocks),
      ringHitShape_(new HitShape(
          [this](QPointF point) {
              // QML gives the point from the ring item's top-left, while the close button tests
              // around its centre; with a ring 20 wide, the point (10, 10) is tested as (0, 0).
              const double half = ManualPasteToastModel::kCloseRingSize / 2;
              return model_->closeButtonAt(clocks_.continuousNow()).hitTest(point.x() - half, point.y() - half);
          },
          this)) {
    subscriptions_.push_back(model_->onChange([this] { modelChanged(); }));
    // The action row changes apart from the model, so it needs its own subscription.
    subscriptions_.push_back(model_->actionRow().onChange([this] { modelChanged(); }));
    // The precise timer keeps the 16 ms ticks close to 60 a second.
    frameTimer_.setTimerType(Qt::PreciseTimer);
    frameTimer_.setInterval(std::chrono::milliseconds(16));
    // frame is emitted before the check, so the tick on which an animation ends still shows its
    // finished state.
    QObject::connect(&frameTimer_, &QTimer::timeout, this, [this] {
        Q_EMIT frame();
        if (!animating())
            frameTimer_.stop();
    });
    // Run once here, so an animation already running when the adapter is made starts the timer.
    modelChanged();
}

HudToastAdapter::~HudToastAdapter() = default;

void HudToastAdapter::modelChanged() {
    Q_EMIT changed();
    Q_EMIT frame();
    // Started only when inactive, because restarting an active QTimer would push its next tick
    // back on every model change.
    if (animating() && !frameTimer_.isActive())
        frameTimer_.start();
}

bool HudToastAdapter::animating() const {
    const auto now = clocks_.continuousNow();
    // A missing animation and a finished one both count as not running.
    const auto running = [now](const auto& animation) { return animation && !animation->isFinishedAt(now); };
    return running(model_->ringProgressAnimation()) || running(model_->shakeAnimation());
}

bool HudToastAdapter::undoLayout() const {
    return model_->isUndoLayout();
}
QString HudToastAdapter::title() const {
    return QString::fromStdString(model_->inputs().title);
}
QString HudToastAdapter::subtitle() const {
    return QString::fromStdString(model_->inputs().subtitle);
}
QString HudToastAdapter::undoHint() const {
    return qtText(ManualPasteToastModel::kUndoHint);
}
QString HudToastAdapter::undoActionTitle() const {
    return qtText(ManualPasteToastModel::kUndoActionTitle);
}
QString HudToastAdapter::undoActionSymbol() const {
    return qtText(ManualPasteToastModel::kUndoActionSymbol);
}
QColor HudToastAdapter::undoPillFill() const {
    return qtColor(model_->undoPillFill());
}
qreal HudToastAdapter::ringProgress() const {
    return model_->closeButtonAt(clocks_.continuousNow()).arcFraction();
}
qreal HudToastAdapter::countdownFraction() const {
    return model_->countdownBarFractionAt(clocks_.continuousNow());
}
qreal HudToastAdapter::shakeOffset() const {
    return model_->shakeEffectAt(clocks_.continuousNow()).offset().x;
}
bool HudToastAdapter::closeHovered() const {
    return model_->closeHovered();
}
QColor HudToastAdapter::closeHoverDisc() const {
    return qtColor(model_->closeButtonAt(clocks_.continuousNow()).hoverDiscColor());
}
QString HudToastAdapter::rowSymbol() const {
    return QString::fromStdString(model_->actionRow().symbolName());
}
QString HudToastAdapter::rowTitle() const {
    return QString::fromStdString(model_->actionRow().title());
}
QColor HudToastAdapter::rowTint() const {
    return qtColor(model_->actionRow().tint());
}
QColor HudToastAdapter::rowHighlight() const {
    return qtColor(model_->actionRow().highlight());
}
bool HudToastAdapter::rowEnabled() const {
    return model_->actionRow().isEnabled();
}

QRectF HudToastAdapter::rowIconFrame() const {
    const auto& row = model_->actionRow();
    // The row's frames are flipped with the row's height into y growing downwards, as the view
    // lays them out.
    return flippedRect(row.iconFrame(), row.bounds().height);
}

QRectF HudToastAdapter::rowLabelFrame() const {
    const auto& row = model_->actionRow();
    return flippedRect(row.labelFrame(), row.bounds().height);
}

// The action's outcome comes back through the model's change subscription.
void HudToastAdapter::undoAction() {
    model_->handleAction();
}
qreal HudToastAdapter::ringSize() const {
    return ManualPasteToastModel::kCloseRingSize;
}
qreal HudToastAdapter::ringLineWidth() const {
    return ManualPasteToastModel::kCloseRingLineWidth;
}
qreal HudToastAdapter::ringHoverDiscDiameter() const {
    return model_->closeButtonAt(clocks_.continuousNow()).hoverDiscDiameter();
}
qreal HudToastAdapter::ringInset() const {
    return ManualPasteToastModel::kCloseRingInset;
}
void HudToastAdapter::closeTapped() {
    model_->handleCloseTap();
}
void HudToastAdapter::setCloseHovered(bool hovered) {
    model_->setCloseHovered(hovered);
}
void HudToastAdapter::setUndoHovered(bool hovered) {
    model_->setActionHovered(hovered);
}
void HudToastAdapter::layoutRow(qreal width, qreal height) {
    model_->actionRow().layout({width, height});
}
void HudToastAdapter::setRowLabelSize(qreal width, qreal height) {
    model_->actionRow().setLabelIntrinsicSize({width, height});
}
void HudToastAdapter::rowEntered() {
    model_->actionRow().mouseEntered();
}
void HudToastAdapter::rowExited() {
    model_->actionRow().mouseExited();
}
// The model's y grows upwards from the window's bottom: in a 140-high window, y 20 becomes 120.
void HudToastAdapter::rowPressed(qreal x, qreal y, qreal windowHeight, bool windowIsKey) {
    model_->actionRow().mouseDown({x, windowHeight - y}, windowIsKey);
}

} // namespace orvane::ui
