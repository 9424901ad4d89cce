#pragma once

#include "orvane/settings/TranscriptionModelPicker.h"

#include <QObject>
#include <QVariantList>

#include <memory>

namespace orvane::ui {

// The model list's model for SettingsPickerPopover.qml (TranscriptionModelPopover.qml): the offered models' rows,
// which never hover, and the width; a click goes back to the model. Main thread.
class TranscriptionModelPopoverAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList items READ items CONSTANT)
    Q_PROPERTY(qreal width READ width CONSTANT)

public:
    TranscriptionModelPopoverAdapter(TranscriptionModel selected, std::function<void(TranscriptionModel)> onPick,
                                     QObject* parent = nullptr);
    ~TranscriptionModelPopoverAdapter() override;

    QVariantList items() const;
    qreal width() const { return TranscriptionModelPopover::kWidth; }

    Q_INVOKABLE void click(int index);
    // The rows have no hover; here so that the popover view binds every picker alike.
    Q_INVOKABLE void hover(int, bool) {}

private:
    std::unique_ptr<TranscriptionModelPopover> popover_;
};

} // namespace orvane::ui
