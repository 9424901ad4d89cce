// The microphone picker on the simulated sound system and virtual time: what it offers and shows for the devices of
// the moment, the once-only disconnection notice and its dismissal, picks and the automatic choice through the stored
// selection, and its registrations with the ports.
#include "orvane/settings/MicrophonePickerModel.h"

#include "concurrency/VirtualTime.h"
#include "orvane/capture/MicInputSelectionStore.h"
#include "platform/NotificationCenter.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

#include <set>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using platform::AudioHardwareProperty;
using platform::sim::SimAudioDeviceSpec;
namespace transport = platform::AudioTransportType;

// Shared device specs: built-in, USB, Bluetooth headset, virtual and aggregate. The tests show
// that virtual and aggregate devices are not offered.
const SimAudioDeviceSpec kPickerBuiltIn{.uid = "BuiltInMicrophoneDevice", .name = "MacBook Pro Microphone"};
const SimAudioDeviceSpec kPickerUsb{
    .uid = "usb-yeti", .name = "Yeti Stereo Microphone", .transportType = transport::usb};
const SimAudioDeviceSpec kPickerHeadset{
    .uid = "bt-airpods", .name = "AirPods Pro", .transportType = transport::bluetooth};
const SimAudioDeviceSpec kPickerVirtual{
    .uid = "virt-loopback", .name = "Loopback Audio", .transportType = transport::virtualDevice};
const SimAudioDeviceSpec kPickerAggregate{
    .uid = "grup-studio", .name = "Studio Aggregate", .transportType = transport::aggregate};

// The sound system with the additions of chosen listeners refused, as a sound server may refuse them.
class PickerRefusingHardware final : public platform::AudioHardware {
public:
    // Keeps only a reference, so the wrapped hardware must outlive this wrapper; the fixture
    // declares desktop before it.
    explicit PickerRefusingHardware(platform::AudioHardware& inner) : inner_(inner) {}

    platform::AudioResult<std::vector<platform::AudioObjectId>> devices() override { return inner_.devices(); }
    platform::AudioResult<platform::AudioObjectId> defaultInputDevice() override { return inner_.defaultInputDevice(); }
    platform::AudioResult<platform::AudioObjectId> defaultOutputDevice() override {
        return inner_.defaultOutputDevice();
    }
    platform::AudioResult<platform::AudioObjectId> deviceForUid(std::string_view uid) override {
        return inner_.deviceForUid(uid);
    }
    platform::AudioResult<std::string> deviceUid(platform::AudioObjectId device) override {
        return inner_.deviceUid(device);
    }
    platform::AudioResult<std::string> deviceName(platform::AudioObjectId device) override {
        return inner_.deviceName(device);
    }
    platform::AudioResult<std::uint32_t> transportType(platform::AudioObjectId device) override {
        return inner_.transportType(device);
    }
    platform::AudioResult<std::uint32_t> inputStreamCount(platform::AudioObjectId device) override {
        return inner_.inputStreamCount(device);
    }
    platform::AudioResult<bool> isAlive(platform::AudioObjectId device) override { return inner_.isAlive(device); }
    platform::AudioResult<concurrency::Subscription> addListener(AudioHardwareProperty property,
                                                                 platform::AudioObjectId device,
                                                                 concurrency::Executor& deliverOn,
                                                                 Listener listener) override {
        // Checked on each addListener call, so setting refused before make() decides which
        // listeners the next model gets.
        if (refused.contains(property))
            return std::unexpected(platform::AudioHardwareStatus::unspecified);
        return inner_.addListener(property, device, deliverOn, std::move(listener));
    }

    std::set<AudioHardwareProperty> refused;

private:
    platform::AudioHardware& inner_;
};

