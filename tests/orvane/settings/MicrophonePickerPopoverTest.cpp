// The microphone popover's rows over the picker model on the simulated sound system: which row is checked for each
// kind of selection, the recommendation, the empty list, and picks that go through the model before closing.
#include "orvane/settings/MicrophonePickerPopover.h"

#include "concurrency/VirtualTime.h"
#include "orvane/capture/MicInputSelectionStore.h"
#include "orvane/settings/MicrophonePickerModel.h"
#include "platform/NotificationCenter.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using platform::sim::SimAudioDeviceSpec;
using PopoverKind = MicrophonePickerPopover::ItemKind;

// The three devices differ in transport: the first keeps the spec's default transportType, the
// second is USB, and the third has none (nullopt). The rows below show which of them gets the
// recommendation detail.
const SimAudioDeviceSpec kPopoverBuiltIn{.uid = "BuiltInMicrophoneDevice", .name = "MacBook Pro Microphone"};
const SimAudioDeviceSpec kPopoverUsb{
    .uid = "usb-yeti", .name = "Yeti Stereo Microphone", .transportType = platform::AudioTransportType::usb};
const SimAudioDeviceSpec kPopoverUnknownTransport{.uid = "odd", .name = "Odd Input", .transportType = std::nullopt};

// One row as the test reads it: its kind, label, check mark, subtitle and detail.
struct PopoverLine {
    PopoverKind kind;
    std::string label;
    bool active = false;
    // The subtitle and detail default to nullopt, so expected rows can leave them out. A row that
    // does carry a subtitle or detail must state it, because nullopt never equals a string.
    std::optional<std::string> subtitle = {};
    std::optional<std::string> detail = {};
    friend bool operator==(const PopoverLine&, const PopoverLine&) = default;
};

// GoogleTest picks this overload up to print PopoverLine values in failure messages. The kind
// prints as its integer value, and a missing subtitle or detail prints as "-".
void PrintTo(const PopoverLine& line, std::ostream* out) {
    *out << static_cast<int>(line.kind) << " '" << line.label << "' active=" << line.active
         << " subtitle=" << line.subtitle.value_or("-") << " detail=" << line.detail.value_or("-");
}

class MicrophonePickerPopoverTest : public ::testing::Test {
protected:
    // Builds a fresh model and popover on each call, so tests plug in devices and pin a choice
    // before calling it. appear() makes the popover build its rows. The close callback copies the
    // model's selection at the moment of the pick, which lets a test check that the model changed
    // before the popover asked to close.
    MicrophonePickerPopover& open() {
        model.emplace(MicrophonePickerModel::Dependencies{.hardware = desktop.audioHardware(),
                                                          .defaults = defaults,
                                                          .notifications = notifications,
                                                          .main = time.main(),
                                                          .logger = {log, "com.varnel.dictation", "settings"}});
        popover.emplace(*model, [this] {
            ++picks;
            selectedAtPick = *model->selectedUID();
        });
        popover->appear();
        return *popover;
    }
    // Flattens the popover's items into comparable lines and drops the hover flag, which only the
    // hover test reads.
    std::vector<PopoverLine> lines() const {
        std::vector<PopoverLine> result;
        for (const auto& item : popover->items())
            result.push_back({item.kind, item.row.label, item.row.active, item.row.subtitle, item.row.detail});
        return result;
    }
    // Writes the UID and name keys straight into the defaults, so a later open() starts with that
    // device pinned. Because ASSERT_TRUE can only return from this helper, a failed write still
    // lets the test go on.
    void pin(const SimAudioDeviceSpec& device) {
        ASSERT_TRUE(defaults.set(MicInputSelectionStore::kSelectedDeviceUIDKey, device.uid));
        ASSERT_TRUE(defaults.set(MicInputSelectionStore::kSelectedDeviceNameKey, device.name));
    }

    // Member order matters: the desktop is built over this clock. The popover (declared after the
    // model) holds *model and is destroyed first, since members are destroyed in reverse order.
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPreferencesSuite defaults{"com.varnel.dictation.v2.prod.defaults"};
    platform::NotificationCenter notifications;
    platform::sim::SimLog log;
    std::optional<MicrophonePickerModel> model;
    std::optional<MicrophonePickerPopover> popover;
    int picks = 0;
    std::optional<std::string> selectedAtPick;
};

const std::string kPopoverAutomaticSubtitle = "Из настроек звука Linux";

// The system default input is the USB device, so the automatic row's label names it. The automatic
// row is still the only one checked. Only the built-in row carries the recommendation detail, and
// the row with no transport gets neither a subtitle nor a detail.
TEST_F(MicrophonePickerPopoverTest, NothingPinnedChecksTheAutomaticRowOnly) {
    desktop.audioHardware().plugIn(kPopoverBuiltIn);
    const auto usb = desktop.audioHardware().plugIn(kPopoverUsb);
    desktop.audioHardware().plugIn(kPopoverUnknownTransport);
    desktop.audioHardware().setDefaultInput(usb);
    open();
    EXPECT_EQ(lines(),
              (std::vector<PopoverLine>{
                  {PopoverKind::automaticRow, "Automatic (Yeti Stereo Microphone)", true, kPopoverAutomaticSubtitle},
                  {PopoverKind::separator, ""},
                  {PopoverKind::deviceRow, "MacBook Pro Microphone", false, std::nullopt, "Рекомендуется"},
                  {PopoverKind::deviceRow, "Yeti Stereo Microphone", false},
                  {PopoverKind::deviceRow, "Odd Input", false},
              }))
        << "the device the automatic choice uses is not checked";
}

