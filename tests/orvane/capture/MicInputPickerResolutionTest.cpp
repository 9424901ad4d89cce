/*
 * Checks how the microphone picker picks its effective device and builds its option list from the
 * pin, the devices present and the system default. Each table row traces one step of the fallback
 * order: pin, then built-in, then the listed default, then the first option. Aggregate devices are
 * never offered and never chosen. Devices whose transport is unknown are still offered. The free
 * functions build the Automatic row title and the disconnect notice from two resolutions that
 * follow one another.
 */
#include "orvane/capture/MicInputPickerResolution.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

namespace Transport = platform::AudioTransportType;

// The second field is the UID that the preferred and default strings match; the third is the
// display name used in the notices.
const AudioInputDevice kPickerBuiltIn{1, "built-in", "MacBook Microphone", Transport::builtIn};
const AudioInputDevice kPickerUsb{2, "usb", "USB Microphone", Transport::usb};
const AudioInputDevice kPickerAggregate{3, "aggregate", "Aggregate", Transport::aggregate};
const AudioInputDevice kPickerHeadset{4, "headset", "AirPods", Transport::bluetooth};
const AudioInputDevice kPickerUnknown{5, "unknown", "Mystery", std::nullopt};

TEST(MicInputPickerResolution, TheEffectiveDeviceFollowsItsOrderOfFallbacks) {
    struct Case {
        const char* name;
        std::optional<std::string> preferred;
        std::vector<AudioInputDevice> devices;
        std::optional<std::string> defaultInput;
        std::optional<AudioInputDevice> effective;
    };
    // Each row is traced by hand: "missing pin with nothing else" has no built-in and no default,
    // so the first option, usb, wins.
    const Case cases[] = {
        {"pinned device present", "usb", {kPickerBuiltIn, kPickerUsb}, "built-in", kPickerUsb},
        {"missing pin falls back to built-in before the default",
         "gone",
         {kPickerHeadset, kPickerBuiltIn},
         "headset",
         kPickerBuiltIn},
        {"missing pin without built-in takes the default",
         "gone",
         {kPickerUsb, kPickerHeadset},
         "headset",
         kPickerHeadset},
        {"missing pin with nothing else takes the first option",
         "gone",
         {kPickerUsb, kPickerHeadset},
         std::nullopt,
         kPickerUsb},
        {"an aggregate pin is never effective",
         "aggregate",
         {kPickerUsb, kPickerAggregate, kPickerBuiltIn},
         "usb",
         kPickerBuiltIn},
        {"automatic takes the default", std::nullopt, {kPickerBuiltIn, kPickerUsb}, "usb", kPickerUsb},
        {"automatic without a listed default takes built-in",
         std::nullopt,
         {kPickerUsb, kPickerBuiltIn},
         "aggregate",
         kPickerBuiltIn},
        {"automatic with nothing else takes the first option",
         std::nullopt,
         {kPickerHeadset, kPickerUnknown},
         std::nullopt,
         kPickerHeadset},
        {"no options at all", "usb", {kPickerAggregate}, "aggregate", std::nullopt},
        {"an unreadable transport is offered", std::nullopt, {kPickerUnknown}, "unknown", kPickerUnknown},
    };
    // The resolution keeps the preferred UID unchanged even when that device is missing.
    for (const auto& c : cases) {
        const auto resolution = MicInputPickerResolution::resolve(c.preferred, c.devices, c.defaultInput);
        EXPECT_EQ(resolution.effectiveDevice, c.effective) << c.name;
        EXPECT_EQ(resolution.preferredUID, c.preferred) << c.name;
        for (const auto& option : resolution.options)
            EXPECT_NE(option.transportType, Transport::aggregate) << c.name;
    }
    // Options keep the input order, with only the aggregate removed: usb, aggregate, built-in
    // becomes usb, built-in.
    EXPECT_EQ(
        MicInputPickerResolution::resolve(std::nullopt, {kPickerUsb, kPickerAggregate, kPickerBuiltIn}, std::nullopt)
            .options,
        (std::vector<AudioInputDevice>{kPickerUsb, kPickerBuiltIn}));
}

TEST(MicInputPickerResolution, TheAutomaticRowNamesTheDefaultDevice) {
    EXPECT_EQ(automaticRowTitle(std::nullopt), "Automatic");
    // An empty name is treated like no name.
    EXPECT_EQ(automaticRowTitle(""), "Automatic");
    EXPECT_EQ(automaticRowTitle("MacBook Microphone"), "Automatic (MacBook Microphone)");
}

TEST(MicInputPickerResolution, AnUnpluggedPinGivesOneNoticeNamingTheReplacement) {
    // These resolutions are the states the notice cases move between; "headset" is the pin in all
    // but automatic and otherPin.
    const auto withHeadset = MicInputPickerResolution::resolve("headset", {kPickerBuiltIn, kPickerHeadset}, "built-in");
    const auto withoutHeadset = MicInputPickerResolution::resolve("headset", {kPickerBuiltIn}, "built-in");
    const auto nothingLeft = MicInputPickerResolution::resolve("headset", {}, std::nullopt);
    const auto automatic = MicInputPickerResolution::resolve(std::nullopt, {kPickerBuiltIn}, "built-in");
    const auto otherPin = MicInputPickerResolution::resolve("usb", {kPickerBuiltIn, kPickerHeadset}, "built-in");

    struct Case {
        const char* name;
        std::optional<MicInputPickerResolution> previous;
        MicInputPickerResolution current;
        std::optional<std::string> storedName;
        std::optional<std::string> notice;
    };
    // A notice is given only when the previous resolution had this pin present and the current one
    // does not. Then the name comes from the previous device, and the stored name is ignored. With
    // no previous resolution, the stored name is used when it is not empty. An empty result says
    // no microphone is available.
    const Case cases[] = {
        {"unplugged between two refreshes", withHeadset, withoutHeadset, "ignored",
         "AirPods disconnected — using MacBook Microphone"},
        {"still missing at the next refresh", withoutHeadset, withoutHeadset, "AirPods", std::nullopt},
        {"still present", withHeadset, withHeadset, "AirPods", std::nullopt},
        {"automatic route", withHeadset, automatic, "AirPods", std::nullopt},
        {"another pin before", otherPin, withoutHeadset, "AirPods", std::nullopt},
        {"no microphone left", withHeadset, nothingLeft, std::nullopt,
         "AirPods disconnected — no microphone available"},
        {"first resolution uses the stored name", std::nullopt, withoutHeadset, "My AirPods",
         "My AirPods disconnected — using MacBook Microphone"},
        {"first resolution without a stored name", std::nullopt, withoutHeadset, "", std::nullopt},
        {"first resolution, nothing stored", std::nullopt, nothingLeft, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(disconnectNotice(c.previous, c.current, c.storedName), c.notice) << c.name;
}

} // namespace
} // namespace orvane
