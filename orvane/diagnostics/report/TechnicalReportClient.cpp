/*
 * Turns the running process into the report's client description. The version text and the build
 * go through their checks, with a redacted fallback. The system's version is cut from the leading
 * numbers of the kernel release.
 */
#include "orvane/diagnostics/report/TechnicalReportClient.h"

#include "orvane/diagnostics/evidence/AppProcessIdentity.h"
#include "orvane/records/ClientInjectionTelemetryFields.h"
#include "platform/Process.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace orvane {
namespace {

constexpr std::size_t kVersionComponents = 3;

} // namespace

std::optional<std::string> operatingSystemVersionFromKernelRelease(std::string_view release) {
    // Components that are never reached stay 0, so "23.4" gives "23.4.0" and "5." gives "5.0.0".
    std::array<std::uint32_t, kVersionComponents> numbers{};
    const char* cursor = release.data();
    const char* const end = release.data() + release.size();
    for (std::size_t index = 0; index < numbers.size(); ++index) {
        const auto [next, error] = std::from_chars(cursor, end, numbers[index]);
        // A failed parse (no digit, or a value past 32 bits) ends the scan; only at the first
        // component does it void the whole result.
        if (error != std::errc()) {
            if (index == 0) {
                return std::nullopt;
            }
            break;
        }
        cursor = next;
        // Any other character, such as the "-" in "6.1.0-18-amd64", stops the scan after "6.1.0".
        if (cursor == end || *cursor != '.') {
            break;
        }
        ++cursor;
    }
    return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]);
}

DictationTechnicalDiagnosticReport::Client technicalReportClient(const platform::Process& process) {
    const std::string redacted(kRedactedUnknown);
    const auto shortVersion = process.infoString("CFBundleShortVersionString");
    const auto version =
        boundedVersionString(shortVersion ? std::optional<std::string_view>(*shortVersion) : std::nullopt);
    return {.bundleIdentifier = redactedBundleIdentifier(process.bundleIdentifier().value_or("")),
            .appVersion = version.value_or(redacted),
            .appBuild = appBuildIdentifier(process.infoDictionary()).value_or(redacted),
            .macOSVersion = operatingSystemVersionFromKernelRelease(process.kernelRelease())};
}

} // namespace orvane
