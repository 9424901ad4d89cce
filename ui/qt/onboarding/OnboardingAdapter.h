/*
 * Declares the adapter QML binds to during onboarding. It offers a constant texts map, read-only
 * properties that all notify through changed, and invokable actions. The adapter shares ownership
 * of the model and keeps a subscription to it that ends with the adapter.
 */
#pragma once

#include "concurrency/Subscription.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace orvane {
// Only declared here. The adapter holds it through a shared_ptr and includes the full type in its
// source file.
class TavrinOnboardingView;
}

namespace orvane::ui {

// The onboarding's model for its view: the page shown, the dots and the back button, each page's texts and states
// (the welcome sentence, the permission rows and hint, the hotkey pill, chooser, recommendation and capture sheet),
// re-read whenever the model reports a change; the clicks go back to the model unchanged. Main thread.
class OnboardingAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(int dotsTotal READ dotsTotal NOTIFY changed)
    Q_PROPERTY(int dotsCurrent READ dotsCurrent NOTIFY changed)
    Q_PROPERTY(bool showsBack READ showsBack NOTIFY changed)
    Q_PROPERTY(bool backEnabled READ backEnabled NOTIFY changed)
    Q_PROPERTY(QString welcomeSentence READ welcomeSentence NOTIFY changed)
    Q_PROPERTY(bool microphoneGranted READ microphoneGranted NOTIFY changed)
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY changed)
    Q_PROPERTY(QString permissionsHint READ permissionsHint NOTIFY changed)
    Q_PROPERTY(bool permissionsContinueEnabled READ permissionsContinueEnabled NOTIFY changed)
    Q_PROPERTY(QString hotkeyModeSentence READ hotkeyModeSentence NOTIFY changed)
    Q_PROPERTY(QString recommendationLeading READ recommendationLeading NOTIFY changed)
    Q_PROPERTY(QString recommendationBold READ recommendationBold NOTIFY changed)
    Q_PROPERTY(QString recommendationTrailing READ recommendationTrailing NOTIFY changed)
    Q_PROPERTY(bool hotkeyContinueEnabled READ hotkeyContinueEnabled NOTIFY changed)
    Q_PROPERTY(QStringList pillKeyCaps READ pillKeyCaps NOTIFY changed)
    Q_PROPERTY(QString pillNoHotkeyText READ pillNoHotkeyText NOTIFY changed)
    Q_PROPERTY(bool pickerOpen READ pickerOpen NOTIFY changed)
    Q_PROPERTY(QVariantList popoverItems READ popoverItems NOTIFY changed)
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY changed)
    Q_PROPERTY(QString sheetExplanation READ sheetExplanation NOTIFY changed)
    Q_PROPERTY(QStringList sheetKeyCaps READ sheetKeyCaps NOTIFY changed)
    Q_PROPERTY(bool sheetConfirmEnabled READ sheetConfirmEnabled NOTIFY changed)

public:
    // Takes shared ownership of the model. The model must be non-null, because the constructor
    // subscribes to it at once.
    explicit OnboardingAdapter(std::shared_ptr<TavrinOnboardingView> model, QObject* parent = nullptr);
    // Defined in the source file, where TavrinOnboardingView is complete.
    ~OnboardingAdapter() override;

    // Labels that never change, all in one map keyed by the names QML uses.
    QVariantMap texts() const;
    // Drives which page the view shows.
    QString step() const;
    int dotsTotal() const;
    int dotsCurrent() const;
    bool showsBack() const;
    bool backEnabled() const;
    QString welcomeSentence() const;
    bool microphoneGranted() const;
    bool accessibilityGranted() const;
    // Empty when the permissions page has no hint.
    QString permissionsHint() const;
    bool permissionsContinueEnabled() const;
    // This getter and the hotkey getters below it return an empty string, an empty list or false
    // whenever the model has no hotkey page.
    QString hotkeyModeSentence() const;
    QString recommendationLeading() const;
    QString recommendationBold() const;
    QString recommendationTrailing() const;
    bool hotkeyContinueEnabled() const;
    QStringList pillKeyCaps() const;
    QString pillNoHotkeyText() const;
    // Whether the preset popover is showing; popoverItems is empty while this is false.
    bool pickerOpen() const;
    // One map per item as settingsPickerRowData gives it (SettingsPickerData.h), of kind "preset", "divider" or
    // "custom".
    QVariantList popoverItems() const;
    // While this is false, sheetExplanation, sheetKeyCaps and sheetConfirmEnabled give an empty
    // string, an empty list and false.
    bool sheetOpen() const;
    QString sheetExplanation() const;
    QStringList sheetKeyCaps() const;
    bool sheetConfirmEnabled() const;

    Q_INVOKABLE void appeared();
    Q_INVOKABLE void continueWelcome();
    Q_INVOKABLE void continuePrivacy();
    Q_INVOKABLE void requestMicrophone();
    Q_INVOKABLE void requestAccessibility();
    Q_INVOKABLE void continuePermissions();
    Q_INVOKABLE void goBack();
    Q_INVOKABLE void togglePicker();
    Q_INVOKABLE void dismissPicker();
    // index is the position in popoverItems; negative values are ignored.
    Q_INVOKABLE void clickPopoverItem(int index);
    // hovering is true on entry and false on leave, for the same index as in popoverItems.
    Q_INVOKABLE void hoverPopoverItem(int index, bool hovering);
    Q_INVOKABLE void continueHotkey();
    Q_INVOKABLE void cancelSheet();
    Q_INVOKABLE void confirmSheet();

Q_SIGNALS:
    // The one notification for every property except texts; any model change makes every binding
    // re-read.
    void changed();

private:
    // Shared, so the model stays alive for as long as the adapter uses it. The adapter never
    // replaces it.
    std::shared_ptr<TavrinOnboardingView> model_;
    // Declared after model_, so it is built from an initialised model and destroyed before the
    // adapter releases its share of the model.
    concurrency::Subscription subscription_;
};

} // namespace orvane::ui
