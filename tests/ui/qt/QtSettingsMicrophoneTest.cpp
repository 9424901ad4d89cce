// The General page's microphone choice in the settings window of the host, over the picker model on the simulated
// sound system: the pill opens the popover, a row pins its device and closes it, and a pinned device unplugged shows
// its notice under the row.
#include "tests/ui/qt/QtDesktopWorld.h"

#include "concurrency/VirtualTime.h"
#include "orvane/capture/MicInputSelectionStore.h"
#include "orvane/settings/MicrophonePickerModel.h"
#include "orvane/settings/TavrinSettingsView.h"
#include "tests/orvane/settings/SettingsViewFixture.h"

#include <gtest/gtest.h>

namespace orvane::ui::testing {
namespace {

class QtSettingsMicrophoneTest : public ::testing::Test {
protected:
    // Builds the picker over the simulated sound hardware, then the settings view, then the
    // window. The test plugs its devices in first, so both are present when the picker is made.
    void open() {
        microphone = std::make_shared<MicrophonePickerModel>(
            MicrophonePickerModel::Dependencies{.hardware = desktop.audioHardware(),
                                                .defaults = defaults,
                                                .notifications = notifications,
                                                .main = world.loop,
                                                .logger = logger});
        // The view receives the picker object itself as an input and shares defaults,
        // notifications and the loop with it. The remaining inputs are no-op or empty.
        view = std::make_shared<TavrinSettingsView>(
            TavrinSettingsView::Dependencies{.session = session,
                                             .defaults = defaults,
                                             .notifications = notifications,
                                             .main = world.loop,
                                             .application = desktop.application(),
                                             .process = desktop.process(),
                                             .keyboard = desktop.keyboard(),
                                             .asr = logger,
                                             .log = logger},
            TavrinSettingsView::Inputs{.navigation = std::make_shared<TavrinSettingsNavigation>(),
                                       .loginItems = std::make_unique<SettingsLoginItemsStandIn>(loginItems),
                                       .microphonePicker = microphone,
                                       .onMissingCorePermissions = [] {},
                                       .pages = {}});
        // The content is 1000×760; the outside click at the end of the test lands inside this
        // area.
        window = world.desktop.windows().makeWindow(
            {.title = "Настройки", .contentSize = {1000, 760}, .backgroundToken = "windowBackground"},
            {.viewName = std::string(kSettingsViewName), .viewModel = view});
        world.desktop.windows().makeKeyAndOrderFront(window);
        qt = world.desktop.windows().qtWindow(window);
        ASSERT_NE(qt, nullptr) << "the settings view did not load";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(qt));
    }
    QQuickItem* item(const char* name) { return world.item(window, name); }
    // The item must exist and be shown up its chain of parents before its centre is clicked, so a
    // click on a hidden item fails the test rather than landing on whatever is drawn there.
    void click(const char* name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name;
        ASSERT_TRUE(shown(name)) << name;
        QTest::mouseClick(qt, Qt::LeftButton, Qt::NoModifier, QtDesktopWorld::centreOf(*target));
    }
    // A missing item reads as "(none)", so the failed comparison names the problem instead of
    // dereferencing null.
    std::string text(const char* name) {
        QQuickItem* target = item(name);
        return target ? target->property("text").toString().toStdString() : std::string("(none)");
    }
    // An item counts as shown only if it and every ancestor are visible; a visible item under a
    // hidden parent is hidden.
    bool shown(const char* name) {
        QQuickItem* found = item(name);
        for (QQuickItem* target = found; target; target = target->parentItem())
            if (!target->isVisible())
                return false;
        return found != nullptr;
    }

    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    // The picker stores its pinned device here; the test reads kSelectedDeviceUIDKey back from
    // this suite.
    platform::sim::SimPreferencesSuite defaults{"com.varnel.dictation.v2.prod.defaults"};
    platform::NotificationCenter notifications;
    platform::sim::SimLog log;
    platform::Logger logger{log, "com.varnel.dictation", "settings"};
    SettingsSessionStandIn session;
    std::shared_ptr<SettingsLoginItemsStandIn::Shared> loginItems =
        std::make_shared<SettingsLoginItemsStandIn::Shared>();
    // The world and the models declared after it are destroyed before the desktop, defaults,
    // logger and session declared above, which they use.
    QtDesktopWorld world;
    std::shared_ptr<MicrophonePickerModel> microphone;
    std::shared_ptr<TavrinSettingsView> view;
    platform::WindowID window{};
    QQuickWindow* qt = nullptr;
};

TEST_F(QtSettingsMicrophoneTest, ThePillOpensThePopoverARowPinsItsDeviceAndAnUnplugShowsTheNotice) {
    // No device is pinned yet, so the pill and the Automatic row name the built-in device.
    desktop.audioHardware().plugIn({.uid = "BuiltInMicrophoneDevice", .name = "MacBook Pro Microphone"});
    const auto usb = desktop.audioHardware().plugIn(
        {.uid = "usb-yeti", .name = "Yeti Stereo Microphone", .transportType = platform::AudioTransportType::usb});
    open();
    EXPECT_EQ(text("settingsGeneralMicrophonePillTitle"), "MacBook Pro Microphone");
    EXPECT_FALSE(shown("settingsGeneralMicrophonePopover"));

    click("settingsGeneralMicrophonePill");
    ASSERT_TRUE(shown("settingsGeneralMicrophonePopover"));
    // Popover row 0 is the Automatic choice, labelled with the device it would use.
    EXPECT_EQ(text("settingsGeneralMicrophonePopoverItem0RowLabel"), "Automatic (MacBook Pro Microphone)");
    EXPECT_EQ(text("settingsGeneralMicrophonePopoverItem3RowLabel"), "Yeti Stereo Microphone");
    click("settingsGeneralMicrophonePopoverItem3");
    // The pick is stored by the device's UID, not by its display name.
    EXPECT_EQ(defaults.string(MicInputSelectionStore::kSelectedDeviceUIDKey), "usb-yeti");
    EXPECT_FALSE(shown("settingsGeneralMicrophonePopover")) << "a pick closes the popover";
    EXPECT_EQ(text("settingsGeneralMicrophonePillTitle"), "Yeti Stereo Microphone");

    desktop.audioHardware().unplug(usb);
    // The unplug is noticed asynchronously; runUntil spins the loop until the picker publishes a
    // notice.
    ASSERT_TRUE(world.runUntil([&] { return microphone->notice()->has_value(); }));
    EXPECT_EQ(text("settingsGeneralMicrophoneRowDescription"),
              "Yeti Stereo Microphone disconnected — using MacBook Pro Microphone");
    // The pill falls back to the remaining device while the stored UID still names the unplugged
    // one, as the last check shows.
    EXPECT_EQ(text("settingsGeneralMicrophonePillTitle"), "MacBook Pro Microphone");

    // A click outside the open popover closes it without a pick.
    click("settingsGeneralMicrophonePill");
    ASSERT_TRUE(shown("settingsGeneralMicrophonePopover"));
    // (500, 740) lies inside the 1000×760 content but away from the popover. Dismissing there
    // leaves the stored UID unchanged.
    QTest::mouseClick(qt, Qt::LeftButton, Qt::NoModifier, QPoint(500, 740));
    EXPECT_FALSE(shown("settingsGeneralMicrophonePopover"));
    EXPECT_EQ(defaults.string(MicInputSelectionStore::kSelectedDeviceUIDKey), "usb-yeti");
}

} // namespace
} // namespace orvane::ui::testing
