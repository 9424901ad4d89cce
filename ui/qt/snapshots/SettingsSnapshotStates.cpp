/*
 * Builds the snapshot states for the settings window's building blocks. Each state pairs a name, a
 * size and a view maker with item checks (an object name with expected text, visibility or
 * opacity) and pixel probes (a point given as a share of an item's size, plus the color expected
 * there). Every view maker goes through settingsSample. settingsSample makes a
 * SettingsSnapshotFixture in the scene and passes it, with a fresh QQmlPropertyMap, to a fill
 * callback that inserts the adapters and values one QML gallery file reads. The fixture's
 * navigation, defaults, session and keyboard are the state those adapters are built over, and a
 * fill changes that state before it builds them.
 */
#include "ui/qt/snapshots/SnapshotStates.h"

#include "orvane/capture/hotkey/CustomHotkeyStore.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/settings/HotkeyPill.h"
#include "orvane/settings/RecordingModePicker.h"
#include "orvane/settings/SettingsHotkeyPill.h"
#include "orvane/settings/TavrinSettingsNavigation.h"
#include "orvane/settings/TavrinSettingsSidebar.h"
#include "orvane/settings/TranscriptionModelPicker.h"
#include "platform/linux/HeadlessDesktopPorts.h"
#include "ui/qt/settings/CustomHotkeyCaptureSheetAdapter.h"
#include "ui/qt/settings/HotkeyPresetPopoverAdapter.h"
#include "ui/qt/settings/MemoryPauseMainFooterAdapter.h"
#include "ui/qt/settings/RecordingModePopoverAdapter.h"
#include "ui/qt/settings/SettingsPickerData.h"
#include "ui/qt/settings/TavrinSettingsSidebarAdapter.h"
#include "ui/qt/settings/TranscriptionModelPopoverAdapter.h"
#include "ui/qt/snapshots/SnapshotDefaults.h"

#include <QQmlPropertyMap>

namespace orvane::ui {

using namespace snapshot_kit;

namespace {

// The session as the settings window reads it, its memory facts set by the state; nothing it is asked reaches anyone.
class SettingsSnapshotSession final : public SessionSettingsRole {
public:
    // Returns a reference to the member, so a change noticesState makes to published_ after
    // construction is what the footer adapter reads.
    const DictationSessionPublishedState& published() const override { return published_; }
    // Returned by value from the public summary field, which stays default-constructed unless a
    // notices state assigns one.
    MemoryPauseSummary memoryPauseSummary() const override { return summary; }
    const HistoryStorePublishedState& historyPublished() const override { return history_; }
    // These calls do nothing, so no adapter built over this session can change what the session
    // reports.
    void refreshPermissions() override {}
    void selectHotkeyPreset(GlobalHotkeyShortcutPreset) override {}
    void setRecordingActivationMode(RecordingActivationMode) override {}
    bool isDictationInProgress() const override { return false; }
    void showErrorMessage(std::string) override {}

