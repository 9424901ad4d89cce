#pragma once

#include "concurrency/Subscription.h"
#include "orvane/settings/HotkeyPresetPopover.h"

#include <QObject>
#include <QVariantList>

#include <memory>

namespace orvane::ui {

// The hotkey preset chooser's model for SettingsPickerPopover.qml (HotkeyPresetPopover.qml): its items (rows of kind
// "preset" or "custom", and the "divider"), re-read when the hover moves, and its width; clicks and hovers go back to
// the model. A page makes one when it opens the chooser and drops it (deleteLater) when the chooser closes: a pick's
// callback may close it. Main thread.
class HotkeyPresetPopoverAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    Q_PROPERTY(qreal width READ width CONSTANT)

public:
    HotkeyPresetPopoverAdapter(HotkeyPresetPopover::Configuration configuration, const ChannelDefaults& defaults,
                               QObject* parent = nullptr);
    ~HotkeyPresetPopoverAdapter() override;

    QVariantList items() const;
    qreal width() const { return HotkeyPresetPopover::kWidth; }
    const HotkeyPresetPopover& popover() const { return *popover_; }

    Q_INVOKABLE void click(int index);
    Q_INVOKABLE void hover(int index, bool hovering);

Q_SIGNALS:
    void changed();

private:
    std::unique_ptr<HotkeyPresetPopover> popover_;
    concurrency::Subscription subscription_;
};

} // namespace orvane::ui
