/*
 * Walks a Qt Quick item tree depth-first, parents before children, and lists what each item draws
 * in scene coordinates. hudDrawnRegion relies on that order to skip shapes lying inside earlier
 * ones. collect carries the product of opacities down and prunes a hidden subtree, while
 * addOwnShapes decides each item's own shape.
 */
#include "ui/qt/hud/HudDrawnShapes.h"

#include "ui/qt/hud/HudRecordingLayerItem.h"

#include <QColor>
#include <QQuickItem>

namespace orvane::ui {

namespace {

// A rectangle that fills nothing and strokes nothing draws nothing (a clear background, a spacer).
bool drawsNothing(const QQuickItem& rectangle) {
    // Properties are read by name, so any rectangle exposing color and border.width works.
    const auto* border = rectangle.property("border").value<QObject*>();
    const qreal borderWidth = border ? border->property("width").toReal() : 0;
    return rectangle.property("color").value<QColor>().alpha() == 0 && borderWidth <= 0;
}

void addOwnShapes(QQuickItem& item, std::vector<HudDrawnShape>& shapes) {
    if (auto* layer = qobject_cast<HudRecordingLayerItem*>(&item)) {
        QQuickItem* view = item.parentItem();
        for (const HudDrawnShape& shape : layer->drawnShapes())
            shapes.push_back({view ? view->mapRectToScene(shape.rect) : shape.rect, shape.radius});
        return;
    }
    if (!item.flags().testFlag(QQuickItem::ItemHasContents))
        return;
    const QRectF rect = item.mapRectToScene(item.boundingRect());
    if (rect.isEmpty())
        return;
    if (item.inherits("QQuickRectangle")) {
        if (!drawsNothing(item))
            shapes.push_back({rect, item.property("radius").toReal()});
        return;
    }
    // Any other drawing item counts as its whole, unrounded bounding rectangle.
    shapes.push_back({rect, 0});
}

void collect(QQuickItem& item, qreal inheritedOpacity, std::vector<HudDrawnShape>& shapes) {
    const qreal opacity = inheritedOpacity * item.opacity();
    // For example, a child of opacity 0.5 under a parent of opacity 0 gets 0 and is pruned with
    // its whole subtree.
    if (!item.isVisible() || opacity <= 0)
        return;
    addOwnShapes(item, shapes);
    for (QQuickItem* child : item.childItems())
        collect(*child, opacity, shapes);
}

} // namespace

std::vector<HudDrawnShape> hudDrawnShapes(QQuickItem& root) {
    std::vector<HudDrawnShape> shapes;
    collect(root, 1.0, shapes);
    return shapes;
}

} // namespace orvane::ui
