#pragma once

#include "concurrency/Subscription.h"
#include "orvane/settings/RecordingModePicker.h"

#include <QObject>
#include <QVariantList>

#include <memory>

namespace orvane::ui {

// The recording-mode list's model for SettingsPickerPopover.qml (RecordingModePopover.qml): both rows, re-read when
// the hover moves, and the width; clicks and hovers go back to the model. Made when the page opens the list and
// dropped (deleteLater) when it closes. Main thread.
class RecordingModePopoverAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    Q_PROPERTY(qreal width READ width CONSTANT)

public:
    RecordingModePopoverAdapter(RecordingActivationMode selected, std::function<void(RecordingActivationMode)> onPick,
                                QObject* parent = nullptr);
    ~RecordingModePopoverAdapter() override;

    QVariantList items() const;
    qreal width() const { return RecordingModePopover::kWidth; }

    Q_INVOKABLE void click(int index);
    Q_INVOKABLE void hover(int index, bool hovering);

Q_SIGNALS:
    void changed();

private:
    std::unique_ptr<RecordingModePopover> popover_;
    concurrency::Subscription subscription_;
};

} // namespace orvane::ui
