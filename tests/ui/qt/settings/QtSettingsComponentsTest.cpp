/*
 * Shows settings pickers, the custom hotkey capture sheet and the notices in gallery samples, and
 * checks their caps, texts, colours and sizes, along with the callbacks their clicks and keys
 * reach. Each test passes open a maker that inserts adapters or pill data into a fresh property
 * map; open registers the sample view, wraps the maker as the view model and shows the window.
 * Pills and the custom hotkey store share one simulated preferences suite. The capture sheet
 * installs its key monitor on the keyboard helper built over the desktop's local monitors, so keys
 * sent to the window reach the sheet while it listens. Helpers look items up by object name and
 * turn a missing item into a placeholder result.
 */
#include "tests/ui/qt/host/QtDesktopWorld.h"
#include "tests/ui/qt/settings/LocalMonitorsKeyboard.h"

#include "orvane/capture/hotkey/CustomHotkeyStore.h"
#include "orvane/settings/HotkeyPill.h"
#include "orvane/settings/RecordingModePicker.h"
#include "orvane/settings/SettingsHotkeyPill.h"
#include "orvane/settings/TranscriptionModelPicker.h"
#include "platform/sim/SimPreferences.h"
#include "tests/orvane/settings/SettingsSessionStandIn.h"
#include "tests/support/BuildLocations.h"
#include "ui/qt/settings/CustomHotkeyCaptureSheetAdapter.h"
#include "ui/qt/settings/HotkeyPresetPopoverAdapter.h"
#include "ui/qt/settings/MemoryPauseMainFooterAdapter.h"
#include "ui/qt/settings/RecordingModePopoverAdapter.h"
#include "ui/qt/settings/SettingsPickerData.h"
#include "ui/qt/settings/TranscriptionModelPopoverAdapter.h"

#include <QQmlPropertyMap>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <any>
#include <functional>
#include <string>
#include <vector>

namespace orvane::ui::testing {
namespace {

using enum GlobalHotkeyShortcutPreset;

// The sample model a test builds: the adapters and pill maps a settings page would hand its views, in a property map
// that owns the adapters.
using ComponentsSampleMaker = std::function<void(QQmlPropertyMap&)>;

// The parameter is QObject*, so an adapter pointer is converted before wrapping and the variant
// holds a plain QObject pointer for the map.
QVariant componentsObject(QObject* object) {
    return QVariant::fromValue(object);
}

class QtSettingsComponentsTest : public ::testing::Test {
protected:
    // The view name is the same for every sample, so each call registers it afresh with the sample
    // file and a factory that runs the maker on a new property map.
    void open(const char* sample, QSize size, ComponentsSampleMaker make) {
        world.desktop.views().registerView(
            "settingsComponentsSample",
            ViewEngine::moduleFile(QStringLiteral("gallery/") + QString::fromLatin1(sample)),
            [](const std::any& viewModel) -> std::unique_ptr<QObject> {
                // The pointer form of any_cast yields null on a type mismatch; a missing or empty
                // maker gives no model.
                const auto* maker = std::any_cast<std::shared_ptr<ComponentsSampleMaker>>(&viewModel);
                if (!maker || !*maker)
                    return nullptr;
                auto map = std::make_unique<QQmlPropertyMap>();
                (**maker)(*map);
                return map;
            });
        // The maker is moved into a shared pointer stored as the view model; makers capture test
        // locals by reference, and those locals outlive the window within each test.
        window =
            world.desktop.windows().makeWindow({.title = "Настройки",
                                                .contentSize = {double(size.width()), double(size.height())},
                                                .backgroundToken = "windowBackground"},
                                               {.viewName = "settingsComponentsSample",
                                                .viewModel = std::make_shared<ComponentsSampleMaker>(std::move(make))});
        world.desktop.windows().makeKeyAndOrderFront(window);
        qt = world.desktop.windows().qtWindow(window);
        // A failed exposure check returns from open only, not from the calling test.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(qt));
    }
    QQuickItem* item(const std::string& name) { return world.item(window, name.c_str()); }
    void click(const std::string& name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name;
        ASSERT_TRUE(QtDesktopWorld::clickCentre(qt, *target));
    }
    void hover(const std::string& name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name;
        QTest::mouseMove(qt, QtDesktopWorld::centreOf(*target));
    }
    std::string text(const std::string& name) {
        QQuickItem* target = item(name);
        return target ? target->property("text").toString().toStdString() : std::string("(none)");
    }
    // Walks from the item up through its parents, so an item counts as shown only if it and every
    // ancestor are visible; a name with no item is not shown.
    bool shown(const std::string& name) {
        QQuickItem* target = item(name);
        for (QQuickItem* at = target; at; at = at->parentItem())
            if (!at->isVisible())
                return false;
        return target != nullptr;
    }
    QColor colour(const std::string& name) {
        QQuickItem* target = item(name);
        // A missing item yields magenta, so a lookup failure shows up as a colour mismatch rather
        // than a crash.
        return target ? target->property("color").value<QColor>() : QColor(Qt::magenta);
    }
    QColor token(const char* name) { return world.desktop.views().theme().token(name); }
    // The labels of the caps named <prefix>0, <prefix>1, … that are shown.
    std::vector<std::string> caps(const std::string& prefix) {
        std::vector<std::string> labels;
        // Stops at the first index with no item and skips hidden caps, so Cap0 and Cap1 present
        // with Cap1 hidden and no Cap2 gives one label.
        for (int i = 0; item(prefix + std::to_string(i)); ++i)
            if (shown(prefix + std::to_string(i)))
                labels.push_back(item(prefix + std::to_string(i))->property("label").toString().toStdString());
        return labels;
    }

