/*
 * Exposes the General page of the shared settings view to QML. Every getter reaches through view_
 * into generalPage(), the view's state or its popovers on each call, so nothing is cached here.
 * Two sources emit changed: the view's onChange subscription and, when it exists, the microphone
 * picker adapter. Popover lists come back empty while their popover pointer is null. Clicks and
 * hovers on a closed popover, or with a negative index, do nothing. dismissPopovers writes the
 * three show flags in the view state directly.
 */
#include "ui/qt/settings/SettingsGeneralPageAdapter.h"

#include "orvane/settings/MicrophonePickerModel.h"
#include "orvane/settings/SettingsHotkeyPill.h"
#include "orvane/settings/TavrinSettingsView.h"
#include "ui/qt/settings/MicrophonePickerAdapter.h"
#include "ui/qt/settings/SettingsPickerData.h"

namespace orvane::ui {

SettingsGeneralPageAdapter::SettingsGeneralPageAdapter(std::shared_ptr<TavrinSettingsView> view, QObject* parent)
    : QObject(parent), view_(std::move(view)), subscription_(view_->onChange([this] { Q_EMIT changed(); })) {
    // The view knows its picker through the narrow interface; the popover needs the model behind it. The adapter
    // shares the view's ownership, so the model lives as long as the popover does.
    if (auto* model = dynamic_cast<MicrophonePickerModel*>(&view_->microphonePicker())) {
        // This is the shared_ptr aliasing constructor. It points at model but shares view_'s
        // control block, so the adapter keeps the whole view alive.
        microphonePicker_ =
            std::make_unique<MicrophonePickerAdapter>(std::shared_ptr<MicrophonePickerModel>(view_, model));
        // The pill's title and the row's mark follow the devices, which the settings view does not watch.
        connect(microphonePicker_.get(), &MicrophonePickerAdapter::changed, this, &SettingsGeneralPageAdapter::changed);
        // A pick in the popover reaches microphonePicked, which tells the page, so the popover's
        // choice and the page's closing stay in step.
        connect(microphonePicker_.get(), &MicrophonePickerAdapter::picked, this,
                &SettingsGeneralPageAdapter::microphonePicked);
    }
}

SettingsGeneralPageAdapter::~SettingsGeneralPageAdapter() = default;

QVariantMap SettingsGeneralPageAdapter::texts() const {
    using Page = TavrinSettingsGeneralPage;
    const Page& page = view_->generalPage();
    // The section titles map to kSectionTitles by position, 0 through 3, in the page's order.
    return {
        {"title", settingsText(Page::kTitle)},
        {"dictationSection", settingsText(Page::kSectionTitles[0])},
        {"audioSection", settingsText(Page::kSectionTitles[1])},
        {"afterSection", settingsText(Page::kSectionTitles[2])},
        {"applicationSection", settingsText(Page::kSectionTitles[3])},
        {"hotkeyLabel", QString::fromStdString(page.hotkeyRow().row.label)},
        {"hotkeyPillAccessibility", settingsText(SettingsHotkeyPill::kAccessibilityLabel)},
        {"recordingModeLabel", QString::fromStdString(page.recordingModeRow().row.label)},
        {"microphoneLabel", QString::fromStdString(page.microphoneRow().row.label)},
        {"pauseMusicLabel", settingsText(Page::kPauseMusicTitle)},
        {"keepLastDictationLabel", settingsText(Page::kKeepLastDictationTitle)},
        {"keepLastDictationDescription",
         QString::fromStdString(page.keepLastDictationRow().row.description.value_or(""))},
        {"launchAtLoginLabel", settingsText(Page::kLaunchAtLoginTitle)},
        {"approveLaunchAtLogin", settingsText(Page::kApproveLaunchAtLoginTitle)},
    };
}

QString SettingsGeneralPageAdapter::hotkeyDescription() const {
    return QString::fromStdString(view_->generalPage().hotkeyRow().row.description.value_or(""));
}

QStringList SettingsGeneralPageAdapter::hotkeyPillCaps() const {
    // A temporary pill is built from the current preset, an empty second argument and the view's
    // defaults, only to read its key caps.
    const SettingsHotkeyPill pill(view_->generalPage().hotkeyPillPreset(), {}, view_->defaults());
    return settingsTextList(pill.keyCaps());
}

QString SettingsGeneralPageAdapter::hotkeyPillTitle() const {
    return settingsText(settingsHotkeyPillTitle(view_->generalPage().hotkeyPillPreset()));
}

bool SettingsGeneralPageAdapter::hotkeyPopoverOpen() const {
    return view_->hotkeyPopover() != nullptr;
}

QVariantList SettingsGeneralPageAdapter::hotkeyPopoverItems() const {
    QVariantList items;
    // A closed popover gives an empty list, so the QML repeater draws nothing.
    if (const HotkeyPresetPopover* popover = view_->hotkeyPopover())
        for (const auto& item : popover->items().get()) {
            using enum HotkeyPresetPopover::ItemKind;
            // The item kind becomes the row's kind string: divider gives "divider", customRow
            // gives "custom", and any other kind gives "preset".
            items.append(settingsPickerRowData(item.row, item.kind == divider     ? QStringLiteral("divider")
                                                         : item.kind == customRow ? QStringLiteral("custom")
                                                                                  : QStringLiteral("preset")));
        }
    return items;
}

QString SettingsGeneralPageAdapter::recordingModePillTitle() const {
    // The call is qualified because, inside the class, an unqualified name would find this member
    // function instead of the free one.
    return settingsText(orvane::recordingModePillTitle(view_->generalPage().recordingModePillMode()));
}

bool SettingsGeneralPageAdapter::recordingModePopoverOpen() const {
    return view_->recordingModePopover() != nullptr;
}

QVariantList SettingsGeneralPageAdapter::recordingModeRows() const {
    QVariantList rows;
    if (const RecordingModePopover* popover = view_->recordingModePopover())
        for (const auto& row : popover->rows().get())
            rows.append(settingsPickerRowData(row));
    return rows;
}

QString SettingsGeneralPageAdapter::microphoneDescription() const {
    return QString::fromStdString(view_->generalPage().microphoneRow().row.description.value_or(""));
}

bool SettingsGeneralPageAdapter::microphoneActive() const {
    return view_->generalPage().microphoneRow().active;
}

QString SettingsGeneralPageAdapter::microphonePillTitle() const {
    return QString::fromStdString(view_->generalPage().microphonePillTitle());
}

bool SettingsGeneralPageAdapter::pauseMusic() const {
    return view_->generalPage().pauseMusicSwitch();
}

bool SettingsGeneralPageAdapter::keepLastDictation() const {
    return view_->generalPage().keepLastDictationSwitch();
}

QString SettingsGeneralPageAdapter::launchAtLoginDescription() const {
    return QString::fromStdString(view_->generalPage().launchAtLoginRow().row.description.value_or(""));
}

bool SettingsGeneralPageAdapter::launchAtLoginActive() const {
    return view_->generalPage().launchAtLoginRow().active;
}

bool SettingsGeneralPageAdapter::launchAtLoginOn() const {
    return view_->generalPage().launchAtLoginSwitch();
}

bool SettingsGeneralPageAdapter::launchAtLoginEnabled() const {
    return view_->generalPage().launchAtLoginSwitchEnabled();
}

bool SettingsGeneralPageAdapter::showsApproveLaunchAtLogin() const {
    return view_->generalPage().showsApproveLaunchAtLoginButton();
}

void SettingsGeneralPageAdapter::clickHotkeyPill() {
    view_->generalPage().clickHotkeyPill();
}

void SettingsGeneralPageAdapter::clickHotkeyPopoverItem(int index) {
    // Only negative indices are filtered: cast to size_t, -1 would wrap to a huge value.
    if (HotkeyPresetPopover* popover = view_->hotkeyPopover(); popover && index >= 0)
        popover->click(static_cast<std::size_t>(index));
}

void SettingsGeneralPageAdapter::hoverHotkeyPopoverItem(int index, bool hovering) {
    if (HotkeyPresetPopover* popover = view_->hotkeyPopover(); popover && index >= 0)
        popover->setHovering(static_cast<std::size_t>(index), hovering);
}

void SettingsGeneralPageAdapter::clickRecordingModePill() {
    view_->generalPage().clickRecordingModePill();
}

void SettingsGeneralPageAdapter::clickRecordingModeRow(int index) {
    if (RecordingModePopover* popover = view_->recordingModePopover(); popover && index >= 0)
        popover->click(static_cast<std::size_t>(index));
}

void SettingsGeneralPageAdapter::hoverRecordingModeRow(int index, bool hovering) {
    if (RecordingModePopover* popover = view_->recordingModePopover(); popover && index >= 0)
        popover->setHovering(static_cast<std::size_t>(index), hovering);
}

void SettingsGeneralPageAdapter::clickMicrophonePill() {
    view_->generalPage().clickMicrophonePill();
}

bool SettingsGeneralPageAdapter::microphonePopoverOpen() const {
    // Both conditions must hold: the picker adapter must exist and the view state must ask for the
    // popover.
    return microphonePicker_ && *view_->state().showMicrophonePopover;
}

QObject* SettingsGeneralPageAdapter::microphonePicker() const {
    return microphonePicker_.get();
}

void SettingsGeneralPageAdapter::microphonePicked() {
    view_->generalPage().microphonePicked();
}

void SettingsGeneralPageAdapter::dismissPopovers() {
    // All three flags are cleared whichever chooser is open, so one outside click closes any of
    // them.
    TavrinSettingsViewState& state = view_->state();
    state.showHotkeyPopover = false;
    state.showRecordingModePopover = false;
    state.showMicrophonePopover = false;
}

void SettingsGeneralPageAdapter::setPauseMusic(bool on) {
    view_->generalPage().setPauseMusicSwitch(on);
}

void SettingsGeneralPageAdapter::setKeepLastDictation(bool on) {
    view_->generalPage().setKeepLastDictationSwitch(on);
}

void SettingsGeneralPageAdapter::setLaunchAtLogin(bool on) {
    view_->generalPage().setLaunchAtLoginSwitch(on);
}

void SettingsGeneralPageAdapter::approveLaunchAtLogin() {
    view_->generalPage().clickApproveLaunchAtLogin();
}

} // namespace orvane::ui