// Row indices are 0 automatic, 1 separator, 2 built-in, 3 USB. With the USB device pinned, only
// row 3 is checked.
TEST_F(MicrophonePickerPopoverTest, APinnedDeviceIsCheckedAndAMissingOneChecksItsFallback) {
    desktop.audioHardware().plugIn(kPopoverBuiltIn);
    const auto usb = desktop.audioHardware().plugIn(kPopoverUsb);
    pin(kPopoverUsb);
    open();
    auto shown = lines();
    EXPECT_FALSE(shown[0].active);
    EXPECT_FALSE(shown[2].active);
    EXPECT_TRUE(shown[3].active);

    desktop.audioHardware().unplug(usb);
    // The unplug reaches the model only once the main executor has run, so the rows are read after
    // runUntilIdle.
    time.runUntilIdle();
    shown = lines();
    ASSERT_EQ(shown.size(), 3u) << "the missing device has no row";
    EXPECT_FALSE(shown[0].active);
    EXPECT_EQ(shown[2],
              (PopoverLine{PopoverKind::deviceRow, "MacBook Pro Microphone", true, std::nullopt, "Рекомендуется"}));

    // Clicking the built-in row, which is checked only as the fallback, closes the popover but
    // leaves the stored pin naming the unplugged device.
    popover->click(2);
    EXPECT_EQ(picks, 1) << "the popover closes";
    EXPECT_EQ(defaults.string(MicInputSelectionStore::kSelectedDeviceUIDKey), "usb-yeti") << "the old pin stays";
}

// With no devices, the automatic label drops its parenthesised device name, and an emptyLine row
// takes index 2. Clicks on the separator, on the empty line and at index 7 (past the end) are all
// ignored.
TEST_F(MicrophonePickerPopoverTest, WithoutDevicesItOffersAutomaticAndSaysThereAreNone) {
    open();
    EXPECT_EQ(lines(),
              (std::vector<PopoverLine>{{PopoverKind::automaticRow, "Automatic", true, kPopoverAutomaticSubtitle},
                                        {PopoverKind::separator, ""},
                                        {PopoverKind::emptyLine, ""}}));
    popover->click(2);
    popover->click(1);
    popover->click(7);
    EXPECT_EQ(picks, 0);
}

TEST_F(MicrophonePickerPopoverTest, PicksGoThroughTheModelBeforeThePopoverCloses) {
    desktop.audioHardware().plugIn(kPopoverBuiltIn);
    open();
    desktop.audioHardware().plugIn(kPopoverUsb);
    // Devices plugged in after open() appear only once appear() refreshes again, which makes the
    // USB device row 3.
    popover->appear(); // the second refresh on showing finds the device plugged in meanwhile
    ASSERT_EQ(lines().size(), 4u);
    popover->click(3);
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(selectedAtPick, "usb-yeti");
    EXPECT_TRUE(lines()[3].active);

    // Picking the automatic row removes the UID key entirely rather than storing an empty value,
    // and the callback then sees no selection.
    popover->click(0);
    EXPECT_EQ(picks, 2);
    EXPECT_EQ(selectedAtPick, std::nullopt);
    EXPECT_EQ(defaults.object(MicInputSelectionStore::kSelectedDeviceUIDKey), std::nullopt);
    EXPECT_TRUE(lines()[0].active);
}

// Only real changes to the hovered state notify observers. Setting hover off on a row that is not
// hovered counts no change, so the total is 2. The `observing` handle must stay alive for the
// count to be kept.
TEST_F(MicrophonePickerPopoverTest, TheRowUnderThePointerTurnsAccentWithWhiteTexts) {
    desktop.audioHardware().plugIn(kPopoverBuiltIn);
    open();
    int changes = 0;
    auto observing = popover->onChange([&] { ++changes; });
    popover->setHovering(2, true);
    EXPECT_TRUE(popover->items()[2].row.hovering);
    EXPECT_FALSE(popover->items()[0].row.hovering);
    popover->setHovering(0, false); // leaving another row changes nothing
    EXPECT_TRUE(popover->items()[2].row.hovering);
    popover->setHovering(2, false);
    EXPECT_FALSE(popover->items()[2].row.hovering);
    EXPECT_EQ(changes, 2);

    // colors() is static and depends only on the hover flag. When hovered, the row gets an accent
    // fill, and its subtitle and detail turn white at 0.8 and 0.85 opacity.
    const auto plain = MicrophoneDeviceRow::colors(false);
    const auto hovered = MicrophoneDeviceRow::colors(true);
    EXPECT_EQ(plain.checkmark.color, "accent");
    EXPECT_EQ(plain.label.color, "textPrimary");
    EXPECT_EQ(plain.fill, std::nullopt);
    EXPECT_EQ(hovered.fill, "accent");
    EXPECT_EQ(hovered.subtitle, (MicrophoneDeviceRow::Paint{"white", 0.8}));
    EXPECT_EQ(hovered.detail, (MicrophoneDeviceRow::Paint{"white", 0.85}));
}

} // namespace
} // namespace orvane