    QtDesktopWorld world;
    // One preferences suite per fixture, handed to the pills, the adapters and CustomHotkeyStore,
    // so a combination saved in a test is the one the pills read.
    platform::sim::SimPreferencesSuite defaults{"com.varnel.dictation.v2.prod.defaults"};
    // Built over the desktop's local key monitors; capture sheets take it as the keyboard they
    // listen on.
    LocalMonitorsKeyboard keyboard{world.desktop.localKeyMonitors()};
    platform::WindowID window{};
    QQuickWindow* qt = nullptr;
};

TEST_F(QtSettingsComponentsTest, HotkeyPillsShowTheirCapsTextAndLookAndReportClicks) {
    // The two pills differ in preset and in the boolean; the one built with true is the editable
    // pill, checked below for the pencil symbol and the accent tint.
    HotkeyPill editable(controlOptionSpace, true, nullptr, defaults);
    HotkeyPill neutral(noHotkey, false, nullptr, defaults);
    open("SettingsPickersSample.qml", {560, 420}, [&](QQmlPropertyMap& map) {
        map.insert("editableHotkeyPill", hotkeyPillData(editable));
        map.insert("hotkeyPill", hotkeyPillData(neutral));
    });
    EXPECT_EQ(caps("pickersEditableHotkeyPillCap"), (std::vector<std::string>{"⌃", "⌥", "␣"}));
    EXPECT_FALSE(shown("pickersEditableHotkeyPillNoHotkey"));
    EXPECT_EQ(item("pickersEditableHotkeyPillSymbol")->property("name").toString(), QStringLiteral("pencil"));
    EXPECT_EQ(colour("pickersEditableHotkeyPillBackground"), token("accentTint"));

    EXPECT_TRUE(caps("pickersHotkeyPillCap").empty());
    EXPECT_EQ(text("pickersHotkeyPillNoHotkey"), "Не выбрано");
    EXPECT_EQ(item("pickersHotkeyPillSymbol")->property("name").toString(), QStringLiteral("chevron.down"));
    EXPECT_EQ(colour("pickersHotkeyPillBackground"), token("keyCapBackground"));

    // Spies on the pill item's own clicked signal, so the count shows the view reported exactly
    // one click.
    QSignalSpy clicks(item("pickersHotkeyPill"), SIGNAL(clicked()));
    click("pickersHotkeyPill");
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(QtSettingsComponentsTest, TheSettingsHotkeyPillShowsFnCustomAndNoHotkeyAndNeverShrinksBelowItsMinimum) {
    // Saved into the shared defaults so the custom pill shows this combination's caps; the
    // asserted result stops the test if the save fails.
    ASSERT_TRUE(CustomHotkeyStore::save({.keyCode = 40, .carbonModifiers = 0x1000 | 0x200, .keyLabel = "K"}, defaults));
    SettingsHotkeyPill fnPill(fn, nullptr, defaults);
    SettingsHotkeyPill customPill(custom, nullptr, defaults);
    SettingsHotkeyPill nonePill(noHotkey, nullptr, defaults);
    open("SettingsPickersSample.qml", {560, 420}, [&](QQmlPropertyMap& map) {
        map.insert("settingsHotkeyPills",
                   QVariantList{settingsHotkeyPillData(fnPill), settingsHotkeyPillData(customPill),
                                settingsHotkeyPillData(nonePill)});
    });
    EXPECT_EQ(caps("pickersSettingsHotkeyPill0Cap"), std::vector<std::string>{"fn"});
    EXPECT_EQ(text("pickersSettingsHotkeyPill0Title"), "Fn");
    EXPECT_EQ(caps("pickersSettingsHotkeyPill1Cap"), (std::vector<std::string>{"⌃", "⇧", "K"}));
    EXPECT_EQ(text("pickersSettingsHotkeyPill1Title"), "Своя");
    EXPECT_TRUE(caps("pickersSettingsHotkeyPill2Cap").empty());
    EXPECT_EQ(text("pickersSettingsHotkeyPill2Title"), "Не выбрано");
    EXPECT_TRUE(shown("pickersSettingsHotkeyPill2Chevron"));
    // The fn and no-hotkey pills are checked against the minimum of 165 by 37 and for the common
    // accessibility label; the custom pill's accessibility value is checked afterwards.
    for (const char* name : {"pickersSettingsHotkeyPill0", "pickersSettingsHotkeyPill2"}) {
        QQuickItem* pill = item(name);
        EXPECT_GE(pill->width(), 165) << name;
        EXPECT_GE(pill->height(), 37) << name;
        EXPECT_EQ(pill->property("accessibilityLabel").toString(), QStringLiteral("Изменить горячую клавишу"));
    }
    EXPECT_EQ(item("pickersSettingsHotkeyPill1")->property("accessibilityValue").toString(), QStringLiteral("Своя"));
    // A cap is at least 30 wide and 21 high.
    QQuickItem* cap = item("pickersSettingsHotkeyPill1Cap2");
    EXPECT_GE(cap->width(), 30);
    EXPECT_GE(cap->height(), 21);
}

TEST_F(QtSettingsComponentsTest, ThePresetPopoverChecksTheSelectedRowHoversAndHandsClicksToItsCallbacks) {
    std::vector<std::string> picks;
    open("SettingsPickersSample.qml", {560, 420}, [&](QQmlPropertyMap& map) {
        // Rows come out as the presets in order, then a divider, the custom row and the none row,
        // so indices 0 to 4 are Fn, right Option, divider, custom and none; only the custom row is
        // checked, because custom is selected.
        auto* popover = new HotkeyPresetPopoverAdapter(
            {.selected = custom,
             .presets = {fn, rightOption},
             .includeCustomRow = true,
             .includeNoneRow = true,
             .onPick = [&](GlobalHotkeyShortcutPreset preset) { picks.emplace_back(rawValue(preset)); },
             .onPickCustom = [&] { picks.emplace_back("custom row"); }},
            defaults, &map);
        map.insert("hotkeyPopover", componentsObject(popover));
    });
    const std::string row = "pickersHotkeyPopoverItem";
    EXPECT_EQ(text(row + "0Title"), "Fn");
    EXPECT_EQ(text(row + "1Title"), "⌥ справа");
    EXPECT_FALSE(shown(row + "2Title")); // the divider
    EXPECT_EQ(text(row + "3Title"), "Своя…");
    EXPECT_EQ(text(row + "4Title"), "Не выбрано");
    std::vector<bool> checked;
    for (int i : {0, 1, 3, 4})
        checked.push_back(shown(row + std::to_string(i) + "Check"));
    EXPECT_EQ(checked, (std::vector<bool>{false, false, true, false}));
    EXPECT_DOUBLE_EQ(item("pickersHotkeyPopover")->width(), 240);

    hover(row + "1");
    // A hovered row's title turns white; moving to another row returns the first title to
    // textPrimary.
    EXPECT_EQ(colour(row + "1Title"), QColor(Qt::white));
    hover(row + "0");
    EXPECT_EQ(colour(row + "1Title"), token("textPrimary"));
    EXPECT_EQ(colour(row + "0Title"), QColor(Qt::white));

    click(row + "0");
    click(row + "2"); // the divider: nothing
    click(row + "3");
    click(row + "4");
    // The none row goes through onPick with noHotkey, while the custom row calls onPickCustom
    // instead, giving three picks for four clicks.
    EXPECT_EQ(picks, (std::vector<std::string>{"fn", "custom row", "noHotkey"}));
}

TEST_F(QtSettingsComponentsTest, APresetPopoverWithNothingToOfferIsAnEmptyBox240By8) {
    open("SettingsPickersSample.qml", {560, 420}, [&](QQmlPropertyMap& map) {
        // Default options give no presets and neither extra row, so the box keeps only its width
        // of 240 and height of 8, and no item 0 exists.
        map.insert("hotkeyPopover", componentsObject(new HotkeyPresetPopoverAdapter({}, defaults, &map)));
    });
    EXPECT_DOUBLE_EQ(item("pickersHotkeyPopover")->width(), 240);
    EXPECT_DOUBLE_EQ(item("pickersHotkeyPopover")->height(), 8);
    EXPECT_EQ(item("pickersHotkeyPopoverItem0"), nullptr);
}

TEST_F(QtSettingsComponentsTest, ModeAndModelPickersShowTheirTitlesAndRepickTheSelectedChoice) {
    std::vector<std::string> picks;
    // Both pills and both popovers start on the same choices, hold to talk and Ultra.
    RecordingModePill modePill(RecordingActivationMode::holdToTalk, nullptr);
    TranscriptionModelPill modelPill(TranscriptionModel::ultra, nullptr);
    open("SettingsPickersSample.qml", {560, 420}, [&](QQmlPropertyMap& map) {
        map.insert("recordingModePill", recordingModePillData(modePill));
        map.insert("transcriptionModelPill", transcriptionModelPillData(modelPill));
        map.insert("recordingModePopover",
                   componentsObject(new RecordingModePopoverAdapter(
                       RecordingActivationMode::holdToTalk,
                       [&](RecordingActivationMode mode) { picks.emplace_back(rawValue(mode)); }, &map)));
        map.insert("transcriptionModelPopover",
                   componentsObject(new TranscriptionModelPopoverAdapter(
                       TranscriptionModel::ultra,
                       [&](TranscriptionModel model) { picks.emplace_back(rawValue(model)); }, &map)));
    });
    EXPECT_EQ(text("pickersRecordingModePillTitle"), "Удержанием клавиши");
    EXPECT_EQ(text("pickersTranscriptionModelPillTitle"), "Ultra");
    EXPECT_EQ(text("pickersRecordingModePopoverItem0Title"), "Нажать для старта / остановки");
    EXPECT_EQ(text("pickersRecordingModePopoverItem1Title"), "Удерживать во время записи");
    EXPECT_FALSE(shown("pickersRecordingModePopoverItem0Check"));
    EXPECT_TRUE(shown("pickersRecordingModePopoverItem1Check"));
    // At least 250 wide, and as wide as its longest title needs in the host's font: no title is cut.
    EXPECT_GE(item("pickersRecordingModePopover")->width(), 250);
    for (const char* title : {"pickersRecordingModePopoverItem0Title", "pickersRecordingModePopoverItem1Title"}) {
        QQuickItem* shownTitle = item(title);
        ASSERT_NE(shownTitle, nullptr);
        EXPECT_FALSE(shownTitle->property("truncated").toBool()) << title;
        // A contentWidth within half a pixel of the item width confirms the popover widened to fit
        // its longest title.
        EXPECT_LE(shownTitle->property("contentWidth").toReal(), shownTitle->width() + 0.5) << title;
    }
    // The model list offers the standard model alone, unchecked while another one is set.
    EXPECT_EQ(text("pickersTranscriptionModelPopoverItem0Title"), "Tavrin");
    EXPECT_EQ(item("pickersTranscriptionModelPopoverItem1"), nullptr);
    EXPECT_FALSE(shown("pickersTranscriptionModelPopoverItem0Check"));
    EXPECT_DOUBLE_EQ(item("pickersTranscriptionModelPopover")->width(), 180);
    // Its row never hovers.
    hover("pickersTranscriptionModelPopoverItem0");
    EXPECT_EQ(colour("pickersTranscriptionModelPopoverItem0Title"), token("textPrimary"));

    click("pickersRecordingModePopoverItem1"); // the selected mode, picked again
    click("pickersTranscriptionModelPopoverItem0");
    // Both picks repeat a choice already set, and each still reaches its callback; the model pick
    // reports tavrin, not the ultra the popover started on.
    EXPECT_EQ(picks, (std::vector<std::string>{"holdToTalk", "tavrin"}));
}

// Keys typed into the sheet's window go to the sheet's key monitor, whatever has the focus.
TEST_F(QtSettingsComponentsTest, TheCaptureSheetCapturesKeysTypedIntoItsWindowAndItsButtonsEndIt) {
    std::vector<CustomHotkeyStore::Captured> confirmed;
    int cancels = 0;
    CustomHotkeyCaptureSheetAdapter* sheet = nullptr;
    open("SettingsCaptureSheetSample.qml", {400, 260}, [&](QQmlPropertyMap& map) {
        // Created with the shared keyboard, a cancel callback and a confirm callback; monitoring
        // begins with construction, as the assertion after open shows.
        sheet = new CustomHotkeyCaptureSheetAdapter(
            keyboard, [&] { ++cancels; },
            [&](const CustomHotkeyStore::Captured& captured) { confirmed.push_back(captured); }, &map);
        map.insert("sheet", componentsObject(sheet));
    });
    ASSERT_TRUE(sheet->sheet().isMonitoring());
    EXPECT_EQ(text("captureSheetTitle"), "Нажмите новое сочетание");
    EXPECT_EQ(text("captureSheetExplanation"), "Нажмите сочетание, которое хотите использовать для диктовки.");
    EXPECT_EQ(text("captureSheetWaiting"), "Ждём нажатия…");
    EXPECT_EQ(item("captureSheetConfirm")->property("disabled").toBool(), true);

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> caps; // after the key
    };
    // Named keys show their word as a single cap; Home and End leave the earlier caps unchanged;
    // Shift+Delete and a plain Backspace clear the capture; the confirm button is disabled exactly
    // while no caps are shown.
    const std::vector<Step> steps = {
        {Qt::Key_A, Qt::NoModifier, {"A"}},
        {Qt::Key_Return, Qt::NoModifier, {"Ввод"}},
        {Qt::Key_Tab, Qt::NoModifier, {"Табуляция"}},
        {Qt::Key_Space, Qt::NoModifier, {"Пробел"}},
        {Qt::Key_K, Qt::AltModifier | Qt::ControlModifier, {"⌃", "⌥", "K"}},
        {Qt::Key_Home, Qt::NoModifier, {"⌃", "⌥", "K"}}, // ignored
        {Qt::Key_End, Qt::NoModifier, {"⌃", "⌥", "K"}},  // ignored
        {Qt::Key_Q, Qt::ControlModifier, {"⌃", "Q"}},
        {Qt::Key_Delete, Qt::ShiftModifier, {}},
        {Qt::Key_1, Qt::NoModifier, {"1"}},
        {Qt::Key_Backspace, Qt::NoModifier, {}},
    };
    for (const auto& step : steps) {
        // The trace names each step by its QKeySequence text, so a failing step can be identified.
        SCOPED_TRACE(QKeySequence(step.key | step.modifiers).toString().toStdString());
        QTest::keyClick(qt, step.key, step.modifiers);
        EXPECT_EQ(caps("captureSheetCap"), step.caps);
        EXPECT_EQ(item("captureSheetConfirm")->property("disabled").toBool(), step.caps.empty());
    }
    // Return, Tab and Space were captured as keys and did not press the sheet's buttons.
    EXPECT_EQ(cancels, 0) << "no key pressed a button";
    EXPECT_TRUE(confirmed.empty());

    // Ctrl+Shift+K is captured after the Backspace left the sheet empty.
    QTest::keyClick(qt, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    // Once a combination is held, the explanation switches to the text that offers another press
    // or Delete.
    EXPECT_EQ(text("captureSheetExplanation"), "Можно нажать другое сочетание. Delete очистит выбор.");
    click("captureSheetConfirm");
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0].keyLabel, "K");
    // Matches the modifier word saved for the ⌃ ⇧ K combination in the settings-pill test.
    EXPECT_EQ(confirmed[0].carbonModifiers, 0x1000u | 0x200u);
    // Confirming ends monitoring, so later keys no longer reach the sheet.
    EXPECT_FALSE(sheet->sheet().isMonitoring());
}

// Qt offers a key to the application's shortcuts before its window sees it: the sheet's monitor must answer first.
TEST_F(QtSettingsComponentsTest, AShortcutOfTheApplicationIsCapturedNotPerformedWhileTheSheetListens) {
    int cancels = 0;
    CustomHotkeyCaptureSheetAdapter* sheet = nullptr;
    // The fixture lives under the source tree rather than in the gallery module, so it is loaded
    // by local file URL.
    const auto file = std::string(testsupport::kSourceDirectory) + "/tests/ui/qt/fixtures/CaptureSheetQuitFixture.qml";
    world.desktop.views().registerView("captureSheetQuitFixture", QUrl::fromLocalFile(QString::fromStdString(file)),
                                       [&](const std::any&) -> std::unique_ptr<QObject> {
                                           auto map = std::make_unique<QQmlPropertyMap>();
                                           // The confirm callback is null here; only capture and
                                           // cancel are exercised.
                                           sheet = new CustomHotkeyCaptureSheetAdapter(
                                               keyboard, [&] { ++cancels; }, nullptr, map.get());
                                           map->insert("sheet", componentsObject(sheet));
                                           return map;
                                       });
    window = world.desktop.windows().makeWindow(
        {.title = "Настройки", .contentSize = {400, 260}, .backgroundToken = "windowBackground"},
        {.viewName = "captureSheetQuitFixture", .viewModel = 0});
    world.desktop.windows().makeKeyAndOrderFront(window);
    qt = world.desktop.windows().qtWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(qt));
    QObject* quit = nullptr;
    // Searches each root view under the content item and keeps the first object named
    // quitShortcut.
    for (QQuickItem* view : qt->contentItem()->childItems())
        if (!quit)
            quit = view->findChild<QObject*>(QStringLiteral("quitShortcut"));
    ASSERT_NE(quit, nullptr);
    QSignalSpy quits(quit, SIGNAL(activated()));

