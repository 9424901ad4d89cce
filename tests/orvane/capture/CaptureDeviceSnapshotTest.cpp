/*
 * Covers how a capture device snapshot is taken and what it decides.
 * CaptureDeviceSnapshot::current reads the pinned UID and the raw-capture switch from preferences,
 * and resolves the pin and the default input against the audio hardware.
 * engineDefaultInputTransport decides from such values whether the engine records the default
 * input, and with which transport. AudioCaptureRouteDiagnostics::from condenses a snapshot into
 * selection mode, availability, transport class and startup path, and the wire-value functions
 * give those enums a text form and parse it back.
 */
#include "orvane/capture/CaptureDeviceSnapshot.h"

#include "concurrency/VirtualTime.h"
#include "orvane/capture/AudioCaptureRouteDiagnostics.h"
#include "orvane/capture/CaptureSettings.h"
#include "orvane/capture/MicInputSelectionStore.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

namespace Transport = platform::AudioTransportType;
using Route = AudioCaptureRouteDiagnostics;
using EngineTransport = std::optional<std::optional<std::uint32_t>>;

// Every helper device shares id 7 and uses its uid as its name, so cases differ only in uid and
// transport.
AudioInputDevice snapshotDevice(const char* uid, std::optional<std::uint32_t> transport) {
    return AudioInputDevice{7, uid, uid, transport};
}

TEST(CaptureDeviceSnapshot, ReadsThePinTheDefaultInputAndTheRawCaptureSwitchAfresh) {
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop(time);
    auto& hardware = desktop.audioHardware();
    platform::sim::SimPreferencesSuite defaults("com.varnel.dictation.v2.prod.defaults");
    const auto builtIn = hardware.plugIn({.uid = "built-in", .name = "MacBook Microphone"});
    const auto usb = hardware.plugIn({.uid = "usb", .name = "USB", .transportType = Transport::usb});
    hardware.setDefaultInput(builtIn);

    // With no pin set, both selection fields are empty and the raw-capture flag reads false.
    auto snapshot = CaptureDeviceSnapshot::current(hardware, defaults, desktop.process());
    EXPECT_EQ(snapshot, (CaptureDeviceSnapshot{
                            std::nullopt, std::nullopt,
                            AudioInputDevice{builtIn, "built-in", "MacBook Microphone", Transport::builtIn}, false}));

    ASSERT_TRUE(defaults.set(MicInputSelectionStore::kSelectedDeviceUIDKey, "usb"));
    ASSERT_TRUE(defaults.set(CaptureSettingsKeys::automaticRouteUsesRawCapture, true));
    // current reads preferences and hardware on every call, so the new pin and the raw switch show
    // up in the next snapshot without any refresh step.
    snapshot = CaptureDeviceSnapshot::current(hardware, defaults, desktop.process());
    EXPECT_EQ(snapshot.selectedUID, "usb");
    EXPECT_EQ(snapshot.selectedDevice, (AudioInputDevice{usb, "usb", "USB", Transport::usb}));
    EXPECT_TRUE(snapshot.automaticUsesRawCapture);

    hardware.unplug(usb);
    // Making the default-input read fail shows that a failed read yields no default input rather
    // than an error.
    hardware.failRead(platform::sim::SimAudioRead::defaultInput, platform::kAudioObjectUnknown,
                      platform::AudioHardwareStatus::unspecified);
    snapshot = CaptureDeviceSnapshot::current(hardware, defaults, desktop.process());
    EXPECT_EQ(snapshot.selectedUID, "usb"); // the pin stays, its device is gone
    EXPECT_EQ(snapshot.selectedDevice, std::nullopt);
    EXPECT_EQ(snapshot.defaultInput, std::nullopt);
}

TEST(CaptureDeviceSnapshot, TheEngineRecordsTheDefaultInputUnlessAPinOrARuleSaysOtherwise) {
    struct Case {
        const char* name;
        std::optional<AudioInputDevice> selected;
        bool selectionActive;
        std::optional<AudioInputDevice> defaultInput;
        bool raw;
        EngineTransport expected;
    };
    // The outer nullopt means the engine does not record the default input. An engaged value
    // carries the default's transport, which is itself empty when there is no default or its
    // transport is unknown.
    const EngineTransport pinned = std::nullopt;
    // An active pin takes over unless its transport is aggregate, even when its transport is
    // unknown, and an inactive pin is ignored. Without a default input the engine is kept with no
    // transport even when raw capture is on, so that check comes first. Otherwise a Continuity
    // default, or raw capture of the automatic route, takes the engine off the default.
    const Case cases[] = {
        {"a pinned device is recorded raw", snapshotDevice("usb", Transport::usb), true,
         snapshotDevice("built-in", Transport::builtIn), false, pinned},
        {"a pinned device of unknown transport is recorded raw", snapshotDevice("usb", std::nullopt), true,
         snapshotDevice("built-in", Transport::builtIn), false, pinned},
        {"a refused pin is passed over", snapshotDevice("aggregate", Transport::aggregate), true,
         snapshotDevice("built-in", Transport::builtIn), false, EngineTransport(Transport::builtIn)},
        {"a pin that is not active is passed over", snapshotDevice("usb", Transport::usb), false,
         snapshotDevice("headset", Transport::bluetooth), false, EngineTransport(Transport::bluetooth)},
        {"no default input: the engine without a transport", std::nullopt, false, std::nullopt, false,
         EngineTransport(std::optional<std::uint32_t>())},
        {"no default input even with raw capture", std::nullopt, true, std::nullopt, true,
         EngineTransport(std::optional<std::uint32_t>())},
        {"a Continuity default is refused", std::nullopt, false,
         snapshotDevice("iphone", Transport::continuityWireless), false, pinned},
        {"raw capture of the automatic route", std::nullopt, false, snapshotDevice("built-in", Transport::builtIn),
         true, pinned},
        {"a default of unknown transport", std::nullopt, false, snapshotDevice("mystery", std::nullopt), false,
         EngineTransport(std::optional<std::uint32_t>())},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engineDefaultInputTransport(c.selected, c.selectionActive, c.defaultInput, c.raw), c.expected)
            << c.name;
}