class MicrophonePickerModelTest : public ::testing::Test {
protected:
    // emplace destroys any previous model first, which removes its listeners, then builds a new
    // one on the wrapper, preferences, notification center and the virtual main executor.
    MicrophonePickerModel& make() {
        model.emplace(MicrophonePickerModel::Dependencies{.hardware = hardware,
                                                          .defaults = defaults,
                                                          .notifications = notifications,
                                                          .main = time.main(),
                                                          .logger = {log, "com.varnel.dictation", "settings"}});
        return *model;
    }
    // Writes the pin straight into preferences, bypassing the store. withName false leaves the
    // name key alone, and that decides whether a missing pin can be named in a notice.
    void pin(const SimAudioDeviceSpec& device, bool withName = true) {
        ASSERT_TRUE(defaults.set(MicInputSelectionStore::kSelectedDeviceUIDKey, device.uid));
        if (withName) {
            ASSERT_TRUE(defaults.set(MicInputSelectionStore::kSelectedDeviceNameKey, device.name));
        }
    }
    platform::sim::SimAudioHardware& sound() { return desktop.audioHardware(); }
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& device : *model->devices())
            result.push_back(device.name);
        return result;
    }
    // effectiveDevice() is observable; dereferencing it yields an optional device.
    std::optional<std::string> effectiveName() const {
        return *model->effectiveDevice() ? std::optional((*model->effectiveDevice())->name) : std::nullopt;
    }
    int selectionPosts() const { return posts; }

    // Declaration order matters: time before desktop, desktop before the wrapper, notifications
    // before the counting subscription. model comes last, so it is destroyed first, before
    // everything it refers to.
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    PickerRefusingHardware hardware{desktop.audioHardware()};
    platform::sim::SimPreferencesSuite defaults{"com.varnel.dictation.v2.prod.defaults"};
    platform::NotificationCenter notifications;
    platform::sim::SimLog log;
    int posts = 0;
    // Counts every selection-change announcement on the center, whoever posts it.
    concurrency::Subscription counting = notifications.addObserver(MicInputSelectionStore::kDidChangeNotification,
                                                                   [this](const platform::Notification&) { ++posts; });
    std::optional<MicrophonePickerModel> model;
};

TEST_F(MicrophonePickerModelTest, NothingPinnedFollowsTheSystemDefaultAmongTheOfferedDevices) {
    sound().plugIn(kPickerBuiltIn);
    const auto usb = sound().plugIn(kPickerUsb);
    sound().plugIn(kPickerVirtual);
    sound().setDefaultInput(usb);
    make();
    EXPECT_EQ(names(), (std::vector<std::string>{"MacBook Pro Microphone", "Yeti Stereo Microphone"}))
        << "a virtual device is never offered";
    // Nothing pinned, so the effective device is the system default input.
    EXPECT_EQ(*model->selectedUID(), std::nullopt);
    EXPECT_EQ(effectiveName(), "Yeti Stereo Microphone");
    EXPECT_EQ(*model->automaticDeviceName(), "Yeti Stereo Microphone");
    EXPECT_EQ(model->pillTitle(), "Yeti Stereo Microphone");
    EXPECT_TRUE(model->hasEffectiveDevice());
    EXPECT_EQ(*model->notice(), std::nullopt);
}

TEST_F(MicrophonePickerModelTest, ADefaultThatIsNotOfferedFallsBackToTheBuiltInThenTheFirstOption) {
    struct Case {
        std::vector<SimAudioDeviceSpec> devices;
        SimAudioDeviceSpec systemDefault;
        std::optional<std::string> expected;
    };
    // Each case makes an unoffered kind the system default. The fallback is the built-in device
    // when one is plugged in (first two cases), otherwise the first offered device, here the
    // headset because it was plugged in first.
    const std::vector<Case> cases{
        {{kPickerUsb, kPickerBuiltIn, kPickerVirtual}, kPickerVirtual, "MacBook Pro Microphone"},
        {{kPickerUsb, kPickerBuiltIn, kPickerAggregate}, kPickerAggregate, "MacBook Pro Microphone"},
        {{kPickerHeadset, kPickerUsb, kPickerAggregate}, kPickerAggregate, "AirPods Pro"},
    };
    for (const auto& c : cases) {
        // Drops the previous model and unplugs every device, so each case starts with an empty
        // device list and a fresh model.
        model.reset();
        const auto plugged = sound().devices();
        for (const auto id : plugged.value())
            sound().unplug(id);
        for (const auto& device : c.devices) {
            const auto id = sound().plugIn(device);
            if (device.uid == c.systemDefault.uid)
                sound().setDefaultInput(id);
        }
        make();
        EXPECT_EQ(effectiveName(), c.expected) << c.systemDefault.name;
        EXPECT_EQ(*model->automaticDeviceName(), c.expected);
    }
}

