#pragma once

#include "concurrency/Subscription.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>

namespace orvane {
class MicrophonePickerModel;
class MicrophonePickerPopover;
} // namespace orvane

namespace orvane::ui {

// The microphone picker's model for its views (the pill and the popover): the pill's title and the popover's rows,
// re-read whenever the model or the hover changes; clicks go to the popover model unchanged. A pick ends with
// `picked`, after the model stored it: the host closes the popover on it. Main thread.
class MicrophonePickerAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString pillTitle READ pillTitle NOTIFY changed)
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)

public:
    explicit MicrophonePickerAdapter(std::shared_ptr<MicrophonePickerModel> model, QObject* parent = nullptr);
    ~MicrophonePickerAdapter() override;

    QString pillTitle() const;
    // One map per item: kind ("automatic", "separator", "device", "empty"), label, active, subtitle, detail (empty
    // when none), hovering, and the colours by name (checkmarkColor, labelColor, subtitleColor, detailColor with
    // their opacities, fillColor; an empty fill is clear); the empty line carries its text as the label.
    QVariantList items() const;
    QString notice() const;

    // The popover came on screen.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void clickItem(int index);
    Q_INVOKABLE void hoverItem(int index, bool hovering);

Q_SIGNALS:
    void changed();
    void picked();

private:
    std::shared_ptr<MicrophonePickerModel> model_;
    std::unique_ptr<MicrophonePickerPopover> popover_;
    concurrency::Subscription subscription_;
};

} // namespace orvane::ui