TEST(AudioCaptureRouteDiagnostics, TheRouteRecordFollowsTheSnapshot) {
    struct Case {
        const char* name;
        CaptureDeviceSnapshot snapshot;
        Route expected;
    };
    // The transport class comes from the pinned device when a pin exists, and from the default
    // otherwise. Only a pinned USB device and automatic raw capture go through pinnedAUHAL; a
    // Continuity pin and a pin whose device is gone stay on avAudioEngine.
    const Case cases[] = {
        {"a pin whose device is gone and no default input",
         {"usb", std::nullopt, std::nullopt, false},
         {Route::SelectionMode::selected, Route::Availability::missing, Route::Availability::missing,
          Route::TransportClass::unknown, AudioCaptureStartupPath::avAudioEngine}},
        {"a Continuity pin over a built-in default",
         {"iphone", snapshotDevice("iphone", Transport::continuityWired),
          snapshotDevice("built-in", Transport::builtIn), false},
         {Route::SelectionMode::selected, Route::Availability::available, Route::Availability::available,
          Route::TransportClass::continuity, AudioCaptureStartupPath::avAudioEngine}},
        {"a USB pin",
         {"usb", snapshotDevice("usb", Transport::usb), snapshotDevice("built-in", Transport::builtIn), false},
         {Route::SelectionMode::selected, Route::Availability::available, Route::Availability::available,
          Route::TransportClass::other, AudioCaptureStartupPath::pinnedAUHAL}},
        {"automatic over Bluetooth",
         {std::nullopt, std::nullopt, snapshotDevice("headset", Transport::bluetoothLE), false},
         {Route::SelectionMode::automatic, Route::Availability::notApplicable, Route::Availability::available,
          Route::TransportClass::bluetooth, AudioCaptureStartupPath::avAudioEngine}},
        {"automatic raw capture",
         {std::nullopt, std::nullopt, snapshotDevice("built-in", Transport::builtIn), true},
         {Route::SelectionMode::automatic, Route::Availability::notApplicable, Route::Availability::available,
          Route::TransportClass::builtIn, AudioCaptureStartupPath::pinnedAUHAL}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Route::from(c.snapshot), c.expected) << c.name;
}

TEST(AudioCaptureRouteDiagnostics, TransportTypesFallIntoTheirClassesWithTheirWireValues) {
    struct Case {
        std::optional<std::uint32_t> transport;
        const char* wire;
    };
    // Several transports share a class: both Bluetooth kinds, both Continuity kinds, and aggregate
    // with virtual. A USB or explicitly unknown transport is other, while only a missing transport
    // is unknown.
    const Case cases[] = {
        {std::nullopt, "unknown"},
        {Transport::bluetooth, "bluetooth"},
        {Transport::bluetoothLE, "bluetooth"},
        {Transport::builtIn, "built_in"},
        {Transport::continuityWired, "continuity"},
        {Transport::continuityWireless, "continuity"},
        {Transport::aggregate, "virtual"},
        {Transport::virtualDevice, "virtual"},
        {Transport::usb, "other"},
        {Transport::unknown, "other"},
    };
    for (const auto& c : cases) {
        const auto transportClass = orvane::transportClass(c.transport);
        EXPECT_EQ(wireValue(transportClass), c.wire);
        // Each class's wire value parses back to the same class, so the mapping round-trips.
        EXPECT_EQ(transportClassFromWireValue(c.wire), transportClass);
    }
    // Parsing is exact: a capitalised or hyphenated spelling is rejected, not normalised.
    EXPECT_EQ(transportClassFromWireValue("Bluetooth"), std::nullopt);
    EXPECT_EQ(transportClassFromWireValue("built-in"), std::nullopt);
    // Other enums use the same lower snake_case style, with sync as the short form for the
    // synchronous startup mode.
    EXPECT_EQ(wireValue(Route::SelectionMode::selected), "selected");
    EXPECT_EQ(wireValue(Route::Availability::notApplicable), "not_applicable");
    EXPECT_EQ(wireValue(AudioCaptureStartupPath::pinnedAUHAL), "pinned_auhal");
    EXPECT_EQ(wireValue(AudioCaptureStartupMode::synchronous), "sync");
}

} // namespace
} // namespace orvane
