#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace orvane::ui {

// What every control of the design kit has in QML: its C++ model (in orvane/hud) behind a QObject that the control's
// QML file creates and binds, the appearance it resolves its colours under (`dark`, bound to the theme), and one
// change signal for everything it draws. The QML lays out and forwards input; the model decides. The kit's types are
// not final: QML derives from the types it creates.
class KitBehavior : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)

public:
    using QObject::QObject;
    bool dark() const { return dark_; }
    void setDark(bool dark) {
        if (dark_ == dark)
            return;
        dark_ = dark;
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    bool dark_ = false;
};

} // namespace orvane::ui