    // While the sheet listens, Ctrl+Q is captured as caps and the application shortcut does not
    // fire.
    QTest::keyClick(qt, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(caps("captureSheetCap"), (std::vector<std::string>{"⌃", "Q"}));
    EXPECT_EQ(quits.count(), 0);
    // Escape cancels the capture once, handing the keys back.
    QTest::keyClick(qt, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(cancels, 1);
    QTest::keyClick(qt, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits.count(), 1) << "the shortcut answers once the sheet has gone";
}

TEST_F(QtSettingsComponentsTest, EscapeWithModifiersCancelsTheCaptureAndGivesTheKeyboardBack) {
    int cancels = 0;
    CustomHotkeyCaptureSheetAdapter* sheet = nullptr;
    open("SettingsCaptureSheetSample.qml", {400, 260}, [&](QQmlPropertyMap& map) {
        sheet = new CustomHotkeyCaptureSheetAdapter(
            keyboard, [&] { ++cancels; }, nullptr, &map);
        map.insert("sheet", componentsObject(sheet));
    });
    QTest::keyClick(qt, Qt::Key_B, Qt::NoModifier);
    // Escape with Ctrl and Shift held still cancels, like plain Escape.
    QTest::keyClick(qt, Qt::Key_Escape, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(sheet->sheet().isMonitoring());
    QTest::keyClick(qt, Qt::Key_C, Qt::NoModifier); // no monitor any more
    // The caps keep B, the capture made before the cancel.
    EXPECT_EQ(caps("captureSheetCap"), std::vector<std::string>{"B"});
    click("captureSheetCancel");
    EXPECT_EQ(cancels, 2) << "the button still answers";
}

TEST_F(QtSettingsComponentsTest, ThePrivacyNoticeWrapsInANarrowPageAndKeepsItsTileAtTheTop) {
    double wideHeight = 0;
    // 560 runs first, so wideHeight is set before the narrow case compares against it.
    for (const double width : {560.0, 260.0}) {
        SCOPED_TRACE(width);
        // A fresh session for each iteration, so no state carries over between widths.
        SettingsSessionStandIn session;
        open("SettingsNoticesSample.qml", {600, 400}, [&](QQmlPropertyMap& map) {
            // The footer adapter gets null link callbacks, since this test checks only the notice.
            map.insert("footer", componentsObject(new MemoryPauseMainFooterAdapter(session, nullptr, nullptr, &map)));
            map.insert("noticeWidth", width);
        });
        EXPECT_EQ(text("privacyNoticeTitle"), "История остаётся на этом компьютере");
        EXPECT_EQ(text("privacyNoticeBody"), "Текст и недавнее аудио хранятся локально в профиле этого компьютера.");
        EXPECT_EQ(text("privacyNoticeFootnote"), "Tavrin не сохраняет эти данные на своих серверах.");
        EXPECT_EQ(colour("privacyNoticeBody"), token("sidebarText"));
        // The tile stays 14 from the notice's top at both widths.
        EXPECT_DOUBLE_EQ(item("privacyNoticeTile")->y(), 14);
        const double height = item("privacyNotice")->height();
        if (width > 500) {
            wideHeight = height;
            EXPECT_EQ(item("privacyNoticeBody")->property("lineCount").toInt(), 1);
        } else {
            EXPECT_GT(item("privacyNoticeBody")->property("lineCount").toInt(), 1);
            EXPECT_GT(item("privacyNoticeFootnote")->property("lineCount").toInt(), 1);
            EXPECT_GT(height, wideHeight);
        }
        // Closed so the next width opens a new window and model.
        world.desktop.windows().close(window);
    }
}

TEST_F(QtSettingsComponentsTest, TheFooterShowsEachPresentationWithItsLinkAndTakesNoSpaceWhileAdmissionIsOpen) {
    SettingsSessionStandIn session;
    std::vector<std::string> opened;
    open("SettingsNoticesSample.qml", {600, 400}, [&](QQmlPropertyMap& map) {
        map.insert("footer", componentsObject(new MemoryPauseMainFooterAdapter(
                                 session, [&] { opened.emplace_back("history"); },
                                 [&] { opened.emplace_back("account"); }, &map)));
        map.insert("noticeWidth", 420);
    });
    // Before any case runs, the footer is hidden and takes zero height.
    EXPECT_FALSE(shown("memoryPauseFooter"));
    EXPECT_DOUBLE_EQ(item("memoryPauseFooter")->height(), 0);

    struct Case {
        MemoryPauseSummary summary;
        std::string message;
        std::string link;
    };
    // Each summary maps to one message and to the link whose callback the click reaches; the empty
    // summary, with accountMounted false, still points to Account.
    const std::vector<Case> cases = {
        {{.accountMounted = true}, "Tavrin продолжит после восстановления памяти.", "account"},
        {{.visibleResults = true, .accountMounted = true}, "Несохранённый текст доступен в Истории.", "history"},
        {{.resultsOfAnotherAccount = true, .visibleResults = true, .accountMounted = true},
         "Данные другого аккаунта. Не закрывайте Tavrin.",
         "account"},
        {{}, "Аккаунт ещё проверяется. Откройте Аккаунт.", "account"},
        {{.unfinishedWork = true, .accountMounted = true}, "Диктовка не завершена. Не закрывайте Tavrin.", "account"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        session.summary = c.summary;
        // Admission is set open and then closed, so each case reaches the closed state with its
        // own summary in place before the checks.
        session.published_.memoryAdmissionOpen = true;
        session.published_.memoryAdmissionOpen = false;
        ASSERT_TRUE(shown("memoryPauseFooter"));
        EXPECT_EQ(text("memoryPauseFooterTitle"), "Пауза из-за памяти");
        EXPECT_EQ(text("memoryPauseFooterMessage"), c.message);
        EXPECT_EQ(text("memoryPauseFooterLink"), c.link == "history" ? "История" : "Аккаунт");
        // Once shown, the footer is taller than 24.
        EXPECT_GT(item("memoryPauseFooter")->height(), 24);
        // Cleared for each case so the check sees only this click.
        opened.clear();
        click("memoryPauseFooterLink");
        EXPECT_EQ(opened, std::vector<std::string>{c.link});
    }
    // Reopening admission hides the footer and gives its space back.
    session.published_.memoryAdmissionOpen = true;
    EXPECT_FALSE(shown("memoryPauseFooter"));
    EXPECT_DOUBLE_EQ(item("memoryPauseFooter")->height(), 0);
}

} // namespace
} // namespace orvane::ui::testing
