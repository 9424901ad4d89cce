#pragma once

#include "concurrency/Subscription.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace orvane {
class TavrinSettingsView;
}

namespace orvane::ui {

class MicrophonePickerAdapter;

// The General page's model for its view: the rows' texts and marks, the hotkey and recording-mode pills with their
// choosers, the microphone pill, the three switches and the launch-at-login approval button, re-read whenever the
// settings view reports a change; every click and switch goes back to the page model unchanged. Main thread.
class SettingsGeneralPageAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QString hotkeyDescription READ hotkeyDescription NOTIFY changed)
    Q_PROPERTY(QStringList hotkeyPillCaps READ hotkeyPillCaps NOTIFY changed)
    Q_PROPERTY(QString hotkeyPillTitle READ hotkeyPillTitle NOTIFY changed)
    Q_PROPERTY(bool hotkeyPopoverOpen READ hotkeyPopoverOpen NOTIFY changed)
    Q_PROPERTY(QVariantList hotkeyPopoverItems READ hotkeyPopoverItems NOTIFY changed)
    Q_PROPERTY(QString recordingModePillTitle READ recordingModePillTitle NOTIFY changed)
    Q_PROPERTY(bool recordingModePopoverOpen READ recordingModePopoverOpen NOTIFY changed)
    Q_PROPERTY(QVariantList recordingModeRows READ recordingModeRows NOTIFY changed)
    Q_PROPERTY(QString microphoneDescription READ microphoneDescription NOTIFY changed)
    Q_PROPERTY(bool microphoneActive READ microphoneActive NOTIFY changed)
    Q_PROPERTY(QString microphonePillTitle READ microphonePillTitle NOTIFY changed)
    Q_PROPERTY(bool microphonePopoverOpen READ microphonePopoverOpen NOTIFY changed)
    Q_PROPERTY(QObject* microphonePicker READ microphonePicker CONSTANT)
    Q_PROPERTY(bool pauseMusic READ pauseMusic NOTIFY changed)
    Q_PROPERTY(bool keepLastDictation READ keepLastDictation NOTIFY changed)
    Q_PROPERTY(QString launchAtLoginDescription READ launchAtLoginDescription NOTIFY changed)
    Q_PROPERTY(bool launchAtLoginActive READ launchAtLoginActive NOTIFY changed)
    Q_PROPERTY(bool launchAtLoginOn READ launchAtLoginOn NOTIFY changed)
    Q_PROPERTY(bool launchAtLoginEnabled READ launchAtLoginEnabled NOTIFY changed)
    Q_PROPERTY(bool showsApproveLaunchAtLogin READ showsApproveLaunchAtLogin NOTIFY changed)

public:
    explicit SettingsGeneralPageAdapter(std::shared_ptr<TavrinSettingsView> view, QObject* parent = nullptr);
    ~SettingsGeneralPageAdapter() override;

    // The page's fixed texts: section titles, row labels and descriptions, the approval button, the pill's
    // accessibility label.
    QVariantMap texts() const;
    QString hotkeyDescription() const;
    QStringList hotkeyPillCaps() const;
    QString hotkeyPillTitle() const;
    bool hotkeyPopoverOpen() const;
    // As settingsPickerRowData gives them.
    QVariantList hotkeyPopoverItems() const;
    QString recordingModePillTitle() const;
    bool recordingModePopoverOpen() const;
    QVariantList recordingModeRows() const;
    QString microphoneDescription() const;
    bool microphoneActive() const;
    QString microphonePillTitle() const;
    bool microphonePopoverOpen() const;
    // The microphone popover's model (a MicrophonePickerAdapter); null when the view's picker is not the picker model
    // (a stand-in), and then no popover opens.
    QObject* microphonePicker() const;
    bool pauseMusic() const;
    bool keepLastDictation() const;
    // Follows the login item's status (a turned-off entry says how to turn it on).
    QString launchAtLoginDescription() const;
    bool launchAtLoginActive() const;
    bool launchAtLoginOn() const;
    bool launchAtLoginEnabled() const;
    bool showsApproveLaunchAtLogin() const;

    Q_INVOKABLE void clickHotkeyPill();
    Q_INVOKABLE void clickHotkeyPopoverItem(int index);
    Q_INVOKABLE void hoverHotkeyPopoverItem(int index, bool hovering);
    Q_INVOKABLE void clickRecordingModePill();
    Q_INVOKABLE void clickRecordingModeRow(int index);
    Q_INVOKABLE void hoverRecordingModeRow(int index, bool hovering);
    Q_INVOKABLE void clickMicrophonePill();
    // The microphone popover's pick was stored: it closes.
    Q_INVOKABLE void microphonePicked();
    // A click outside an open chooser closes it.
    Q_INVOKABLE void dismissPopovers();
    Q_INVOKABLE void setPauseMusic(bool on);
    Q_INVOKABLE void setKeepLastDictation(bool on);
    Q_INVOKABLE void setLaunchAtLogin(bool on);
    Q_INVOKABLE void approveLaunchAtLogin();

Q_SIGNALS:
    void changed();

private:
    std::shared_ptr<TavrinSettingsView> view_;
    concurrency::Subscription subscription_;
    std::unique_ptr<MicrophonePickerAdapter> microphonePicker_;
};

} // namespace orvane::ui
