/*
 * Tests the capture tuning readers. Each looks up one key in a preferences suite and turns its
 * stored value into a setting, falling back to a default when the key is missing or holds the
 * wrong type. Every case uses a fresh simulated suite so no value carries over, and the
 * raw-capture reader also consults a build-time value from the process info. The last test shows
 * values are read anew on each call, not cached.
 */
#include "orvane/capture/CaptureSettings.h"

#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimProcess.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

using platform::PropertyValue;

constexpr const char* kCaptureSettingsSuite = "com.varnel.dictation.v2.prod.defaults";

// One reader's answer for one stored value (none: the key is absent), as text so a table can hold every reader.
struct TuningCase {
    const char* key;
    std::optional<PropertyValue> stored;
    // read wraps one reader, so readers with different result types fit one table and their
    // results are compared as text.
    std::function<std::string(const ChannelDefaults&)> read;
    std::string expected;
};

std::string captureSettingText(bool value) {
    return value ? "true" : "false";
}
std::string captureSettingText(std::optional<bool> value) {
    return value ? captureSettingText(*value) : "none";
}
std::string captureSettingText(std::optional<std::int64_t> value) {
    return value ? std::to_string(*value) : "none";
}
// std::to_string prints six decimals, so 0.001 becomes "0.001000" and doubles compare only to a
// millionth.
std::string captureSettingText(double value) {
    return std::to_string(value);
}

TEST(CaptureSettings, EachTuningKeyHasItsDefaultClampAndType) {
    namespace Keys = CaptureSettingsKeys;
    auto autostop = [](const ChannelDefaults& d) { return captureSettingText(isMaxRecordingAutostopEnabled(d)); };
    auto duration = [](const ChannelDefaults& d) { return captureSettingText(maxRecordingDurationSecondsOverride(d)); };
    auto scoped = [](const ChannelDefaults& d) { return captureSettingText(micScopedLifecycleOverride(d)); };
    auto settle = [](const ChannelDefaults& d) { return captureSettingText(coldStartRestartSettleSeconds(d)); };
    auto graceOnBluetooth = [](const ChannelDefaults& d) {
        return captureSettingText(routeReleaseGraceSeconds(d, true));
    };
    auto graceElsewhere = [](const ChannelDefaults& d) {
        return captureSettingText(routeReleaseGraceSeconds(d, false));
    };
    // Autostop defaults to on and accepts only a stored Bool, so a string or the integer 0 leaves
    // it on. The duration override takes only an integer and passes negatives through, while a
    // double 900.0 counts as absent. The settle time converts milliseconds to seconds clamped to 0
    // through 1: unset gives 0.18, -50 gives 0, 5000 gives 1. Route-release grace applies only on
    // Bluetooth and is capped at 30 s, so 45000 ms gives 30.0. It is 0 when unset, negative or a
    // Bool.
    const TuningCase cases[] = {
        {Keys::maxRecordingAutostopEnabled, std::nullopt, autostop, "true"},
        {Keys::maxRecordingAutostopEnabled, false, autostop, "false"},
        {Keys::maxRecordingAutostopEnabled, "false", autostop, "true"}, // a string is not a Bool
        {Keys::maxRecordingAutostopEnabled, 0, autostop, "true"},
        {Keys::maxRecordingDurationSecondsOverride, std::nullopt, duration, "none"},
        {Keys::maxRecordingDurationSecondsOverride, 900, duration, "900"},
        {Keys::maxRecordingDurationSecondsOverride, -4, duration, "-4"}, // unbounded here
        {Keys::maxRecordingDurationSecondsOverride, "900", duration, "none"},
        {Keys::maxRecordingDurationSecondsOverride, 900.0, duration, "none"},
        {Keys::micScopedLifecycleEnabled, std::nullopt, scoped, "none"},
        {Keys::micScopedLifecycleEnabled, true, scoped, "true"},
        {Keys::micScopedLifecycleEnabled, false, scoped, "false"},
        {Keys::micScopedLifecycleEnabled, "true", scoped, "none"},
        {Keys::coldStartRestartSettleMs, std::nullopt, settle, std::to_string(0.18)},
        {Keys::coldStartRestartSettleMs, 0, settle, std::to_string(0.0)},
        {Keys::coldStartRestartSettleMs, -50, settle, std::to_string(0.0)},
        {Keys::coldStartRestartSettleMs, 1, settle, std::to_string(0.001)},
        {Keys::coldStartRestartSettleMs, 1000, settle, std::to_string(1.0)},
        {Keys::coldStartRestartSettleMs, 5000, settle, std::to_string(1.0)},
        {Keys::coldStartRestartSettleMs, "400", settle, std::to_string(0.18)},
        {Keys::routeReleaseGraceMs, 45000, graceOnBluetooth, std::to_string(30.0)},
        {Keys::routeReleaseGraceMs, 45000, graceElsewhere, std::to_string(0.0)},
        {Keys::routeReleaseGraceMs, 2500, graceOnBluetooth, std::to_string(2.5)},
        {Keys::routeReleaseGraceMs, 0, graceOnBluetooth, std::to_string(0.0)},
        {Keys::routeReleaseGraceMs, -1, graceOnBluetooth, std::to_string(0.0)},
        {Keys::routeReleaseGraceMs, std::nullopt, graceOnBluetooth, std::to_string(0.0)},
        {Keys::routeReleaseGraceMs, true, graceOnBluetooth, std::to_string(0.0)},
    };
    for (const auto& c : cases) {
        // A new suite per case starts with every key absent.
        platform::sim::SimPreferencesSuite defaults(kCaptureSettingsSuite);
        if (c.stored) {
            ASSERT_TRUE(defaults.set(c.key, *c.stored));
        }
        EXPECT_EQ(c.read(defaults), c.expected)
            << c.key << " = " << (c.stored ? c.stored->debugDescription() : "unset");
    }
}

