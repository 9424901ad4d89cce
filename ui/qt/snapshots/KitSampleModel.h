#pragma once

#include <QObject>
#include <QString>

namespace orvane::ui {

// What a sample of the design kit varies between its snapshot states: the window frame's titlebar style.
class KitSampleModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString titlebarStyle READ titlebarStyle CONSTANT)

public:
    explicit KitSampleModel(QString titlebarStyle = QStringLiteral("standard"), QObject* parent = nullptr)
        : QObject(parent), titlebarStyle_(std::move(titlebarStyle)) {}
    QString titlebarStyle() const { return titlebarStyle_; }

private:
    QString titlebarStyle_;
};

} // namespace orvane::ui