TEST_F(MicrophonePickerModelTest, AnUnpluggedPinnedHeadsetGivesOneNoticeThatClearsAfterFiveSeconds) {
    sound().plugIn(kPickerBuiltIn);
    const auto headset = sound().plugIn(kPickerHeadset);
    pin(kPickerHeadset);
    make();
    EXPECT_EQ(effectiveName(), "AirPods Pro");
    EXPECT_EQ(*model->notice(), std::nullopt);

    sound().unplug(headset);
    time.runUntilIdle(); // the device-list listener refreshes
    EXPECT_EQ(effectiveName(), "MacBook Pro Microphone");
    EXPECT_EQ(*model->selectedUID(), "bt-airpods") << "the pin stays";
    EXPECT_EQ(*model->notice(), "AirPods Pro disconnected — using MacBook Pro Microphone");

    // Trace: the notice appears at t=0 after the unplug. The refresh at 3s neither adds a notice
    // nor restarts the timer, so the notice still shows at 5s minus 1ms and is gone at exactly 5s.
    time.advance(3s);
    model->refresh(); // still unplugged: no second notice, and the first keeps its own dismissal
    time.advance(2s - 1ms);
    EXPECT_EQ(*model->notice(), "AirPods Pro disconnected — using MacBook Pro Microphone");
    time.advance(1ms);
    EXPECT_EQ(*model->notice(), std::nullopt);
    // After the dismissal, a refresh with the pin still missing does not bring the notice back.
    model->refresh();
    EXPECT_EQ(*model->notice(), std::nullopt);
    // The fallback leaves the stored pin as it was.
    EXPECT_EQ(defaults.string(MicInputSelectionStore::kSelectedDeviceUIDKey), "bt-airpods");
}

TEST_F(MicrophonePickerModelTest, OpeningWithThePinnedDeviceAbsentNamesItOnlyWhenANameIsStored) {
    sound().plugIn(kPickerBuiltIn);
    pin(kPickerHeadset);
    make();
    // A pin already missing when the model is built also gives the notice, using the stored name.
    EXPECT_EQ(*model->notice(), "AirPods Pro disconnected — using MacBook Pro Microphone");
    model.reset();

    // With no stored name there is nothing to call the device, so there is no notice, though the
    // fallback still applies.
    ASSERT_TRUE(defaults.remove(MicInputSelectionStore::kSelectedDeviceNameKey));
    make();
    EXPECT_EQ(*model->notice(), std::nullopt);
    EXPECT_EQ(effectiveName(), "MacBook Pro Microphone");
}

TEST_F(MicrophonePickerModelTest, WithNoDeviceLeftTheNoticeSaysSoAndThePillIsUnavailable) {
    const auto headset = sound().plugIn(kPickerHeadset);
    pin(kPickerHeadset);
    make();
    sound().unplug(headset);
    time.runUntilIdle();
    // With no offered device left, the second half of the notice says none is available.
    EXPECT_EQ(*model->notice(), "AirPods Pro disconnected — no microphone available");
    EXPECT_EQ(model->pillTitle(), "Микрофон недоступен");
    EXPECT_FALSE(model->hasEffectiveDevice());
    EXPECT_TRUE(model->devices()->empty());
    EXPECT_EQ(*model->automaticDeviceName(), std::nullopt);
}

TEST_F(MicrophonePickerModelTest, ASecondNoticeReplacesTheFirstAndClearsFiveSecondsAfterItself) {
    sound().plugIn(kPickerBuiltIn);
    make();
    // Trace: "first" at 0s, "second" at 3s. At 7s "second" still shows, so the dismissal due at 5s
    // did not clear the replacement, which goes at 8s, five seconds after itself.
    model->showNotice("first");
    time.advance(3s);
    model->showNotice("second");
    time.advance(4s);
    EXPECT_EQ(*model->notice(), "second");
    time.advance(1s);
    EXPECT_EQ(*model->notice(), std::nullopt);
}

TEST_F(MicrophonePickerModelTest, PickingADeviceStoresItAndAnnouncesItBeforeTheCompletion) {
    sound().plugIn(kPickerBuiltIn);
    sound().plugIn(kPickerUsb);
    make();
    // Index 1 is the USB device, offered after the built-in in plug order.
    const AudioInputDevice usb = model->devices()->at(1);
    std::optional<std::string> effectiveAtCompletion;
    // The completion runs inside select, after the choice is stored and announced, so
    // effectiveName already sees the new device.
    model->select(usb, [&] { effectiveAtCompletion = effectiveName(); });
    EXPECT_EQ(effectiveAtCompletion, "Yeti Stereo Microphone") << "the popover closes over the new values";
    EXPECT_EQ(defaults.string(MicInputSelectionStore::kSelectedDeviceUIDKey), "usb-yeti");
    EXPECT_EQ(defaults.string(MicInputSelectionStore::kSelectedDeviceNameKey), "Yeti Stereo Microphone");
    EXPECT_EQ(selectionPosts(), 1);
    EXPECT_EQ(*model->selectedUID(), "usb-yeti");

    int completions = 0;
    // Picking the device already in effect for the pin still completes, but neither stores nor
    // posts.
    model->select(usb, [&] { ++completions; });
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(selectionPosts(), 1) << "the device in effect for the pin is not stored again";
}