    // Starts with both permissions given, the rightOption preset and tap-to-toggle; only
    // noticesState changes it, by closing memory admission for footer states.
    DictationSessionPublishedState published_{
        MicrophonePermissionStatus::authorized, AccessibilityPermissionStatus::granted,
        GlobalHotkeyShortcutPreset::rightOption, RecordingActivationMode::tapToggle};
    HistoryStorePublishedState history_{HistoryRetentionPolicy::latest50, HistoryStorageLimit{}};
    MemoryPauseSummary summary;
};

// What the settings samples' models read: the page shown, the defaults with a stored custom shortcut (Control-Shift-K),
// the session and a keyboard that watches nothing (the captured state is pressed through the sheet's model).
struct SettingsSnapshotFixture {
    // Runs after all members exist, so defaults is ready. Saving the custom shortcut here, before
    // any fill builds a pill, is what lets the custom pill and popover rows find a stored
    // shortcut. The save result is discarded.
    SettingsSnapshotFixture() {
        (void)CustomHotkeyStore::save({.keyCode = 40, .carbonModifiers = 0x1000 | 0x200, .keyLabel = "K"}, defaults);
    }
    TavrinSettingsNavigation navigation;
    SnapshotDefaults defaults;
    SettingsSnapshotSession session;
    // Given to the capture sheet adapter only; the sheet never gets a key from it.
    platform::linux_host::HeadlessKeyboard keyboard;
};

// Wraps an adapter pointer so it can be stored as a property-map value for QML to read.
QVariant settingsSnapshotObject(QObject* object) {
    return QVariant::fromValue(object);
}

// A gallery sample over a property map that `fill` gives its adapters and values.
ViewMaker settingsSample(const char* file, std::function<void(SettingsSnapshotFixture&, QQmlPropertyMap&)> fill) {
    return moduleFile(file, [fill = std::move(fill)](SnapshotScene& scene) -> std::unique_ptr<QObject> {
        // The fixture comes from the scene, not from this callback's stack, because adapters are
        // handed its members (session, keyboard, defaults) by reference and must outlive this
        // call.
        auto& fixture = makeFixture<SettingsSnapshotFixture>(scene);
        auto map = std::make_unique<QQmlPropertyMap>();
        // All keys are inserted before the map is returned, so the QML file never sees a partly
        // filled map.
        fill(fixture, *map);
        return map;
    });
}

// The frame on `page`, its sidebar marking it, over a page of the sidebar's title with sections and rows; the Text
// page is compact, as the settings view shows it.
ViewState frameState(const TavrinSettingsSidebarPage& page) {
    const std::string raw(page.rawValue);
    const std::string row = "settings-sidebar-" + raw;
    // Only the text destination is compact; every other page gets the regular layout.
    const bool compact = page.destination == TavrinSettingsDestination::text;
    return {
        .name = "settings.frame." + raw,
        .size = {1000, 560},
        .makeView = settingsSample("gallery/SettingsFrameSample.qml",
                                   [page, compact](SettingsSnapshotFixture& fixture, QQmlPropertyMap& map) {
                                       // The destination is set before the sidebar adapter is
                                       // built, so the adapter's current page is this page; write
                                       // is null, so the adapter has no way to change it.
                                       fixture.navigation.destination = page.destination;
                                       auto* sidebar = new TavrinSettingsSidebarAdapter(
                                           {.current = fixture.navigation.destination, .write = nullptr}, &map);
                                       map.insert("sidebar", settingsSnapshotObject(sidebar));
                                       map.insert("pageTitle", settingsText(page.title));
                                       map.insert("compact", compact);
                                       // With no filler height, the page shows only its sections
                                       // and rows, and the item check expects the scroll indicator
                                       // hidden.
                                       map.insert("fillerHeight", 0);
                                   }),
        .items = {{.objectName = "blocksFrameTitle", .text = "Настройки"},
                  {.objectName = "blocksFrameSidebarGroupLabel", .text = "Главное"},
                  {.objectName = row + "Title", .text = std::string(page.title)},
                  {.objectName = "blocksPageTitle", .text = std::string(page.title)},
                  {.objectName = "blocksTitledSectionTitle", .text = "Запись"},
                  {.objectName = "blocksSoonRowSoon"},
                  {.objectName = "blocksLongRowDescription"},
                  {.objectName = "blocksPageScrollIndicator", .shown = false}},
        .probes = {{.objectName = row,
                    .share = {0.92, 0.5},
                    .expected =
                        [](platform::Appearance appearance) {
                            // The selected-row color is the selected background composited over
                            // the sidebar background, sampled at 92% of the row's width.
                            return over(tokenColor("sidebarSelectedBackground", appearance),
                                        tokenColor("sidebarBackground", appearance));
                        }},
                   {.objectName = "blocksFrameTitleBar", .share = {0.05, 0.5}, .expected = token("sidebarBackground")},
                   {.objectName = "blocksFrameTitleBar", .share = {0.95, 0.5}, .expected = token("windowBackground")},
                   {.objectName = "blocksFrameSidebar", .share = {0.5, 0.95}, .expected = token("sidebarBackground")},
                   {.objectName = "blocksPage", .share = {0.97, 0.97}, .expected = token("windowBackground")},
                   {.objectName = "blocksTitledSectionCard", .share = {0.5, 0.2}, .expected = token("cardBackground")}},
    };
}

// Pills and popovers in fixed states. The custom settings pill reads the shortcut the fixture
// stored, which is why a third key cap (Cap2) is checked on pill 1, while the no-hotkey pill is
// expected to show no first cap.
ViewMaker pickersSample() {
    return settingsSample("gallery/SettingsPickersSample.qml", [](SettingsSnapshotFixture& fixture,
                                                                  QQmlPropertyMap& map) {
        using enum GlobalHotkeyShortcutPreset;
        const auto& defaults = fixture.defaults;
        // The same preset builds an editable pill here and, below, a non-editable no-hotkey pill,
        // so both looks appear in one sample.
        map.insert("editableHotkeyPill", hotkeyPillData(HotkeyPill(controlOptionSpace, true, nullptr, defaults)));
        map.insert("hotkeyPill", hotkeyPillData(HotkeyPill(noHotkey, false, nullptr, defaults)));
        map.insert("settingsHotkeyPills",
                   QVariantList{settingsHotkeyPillData(SettingsHotkeyPill(fn, nullptr, defaults)),
                                settingsHotkeyPillData(SettingsHotkeyPill(custom, nullptr, defaults)),
                                settingsHotkeyPillData(SettingsHotkeyPill(noHotkey, nullptr, defaults))});
        map.insert("recordingModePill",
                   recordingModePillData(RecordingModePill(RecordingActivationMode::tapToggle, nullptr)));
        map.insert("transcriptionModelPill",
                   transcriptionModelPillData(TranscriptionModelPill(TranscriptionModel::vivoraV2Realtime, nullptr)));
        // Rightoption sits at index 2 of the presets, matching the check expected on popover item
        // 2. With both extra rows on, the custom and none titles are expected on items 5 and 6.
        auto* presets = new HotkeyPresetPopoverAdapter({.selected = rightOption,
                                                        .presets = {controlOptionSpace, fn, rightOption, rightShift},
                                                        .includeCustomRow = true,
                                                        .includeNoneRow = true,
                                                        .onPick = nullptr,
                                                        .onPickCustom = nullptr},
                                                       defaults, &map);
        // Marks row 1 hovered; the probes expect the accent color at the left edge of item 1 and
        // plain surface on unhovered item 0.
        presets->hover(1, true);
        map.insert("hotkeyPopover", settingsSnapshotObject(presets));
        // holdToTalk is selected here, so the check is expected on item 1 of the recording
        // popover, while the pill above shows tapToggle.
        map.insert("recordingModePopover", settingsSnapshotObject(new RecordingModePopoverAdapter(
                                               RecordingActivationMode::holdToTalk, nullptr, &map)));
        map.insert("transcriptionModelPopover", settingsSnapshotObject(new TranscriptionModelPopoverAdapter(
                                                    TranscriptionModel::tavrin, nullptr, &map)));
    });
}

// One sheet, two states. `captured` picks the name, the explanation text, whether the waiting
// label or the first key cap shows, and the confirm button's opacity (1.0 captured, 0.45 waiting).
ViewState captureSheetState(bool captured) {
    return {
        .name = captured ? "settings.captureSheet.captured" : "settings.captureSheet.waiting",
        .size = {400, 250},
        .makeView = settingsSample(
            "gallery/SettingsCaptureSheetSample.qml",
            [captured](SettingsSnapshotFixture& fixture, QQmlPropertyMap& map) {
                // Both callbacks are null, so confirming or cancelling in a snapshot does nothing.
                auto* sheet = new CustomHotkeyCaptureSheetAdapter(fixture.keyboard, nullptr, nullptr, &map);
                // The key-down goes straight to the sheet's model, because the fixture's keyboard
                // watches nothing and would never deliver it.
                if (captured) // Option-Control-K
                    sheet->sheet().handleKeyEvent(
                        {.type = platform::KeyEventType::keyDown,
                         .keyCode = 40,
                         .modifierFlags = platform::modifier_flag::control | platform::modifier_flag::option,
                         .charactersIgnoringModifiers = "k"});
                map.insert("sheet", settingsSnapshotObject(sheet));
            }),
        .items = {{.objectName = "captureSheetTitle", .text = "Нажмите новое сочетание"},
                  {.objectName = "captureSheetExplanation",
                   .text = captured ? "Можно нажать другое сочетание. Delete очистит выбор."
                                    : "Нажмите сочетание, которое хотите использовать для диктовки."},
                  {.objectName = "captureSheetWaiting", .text = "Ждём нажатия…", .shown = !captured},
                  {.objectName = "captureSheetCap0", .shown = captured},
                  {.objectName = "captureSheetCancel", .opacity = 1.0},
                  {.objectName = "captureSheetConfirm", .opacity = captured ? 1.0 : 0.45}},
        .probes = {{.objectName = "captureSheet", .share = {0.5, 0.05}, .expected = token("surface")},
                   {.objectName = "captureSheetField",
                    .share = {0.9, 0.5},
                    .expected =
                        [](platform::Appearance appearance) {
                            // The capture field's expected color is the faint accent tint
                            // composited over the sheet's surface.
                            return over(tokenColor("accentTintFaint", appearance), tokenColor("surface", appearance));
                        }}},
    };
}

// The notices sample with the footer in `presentation` (none: admission open, the footer takes no space).
ViewState noticesState(std::string name, std::optional<MemoryPauseSummary> summary, std::string message,
                       std::string link) {
    // The footer exists only when a summary is given. nullopt gives the privacy-notice-only state
    // at 620 × 140; a summary adds three footer text checks, a popover-background probe and 60
    // more pixels of height.
    const bool footer = summary.has_value();
    std::vector<ItemCheck> items = {
        {.objectName = "memoryPauseFooter", .shown = footer},
        {.objectName = "privacyNoticeTitle", .text = "История остаётся на этом компьютере"},
        {.objectName = "privacyNoticeFootnote", .text = "Tavrin не сохраняет эти данные на своих серверах."}};
    std::vector<PixelProbe> probes = {
        {.objectName = "privacyNoticeCard", .share = {0.7, 0.1}, .expected = token("cardBackground")},
        {.objectName = "privacyNoticeTile", .share = {0.12, 0.12}, .expected = token("successBackground")}};
    // message and link are only moved in here; for nullopt they are ignored, so passing empty
    // strings is harmless.
    if (footer) {
        items.push_back({.objectName = "memoryPauseFooterTitle", .text = "Пауза из-за памяти"});
        items.push_back({.objectName = "memoryPauseFooterMessage", .text = std::move(message)});
        items.push_back({.objectName = "memoryPauseFooterLink", .text = std::move(link)});
        probes.push_back(
            {.objectName = "memoryPauseFooter", .share = {0.6, 0.1}, .expected = token("popoverBackground")});
    }
    return {
        .name = std::move(name),
        .size = {620, footer ? 200 : 140},
        .makeView = settingsSample("gallery/SettingsNoticesSample.qml",
                                   [summary](SettingsSnapshotFixture& fixture, QQmlPropertyMap& map) {
                                       // The summary and closed admission are written into the
                                       // session before the footer adapter is built. Without a
                                       // summary, the session keeps admission open and the default
                                       // summary, and the item check expects the footer hidden.
                                       if (summary) {
                                           fixture.session.summary = *summary;
                                           fixture.session.published_.memoryAdmissionOpen = false;
                                       }
                                       // The footer adapter is created in every notices state;
                                       // whether it shows follows only from the session state set
                                       // above.
                                       map.insert("footer", settingsSnapshotObject(new MemoryPauseMainFooterAdapter(
                                                                fixture.session, nullptr, nullptr, &map)));
                                       // The notice is 460 wide inside the 620-wide sample.
                                       map.insert("noticeWidth", 460);
                                   }),
        .items = std::move(items),
        .probes = std::move(probes),
    };
}

} // namespace

// The settings window's building blocks: the frame with the sidebar on each page (regular and compact pages of
// sections and rows), the pickers, the capture sheet waiting and captured, the privacy notice and the memory-pause
// footer in each presentation.
std::vector<ViewState> settingsSnapshotStates() {
    // States come out in a fixed order: one frame per sidebar page, then the pickers, the two
    // capture sheets, the privacy notice and the five footers.
    std::vector<ViewState> states;
    for (const auto& page : tavrinSettingsSidebarPages())
        states.push_back(frameState(page));
    states.push_back({
        .name = "settings.pickers",
        .size = {560, 480},
        .makeView = pickersSample(),
        .items = {{.objectName = "pickersEditableHotkeyPillCap0"},
                  {.objectName = "pickersHotkeyPillNoHotkey", .text = "Не выбрано"},
                  {.objectName = "pickersSettingsHotkeyPill0Title", .text = "Fn"},
                  {.objectName = "pickersSettingsHotkeyPill1Title", .text = "Своя"},
                  {.objectName = "pickersSettingsHotkeyPill1Cap2"},
                  {.objectName = "pickersSettingsHotkeyPill2Title", .text = "Не выбрано"},
                  {.objectName = "pickersSettingsHotkeyPill2Cap0", .shown = false},
                  {.objectName = "pickersRecordingModePillTitle", .text = "Нажатием клавиши"},
                  {.objectName = "pickersTranscriptionModelPillTitle", .text = "Vivora v2 Realtime"},
                  {.objectName = "pickersHotkeyPopoverItem2Check"},
                  {.objectName = "pickersHotkeyPopoverItem5Title", .text = "Своя…"},
                  {.objectName = "pickersHotkeyPopoverItem6Title", .text = "Не выбрано"},
                  {.objectName = "pickersRecordingModePopoverItem1Check"},
                  {.objectName = "pickersTranscriptionModelPopoverItem0Title", .text = "Tavrin"}},
        .probes = {{.objectName = "pickersEditableHotkeyPillBackground",
                    .share = {0.03, 0.5},
                    .expected = tokenOverBackground("accentTint")},
                   {.objectName = "pickersHotkeyPopoverItem1", .share = {0.02, 0.5}, .expected = token("accent")},
                   {.objectName = "pickersHotkeyPopoverItem0", .share = {0.02, 0.5}, .expected = token("surface")},
                   {.objectName = "pickersSettingsHotkeyPill0Background",
                    .share = {0.97, 0.5},
                    .expected = token("popoverBackground")}},
    });
    states.push_back(captureSheetState(false));
    states.push_back(captureSheetState(true));
    states.push_back(noticesState("settings.privacyNotice", std::nullopt, "", ""));
    // Each row is a footer name suffix, the session summary that selects the presentation, and the
    // expected message and link text. accountUnavailable uses an empty summary, with
    // accountMounted false.
    const std::vector<std::tuple<const char*, MemoryPauseSummary, const char*, const char*>> footers = {
        {"waiting", {.accountMounted = true}, "Tavrin продолжит после восстановления памяти.", "Аккаунт"},
        {"visibleReadyResult",
         {.visibleResults = true, .accountMounted = true},
         "Несохранённый текст доступен в Истории.",
         "История"},
        {"foreignAccount",
         {.resultsOfAnotherAccount = true, .visibleResults = true, .accountMounted = true},
         "Данные другого аккаунта. Не закрывайте Tavrin.",
         "Аккаунт"},
        {"accountUnavailable", {}, "Аккаунт ещё проверяется. Откройте Аккаунт.", "Аккаунт"},
        {"protectedContent", {.unfinishedWork = true}, "Диктовка не завершена. Не закрывайте Tavrin.", "Аккаунт"},
    };
    // Each row becomes a state named "settings.footer." plus its suffix, e.g.
    // "settings.footer.waiting".
    for (const auto& [name, summary, message, link] : footers)
        states.push_back(noticesState(std::string("settings.footer.") + name, summary, message, link));
    return states;
}

} // namespace orvane::ui
