#pragma once

#include <QObject>
#include <QPointF>

#include <functional>

namespace orvane::ui {

// The shape an item takes the pointer in, for Qt Quick's containment mask: a point of the item (from its top-left
// corner) is inside when the model says so. Owned by the adapter that hands it to the view.
class HitShape final : public QObject {
    Q_OBJECT

public:
    HitShape(std::function<bool(QPointF)> contains, QObject* parent)
        : QObject(parent), contains_(std::move(contains)) {}

    Q_INVOKABLE bool contains(const QPointF& point) const { return contains_(point); }

private:
    std::function<bool(QPointF)> contains_;
};

} // namespace orvane::ui