TEST_F(MicrophonePickerModelTest, PickingTheFallbackOfAMissingPinKeepsTheOldPin) {
    const auto builtIn = sound().plugIn(kPickerBuiltIn);
    (void)builtIn;
    pin(kPickerHeadset);
    make();
    int completions = 0;
    // front() is the built-in device used in place of the missing pinned headset; picking it
    // completes without storing, so the old pin survives.
    model->select(model->devices()->front(), [&] { ++completions; });
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(selectionPosts(), 0);
    EXPECT_EQ(defaults.string(MicInputSelectionStore::kSelectedDeviceUIDKey), "bt-airpods");
}

TEST_F(MicrophonePickerModelTest, TheSystemDefaultRemovesThePinOnlyWhenThereIsOne) {
    sound().plugIn(kPickerBuiltIn);
    sound().plugIn(kPickerUsb);
    make();
    model->useSystemDefault();
    EXPECT_EQ(selectionPosts(), 0) << "nothing pinned: nothing posted";

    pin(kPickerUsb);
    // pin wrote the preferences without going through the store, so refresh makes the model
    // re-read them.
    model->refresh();
    EXPECT_EQ(effectiveName(), "Yeti Stereo Microphone");
    model->useSystemDefault();
    EXPECT_EQ(selectionPosts(), 1);
    EXPECT_EQ(defaults.object(MicInputSelectionStore::kSelectedDeviceUIDKey), std::nullopt);
    EXPECT_EQ(defaults.object(MicInputSelectionStore::kSelectedDeviceNameKey), std::nullopt);
    EXPECT_EQ(*model->selectedUID(), std::nullopt);
    EXPECT_EQ(effectiveName(), "MacBook Pro Microphone") << "no system default: the built-in microphone";
}

TEST_F(MicrophonePickerModelTest, AnotherWritersAnnouncementAndANewSystemDefaultRefreshIt) {
    sound().plugIn(kPickerBuiltIn);
    const auto usb = sound().plugIn(kPickerUsb);
    make();
    // A new system default reaches the model through the default-input listener once the main
    // executor runs.
    sound().setDefaultInput(usb);
    time.runUntilIdle();
    EXPECT_EQ(effectiveName(), "Yeti Stereo Microphone");

    // The capture service drops a pin of a refused kind and announces it.
    pin(kPickerUsb);
    model->refresh();
    ASSERT_EQ(*model->selectedUID(), "usb-yeti");
    // storeSelection clears both keys and posts the announcement. The model's observer runs on the
    // main executor, so the change shows only after runUntilIdle.
    ASSERT_TRUE(MicInputSelectionStore::storeSelection(std::nullopt, std::nullopt, defaults, notifications));
    EXPECT_EQ(*model->selectedUID(), "usb-yeti") << "delivered on the main executor";
    time.runUntilIdle();
    EXPECT_EQ(*model->selectedUID(), std::nullopt);
}

TEST_F(MicrophonePickerModelTest, ARefusedListenerIsLeftOutAndTeardownRemovesExactlyThoseInstalled) {
    sound().plugIn(kPickerBuiltIn);
    // Listeners already on the simulated hardware, so the model's own two are counted: device list
    // and default input.
    const std::size_t before = sound().listenerCount();
    make();
    EXPECT_TRUE(model->devicesListenerInstalled());
    EXPECT_TRUE(model->defaultInputListenerInstalled());
    EXPECT_EQ(sound().listenerCount(), before + 2);
    model.reset();
    EXPECT_EQ(sound().listenerCount(), before);

    // Refusing only the device-list property leaves the model with just the default-input
    // listener.
    hardware.refused = {AudioHardwareProperty::devices};
    make();
    EXPECT_FALSE(model->devicesListenerInstalled());
    EXPECT_TRUE(model->defaultInputListenerInstalled());
    EXPECT_EQ(sound().listenerCount(), before + 1);
    const auto usb = sound().plugIn(kPickerUsb);
    time.runUntilIdle();
    EXPECT_EQ(names().size(), 1u) << "without the device-list listener a new device waits for another refresh";
    // The default-input change triggers a refresh that also re-reads the device list and picks up
    // the USB device.
    sound().setDefaultInput(usb);
    time.runUntilIdle();
    EXPECT_EQ(names().size(), 2u);
    EXPECT_EQ(effectiveName(), "Yeti Stereo Microphone");

    // A notice pending its dismissal and a queued announcement do not outlive the model.
    model->showNotice("pending");
    ASSERT_TRUE(MicInputSelectionStore::storeSelection(std::nullopt, std::nullopt, defaults, notifications));
    model.reset();
    EXPECT_EQ(sound().listenerCount(), before);
    // Running the clock past the five-second dismissal and then draining the queue sets off both
    // pending callbacks after the model is gone.
    time.advance(10s);
    time.runUntilIdle();
}

} // namespace
} // namespace orvane
