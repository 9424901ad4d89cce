/*
 * Checks how audio devices are read from simulated hardware and turned into input-device records.
 * plug adds a device with a uid, a name, an optional transport type and a number of input streams.
 * failRead makes one property read return an error. With these, each test shows which devices the
 * listing, the lookups by id and uid, the built-in search and the default-output query accept or
 * skip.
 */
#include "orvane/capture/AudioInputDevice.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimDesktop.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using platform::sim::SimAudioDeviceSpec;
using platform::sim::SimAudioRead;
namespace Transport = platform::AudioTransportType;

class AudioInputDeviceTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimAudioHardware& hardware = desktop.audioHardware();

    // One input stream by default; passing 0 makes an output-only device that no input query
    // accepts.
    platform::AudioObjectId plug(std::string uid, std::string name, std::optional<std::uint32_t> transport,
                                 std::uint32_t inputs = 1) {
        return hardware.plugIn(SimAudioDeviceSpec{
            .uid = std::move(uid), .name = std::move(name), .transportType = transport, .inputStreams = inputs});
    }
};

TEST_F(AudioInputDeviceTest, OnlyRecordableDevicesOfAnAcceptedKindWithUidAndNameAreOffered) {
    // The expected list follows the order in which devices are plugged in, so the listing keeps
    // the hardware order.
    const auto builtIn = plug("built-in", "MacBook Microphone", Transport::builtIn);
    plug("speakers", "Speakers", Transport::builtIn, 0);
    // Aggregate, virtual and both continuity kinds are refused by the listing even though they
    // have inputs.
    plug("aggregate", "Aggregate", Transport::aggregate);
    plug("virtual", "Loopback", Transport::virtualDevice);
    plug("continuity-wired", "iPhone", Transport::continuityWired);
    plug("continuity-wireless", "iPhone", Transport::continuityWireless);
    const auto usb = plug("usb", "USB Microphone", Transport::usb);
    // A device with no transport type is still offered, and the missing transport is carried
    // through.
    const auto unknown = plug("unknown-transport", "Mystery", std::nullopt);
    plug("no-name", "", Transport::usb);
    const auto noUid = plug("no-uid", "No uid", Transport::usb);
    // A failed uid read or a failed input-stream read drops that one device instead of failing the
    // whole listing.
    hardware.failRead(SimAudioRead::uid, noUid, platform::AudioHardwareStatus::unknownProperty);
    const auto noStreams = plug("streams-unreadable", "Broken", Transport::usb);
    hardware.failRead(SimAudioRead::inputStreams, noStreams, platform::AudioHardwareStatus::unspecified);

    const std::vector<AudioInputDevice> expected{
        {builtIn, "built-in", "MacBook Microphone", Transport::builtIn},
        {usb, "usb", "USB Microphone", Transport::usb},
        {unknown, "unknown-transport", "Mystery", std::nullopt},
    };
    EXPECT_EQ(availableInputDevices(hardware), expected);

    // When the device list itself cannot be read, both the listing and the raw id list come back
    // empty.
    hardware.failRead(SimAudioRead::devices, platform::kAudioObjectUnknown, platform::AudioHardwareStatus::unspecified);
    EXPECT_TRUE(availableInputDevices(hardware).empty());
    EXPECT_TRUE(allDeviceIDs(hardware).empty());
}

