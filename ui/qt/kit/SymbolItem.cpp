/*
 * Paints a named symbol with SymbolPainter into the item's whole area, repainting whenever the
 * name or colour really changes.
 */
#include "ui/qt/kit/SymbolItem.h"

#include "ui/qt/kit/SymbolPainter.h"

namespace orvane::ui {

SymbolItem::SymbolItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void SymbolItem::setName(const QString& name) {
    // An equal name neither repaints nor emits, so repeated bindings cost nothing.
    if (name == name_)
        return;
    name_ = name;
    update();
    Q_EMIT nameChanged();
}

void SymbolItem::setColor(const QColor& color) {
    if (color == color_)
        return;
    color_ = color;
    update();
    Q_EMIT colorChanged();
}

void SymbolItem::paint(QPainter* painter) {
    // SymbolPainter fits its square drawing into the largest centred square of this rectangle; an
    // unknown name draws nothing.
    SymbolPainter::paint(*painter, name_.toStdString(), QRectF(0, 0, width(), height()), color_);
}

} // namespace orvane::ui
