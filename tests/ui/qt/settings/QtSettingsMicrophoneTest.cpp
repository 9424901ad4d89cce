// The General page's microphone choice in the settings window of the host, over the picker model on the simulated
// sound system: the pill opens the popover, a row pins its device and closes it, and a pinned device unplugged shows
// its notice under the row.
#include "tests/ui/qt/settings/SettingsWindowQtWorld.h"

#include "orvane/capture/MicInputSelectionStore.h"
#include "orvane/settings/MicrophonePickerModel.h"

#include <gtest/gtest.h>

namespace orvane::ui::testing {
namespace {

// Builds the real picker model over the world's simulated audio hardware, defaults and
// notification centre, so the General page's pill and popover read live device state, not scripted
// values.
class QtSettingsMicrophoneTest : public SettingsWindowQtWorld {
protected:
    // Devices are plugged in before this is called, so the model and the pill already see them
    // when the window first draws.
    void open() {
        microphone = std::make_shared<MicrophonePickerModel>(
            MicrophonePickerModel::Dependencies{.hardware = desktop.audioHardware(),
                                                .defaults = defaults,
                                                .notifications = notifications,
                                                .main = world.loop,
                                                .logger = logger});
        // A fresh navigation and empty page factories leave only the built-in pages; the login
        // items and the missing-permission callback play no part in these checks.
        showSettingsWindow(TavrinSettingsView::Inputs{.navigation = std::make_shared<TavrinSettingsNavigation>(),
                                                      .loginItems = loginItemsStandIn(),
                                                      .microphonePicker = microphone,
                                                      .onMissingCorePermissions = [] {},
                                                      .pages = {}});
    }

    // Kept so the test can poll the model's notice after an unplug without going through the view.
    std::shared_ptr<MicrophonePickerModel> microphone;
};

TEST_F(QtSettingsMicrophoneTest, ThePillOpensThePopoverARowPinsItsDeviceAndAnUnplugShowsTheNotice) {
    desktop.audioHardware().plugIn({.uid = "BuiltInMicrophoneDevice", .name = "MacBook Pro Microphone"});
    // The returned handle is kept so the same device can be unplugged later.
    const auto usb = desktop.audioHardware().plugIn(
        {.uid = "usb-yeti", .name = "Yeti Stereo Microphone", .transportType = platform::AudioTransportType::usb});
    open();
    // With nothing pinned, the pill names the device that the automatic choice resolves to.
    EXPECT_EQ(text("settingsGeneralMicrophonePillTitle"), "MacBook Pro Microphone");
    EXPECT_FALSE(shown("settingsGeneralMicrophonePopover"));

    click("settingsGeneralMicrophonePill");
    ASSERT_TRUE(shown("settingsGeneralMicrophonePopover"));
    // Row 0 is the automatic entry, naming its current target; row 3 is the USB device.
    EXPECT_EQ(text("settingsGeneralMicrophonePopoverItem0RowLabel"), "Automatic (MacBook Pro Microphone)");
    EXPECT_EQ(text("settingsGeneralMicrophonePopoverItem3RowLabel"), "Yeti Stereo Microphone");
    click("settingsGeneralMicrophonePopoverItem3");
    // The pick is stored by device UID under the selection key, not by display name.
    EXPECT_EQ(defaults.string(MicInputSelectionStore::kSelectedDeviceUIDKey), "usb-yeti");
    EXPECT_FALSE(shown("settingsGeneralMicrophonePopover")) << "a pick closes the popover";
    EXPECT_EQ(text("settingsGeneralMicrophonePillTitle"), "Yeti Stereo Microphone");

    desktop.audioHardware().unplug(usb);
    // The unplug reaches the model through the world loop, so the loop is driven until a notice is
    // published; the ASSERT stops the test if none ever arrives.
    ASSERT_TRUE(world.runUntil([&] { return microphone->notice()->has_value(); }));
    EXPECT_EQ(text("settingsGeneralMicrophoneRowDescription"),
              "Yeti Stereo Microphone disconnected — using MacBook Pro Microphone");
    // The pill falls back to the built-in device, while the stored pin still names the unplugged
    // one (checked at the end).
    EXPECT_EQ(text("settingsGeneralMicrophonePillTitle"), "MacBook Pro Microphone");

    // A click outside the open popover closes it without a pick.
    click("settingsGeneralMicrophonePill");
    ASSERT_TRUE(shown("settingsGeneralMicrophonePopover"));
    // A point in window coordinates that lies outside the popover's area.
    QTest::mouseClick(qt, Qt::LeftButton, Qt::NoModifier, QPoint(500, 740));
    EXPECT_FALSE(shown("settingsGeneralMicrophonePopover"));
    // Neither the unplug nor the dismissal clears the stored pin.
    EXPECT_EQ(defaults.string(MicInputSelectionStore::kSelectedDeviceUIDKey), "usb-yeti");
}

} // namespace
} // namespace orvane::ui::testing
