#pragma once

#include "concurrency/Subscription.h"
#include "orvane/settings/CustomHotkeyCaptureSheet.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace orvane::ui {

// The custom hotkey capture sheet's model for CustomHotkeyCaptureSheet.qml: the texts (sheetTitle, sheetWaiting,
// sheetCancel, sheetConfirm), the explanation, the captured caps and whether "Установить" is enabled, re-read on every
// capture; the buttons go back to the model. The page that shows the sheet makes one with the callbacks, calls
// appeared() once the sheet is on screen (the keyboard is the sheet's from then on) and disappeared() when it goes;
// the callbacks may close the sheet, so the page drops the adapter with deleteLater. Main thread.
class CustomHotkeyCaptureSheetAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    Q_PROPERTY(QStringList keyCaps READ keyCaps NOTIFY changed)
    Q_PROPERTY(bool confirmEnabled READ confirmEnabled NOTIFY changed)

public:
    CustomHotkeyCaptureSheetAdapter(platform::KeyboardEvents& keyboard, std::function<void()> onCancel,
                                    std::function<void(const CustomHotkeyStore::Captured&)> onConfirm,
                                    QObject* parent = nullptr);
    ~CustomHotkeyCaptureSheetAdapter() override;

    QVariantMap texts() const;
    QString explanation() const;
    QStringList keyCaps() const;
    bool confirmEnabled() const;
    CustomHotkeyCaptureSheet& sheet() { return *sheet_; }

    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void confirm();

Q_SIGNALS:
    void changed();

private:
    std::unique_ptr<CustomHotkeyCaptureSheet> sheet_;
    concurrency::Subscription subscription_;
};

} // namespace orvane::ui