TEST_F(AudioInputDeviceTest, LookupsByNumberAndUidSkipTheRefusedKindCheck) {
    const auto aggregate = plug("aggregate", "Aggregate", Transport::aggregate);
    const auto speakers = plug("speakers", "Speakers", Transport::builtIn, 0);
    const auto unnamed = plug("unnamed", "", Transport::usb);

    // Lookup by id accepts a kind the listing refuses, but it still needs input streams and a
    // non-empty name.
    EXPECT_EQ(inputDeviceForID(hardware, aggregate),
              (AudioInputDevice{aggregate, "aggregate", "Aggregate", Transport::aggregate}));
    EXPECT_EQ(inputDeviceForID(hardware, platform::kAudioObjectUnknown), std::nullopt);
    EXPECT_EQ(inputDeviceForID(hardware, speakers), std::nullopt);
    EXPECT_EQ(inputDeviceForID(hardware, unnamed), std::nullopt); // by number, a name is required
    // An id that no device has gives nothing.
    EXPECT_EQ(inputDeviceForID(hardware, 9999), std::nullopt);

    EXPECT_EQ(inputDeviceForUID(hardware, "aggregate"),
              (AudioInputDevice{aggregate, "aggregate", "Aggregate", Transport::aggregate}));
    // Lookup by uid accepts an empty name, unlike lookup by id.
    EXPECT_EQ(inputDeviceForUID(hardware, "unnamed"), (AudioInputDevice{unnamed, "unnamed", "", Transport::usb}));
    EXPECT_EQ(inputDeviceForUID(hardware, "speakers"), std::nullopt);
    EXPECT_EQ(inputDeviceForUID(hardware, "gone"), std::nullopt);
    // A name that cannot be read differs from an empty one: the uid lookup then gives nothing.
    hardware.failRead(SimAudioRead::name, aggregate, platform::AudioHardwareStatus::unspecified);
    EXPECT_EQ(inputDeviceForUID(hardware, "aggregate"), std::nullopt);
    // With the uid-to-device translation failing, no uid resolves.
    hardware.failRead(SimAudioRead::deviceForUid, platform::kAudioObjectUnknown,
                      platform::AudioHardwareStatus::unspecified);
    EXPECT_EQ(inputDeviceForUID(hardware, "unnamed"), std::nullopt);
}

TEST_F(AudioInputDeviceTest, ADeviceWhoseTransportCannotBeReadIsNeverTheBuiltInOne) {
    const auto mystery = plug("mystery", "Mystery", Transport::builtIn);
    hardware.failRead(SimAudioRead::transportType, mystery, platform::AudioHardwareStatus::unspecified);
    plug("speakers", "Speakers", Transport::builtIn, 0);
    const auto builtIn = plug("built-in", "MacBook Microphone", Transport::builtIn);
    plug("second-built-in", "Other", Transport::builtIn);

    // The device is still found by uid, with its transport left empty rather than guessed.
    EXPECT_EQ(inputDeviceForUID(hardware, "mystery")->transportType, std::nullopt);
    // The mystery device is skipped because its transport is unknown, and the speakers because
    // they have no inputs. The second built-in device is never reached.
    EXPECT_EQ(firstBuiltInInputDevice(hardware), inputDeviceForID(hardware, builtIn));

    // The walk ends at the first built-in input even when that one cannot be looked up.
    hardware.failRead(SimAudioRead::uid, builtIn, platform::AudioHardwareStatus::unspecified);
    EXPECT_EQ(firstBuiltInInputDevice(hardware), std::nullopt);
}

TEST_F(AudioInputDeviceTest, TheDefaultOutputsTransportIsReadWhenThereIsOne) {
    // With no default output set, there is no transport to read.
    EXPECT_EQ(defaultOutputTransportType(hardware), std::nullopt);
    // An output-only device can serve as the default output.
    const auto headphones = plug("headphones", "AirPods", Transport::bluetooth, 0);
    hardware.setDefaultOutput(headphones);
    EXPECT_EQ(defaultOutputTransportType(hardware), Transport::bluetooth);
    hardware.failRead(SimAudioRead::transportType, headphones, platform::AudioHardwareStatus::unspecified);
    EXPECT_EQ(defaultOutputTransportType(hardware), std::nullopt);
    hardware.failRead(SimAudioRead::defaultOutput, platform::kAudioObjectUnknown,
                      platform::AudioHardwareStatus::unspecified);
    EXPECT_EQ(defaultOutputTransportType(hardware), std::nullopt);
}

} // namespace
} // namespace orvane