TEST(CaptureSettings, RawCaptureOfTheAutomaticRouteTakesTheStoredBoolThenTheBuildDefault) {
    struct Case {
        std::optional<PropertyValue> stored;
        std::optional<PropertyValue> baked;
        bool expected;
    };
    // A stored Bool decides first, then the build's info value, else false; a string in either
    // place is treated as absent.
    const Case cases[] = {
        {false, true, false}, // a stored false wins over the build's true
        {true, false, true},    {std::nullopt, true, true},    {std::nullopt, std::nullopt, false},
        {"true", false, false}, {std::nullopt, "true", false},
    };
    for (const auto& c : cases) {
        platform::sim::SimPreferencesSuite defaults(kCaptureSettingsSuite);
        platform::sim::SimProcess process;
        if (c.stored) {
            ASSERT_TRUE(defaults.set(CaptureSettingsKeys::automaticRouteUsesRawCapture, *c.stored));
        }
        // Cases without a build value pass nullopt here.
        process.setInfoValue(CaptureSettingsKeys::automaticRawCaptureInfoKey, c.baked);
        EXPECT_EQ(automaticRouteUsesRawCapture(defaults, process), c.expected)
            << (c.stored ? c.stored->debugDescription() : "unset") << " / "
            << (c.baked ? c.baked->debugDescription() : "unbaked");
    }
}

TEST(CaptureSettings, AChangedValueCountsFromTheNextRead) {
    platform::sim::SimPreferencesSuite defaults(kCaptureSettingsSuite);
    // 250 ms reads as 0.25 s right after it is stored, and removing the key restores the 0.18
    // default.
    EXPECT_DOUBLE_EQ(coldStartRestartSettleSeconds(defaults), 0.18);
    ASSERT_TRUE(defaults.set(CaptureSettingsKeys::coldStartRestartSettleMs, 250));
    EXPECT_DOUBLE_EQ(coldStartRestartSettleSeconds(defaults), 0.25);
    ASSERT_TRUE(defaults.remove(CaptureSettingsKeys::coldStartRestartSettleMs));
    EXPECT_DOUBLE_EQ(coldStartRestartSettleSeconds(defaults), 0.18);
}

} // namespace
} // namespace orvane
