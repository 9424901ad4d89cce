/*
 * Checks that the simulated and Linux audio hardware layers report the same devices, defaults and
 * change notices. Tests read the world's AudioHardware through helpers that map a UID to an object
 * id and count listener calls. Hot-plug and default changes are made through the world, and
 * runUntil pumps its executor until a counted callback has run.
 */
#include "platform/audio/AudioHardware.h"

#include "tests/platform/contract/AudioWorlds.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane::platform {
namespace {

// An object id the tests expect no device to have. Every read of it fails, and a listener on it is
// refused with badObject.
constexpr AudioObjectId kHardwareNoSuchDevice = 0x1234;

template <class World>
class AudioHardwareContract : public ::testing::Test {
protected:
    World world;

    void SetUp() override {
        if (auto reason = world.unavailable())
            GTEST_SKIP() << *reason;
    }

    AudioHardware& hardware() { return world.hardware(); }
    // Falls back to kAudioObjectUnknown when the lookup itself fails, so callers compare against
    // one value for both failure and no match.
    AudioObjectId idOf(const std::string& uid) { return hardware().deviceForUid(uid).value_or(kAudioObjectUnknown); }
    bool listed(const std::string& uid) {
        auto devices = hardware().devices();
        const auto id = idOf(uid);
        // False when the device list cannot be read, when the UID names no device, or when its id
        // is absent from the list.
        return devices && id != kAudioObjectUnknown && std::ranges::find(*devices, id) != devices->end();
    }
    // Counts the calls of a listener of `property`, each checked to run on the world's executor.
    concurrency::Subscription count(AudioHardwareProperty property, int& calls,
                                    AudioObjectId device = kAudioObjectUnknown) {
        auto& executor = world.executor();
        // The lambda holds calls and executor by reference, so the returned Subscription must be
        // released before either goes away. The tests declare the token after its counter, so it
        // is destroyed first.
        auto token = hardware().addListener(property, device, executor, [&calls, &executor] {
            EXPECT_TRUE(executor.isCurrent());
            ++calls;
        });
        EXPECT_TRUE(token.has_value());
        // On failure an empty Subscription is returned, so the test can go on after the EXPECT
        // above has recorded the error.
        return token ? std::move(*token) : concurrency::Subscription();
    }
};

using AudioHardwareImplementations = ::testing::Types<testsupport::SimAudioWorld, testsupport::LinuxAudioWorld>;
TYPED_TEST_SUITE(AudioHardwareContract, AudioHardwareImplementations, testsupport::ImplementationName);

TYPED_TEST(AudioHardwareContract, ListsEveryDeviceWithItsIdentityTransportAndInputStreams) {
    struct Expected {
        std::string uid;
        std::string name;
        std::uint32_t transport;
        bool records;
    };
    // Microphone and line must have input streams. Speaker must report a count of zero rather than
    // fail, since the count is read and then compared with zero.
    const Expected expected[] = {
        {"microphone", "Microphone", AudioTransportType::usb, true},
        {"line", "Line", AudioTransportType::virtualDevice, true},
        {"speaker", "Speaker", AudioTransportType::virtualDevice, false},
    };
    auto devices = this->hardware().devices();
    ASSERT_TRUE(devices.has_value());
    for (const auto& device : expected) {
        SCOPED_TRACE(device.uid);
        const auto id = this->idOf(device.uid);
        ASSERT_NE(id, kAudioObjectUnknown);
        EXPECT_NE(std::ranges::find(*devices, id), devices->end());
        EXPECT_EQ(this->hardware().deviceUid(id), device.uid);
        EXPECT_EQ(this->hardware().deviceName(id), device.name);
        EXPECT_EQ(this->hardware().transportType(id), device.transport);
        auto streams = this->hardware().inputStreamCount(id);
        ASSERT_TRUE(streams.has_value());
        EXPECT_EQ(*streams > 0, device.records);
        EXPECT_EQ(this->hardware().isAlive(id), true);
    }
}

TYPED_TEST(AudioHardwareContract, DefaultsNameTheSystemDefaultInputAndOutput) {
    EXPECT_EQ(this->hardware().defaultInputDevice(), this->idOf("microphone"));
    EXPECT_EQ(this->hardware().defaultOutputDevice(), this->idOf("speaker"));
}

TYPED_TEST(AudioHardwareContract, AnUnknownUidNamesNoDeviceAndReadsOfAnUnknownDeviceFail) {
    // An unknown or empty UID must yield kAudioObjectUnknown as a value, because an empty optional
    // or expected never compares equal to a value.
    EXPECT_EQ(this->hardware().deviceForUid("no-such-device"), kAudioObjectUnknown);
    EXPECT_EQ(this->hardware().deviceForUid(""), kAudioObjectUnknown);
    EXPECT_FALSE(this->hardware().deviceUid(kHardwareNoSuchDevice).has_value());
    EXPECT_FALSE(this->hardware().deviceName(kHardwareNoSuchDevice).has_value());
    EXPECT_FALSE(this->hardware().transportType(kHardwareNoSuchDevice).has_value());
    EXPECT_FALSE(this->hardware().inputStreamCount(kHardwareNoSuchDevice).has_value());
    EXPECT_FALSE(this->hardware().isAlive(kHardwareNoSuchDevice).has_value());
    auto listener = this->hardware().addListener(AudioHardwareProperty::deviceIsAlive, kHardwareNoSuchDevice,
                                                 this->world.executor(), [] {});
    ASSERT_FALSE(listener.has_value());
    EXPECT_EQ(listener.error(), AudioHardwareStatus::badObject);
}

TYPED_TEST(AudioHardwareContract, APluggedInDeviceIsHeardAndListed) {
    int changes = 0;
    auto token = this->count(AudioHardwareProperty::devices, changes);
    this->world.plugIn("headset");
    // The listener runs on the executor before the checks. listed and inputStreamCount therefore
    // see the state after the plug-in, with exactly one input stream on the headset.
    ASSERT_TRUE(this->world.runUntil([&] { return changes > 0; }));
    EXPECT_TRUE(this->listed("headset"));
    EXPECT_EQ(this->hardware().inputStreamCount(this->idOf("headset")), 1u);
}

TYPED_TEST(AudioHardwareContract, AnUnpluggedDeviceDiesForItsListenersAndLeavesTheList) {
    this->world.plugIn("headset");
    ASSERT_TRUE(this->world.runUntil([&] { return this->listed("headset"); }));
    const auto headset = this->idOf("headset");
    int deaths = 0, changes = 0, otherDeaths = 0;
    auto death = this->count(AudioHardwareProperty::deviceIsAlive, deaths, headset);
    // A death listener on an unrelated device checks that a death notice goes only to the device
    // that left.
    auto other = this->count(AudioHardwareProperty::deviceIsAlive, otherDeaths, this->idOf("line"));
    auto list = this->count(AudioHardwareProperty::devices, changes);

    this->world.unplug("headset");
    ASSERT_TRUE(this->world.runUntil([&] { return deaths > 0 && changes > 0; }));
    // Runs whatever is still queued, so a stray notice for line would be counted before
    // otherDeaths is checked.
    this->world.runQueued();
    EXPECT_EQ(otherDeaths, 0);
    // Once unplugged, the old id reads as absent rather than dead: isAlive fails instead of
    // returning false.
    EXPECT_FALSE(this->hardware().isAlive(headset).has_value());
    EXPECT_FALSE(this->hardware().deviceUid(headset).has_value());
    EXPECT_EQ(this->hardware().deviceForUid("headset"), kAudioObjectUnknown);
    auto devices = this->hardware().devices();
    ASSERT_TRUE(devices.has_value());
    EXPECT_EQ(std::ranges::find(*devices, headset), devices->end());
}

TYPED_TEST(AudioHardwareContract, ANewDefaultInputIsHeard) {
    int changes = 0;
    auto token = this->count(AudioHardwareProperty::defaultInputDevice, changes);
    this->world.makeDefaultInput("line");
    ASSERT_TRUE(this->world.runUntil([&] { return changes > 0; }));
    EXPECT_EQ(this->hardware().defaultInputDevice(), this->idOf("line"));
    EXPECT_EQ(this->hardware().defaultOutputDevice(), this->idOf("speaker"));
}

TYPED_TEST(AudioHardwareContract, ARemovedListenerHearsNothingMore) {
    int kept = 0, removed = 0;
    auto keptToken = this->count(AudioHardwareProperty::devices, kept);
    auto removedToken = this->count(AudioHardwareProperty::devices, removed);
    // Resetting the Subscription is what removes a listener. The plug-in afterwards must reach
    // only the kept one.
    removedToken.reset();
    this->world.plugIn("headset");
    ASSERT_TRUE(this->world.runUntil([&] { return kept > 0; }));
    this->world.runQueued();
    EXPECT_EQ(removed, 0);
}

} // namespace
} // namespace orvane::platform
