/*
 * Builds and parses spool file names that carry an account namespace and a request UUID, and
 * derives a 32-bit header check from that name. fromFileName accepts only the exact form fileName
 * produces.
 */
#include "orvane/capture/AudioCaptureRecoveryIdentity.h"

#include "platform/Crypto.h"

#include <algorithm>

namespace orvane {
namespace {

constexpr std::size_t kSpoolNamespaceLength = 64;
// The length of a hyphenated UUID string in 8-4-4-4-12 form.
constexpr std::size_t kSpoolUuidLength = 36;

} // namespace

bool isSpoolNamespaceName(std::string_view name) {
    return name.size() == kSpoolNamespaceLength &&
           std::ranges::all_of(name, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string AudioCaptureRecoveryIdentity::fileName() const {
    std::string name(kFilePrefix);
    name += namespaceDirectoryName;
    name += '-';
    name += requestID.lowerString();
    name += kFileSuffix;
    return name;
}

std::optional<AudioCaptureRecoveryIdentity> AudioCaptureRecoveryIdentity::fromFileName(std::string_view fileName) {
    // The length check keeps the subtraction below from wrapping on a short name.
    if (fileName.size() < kFilePrefix.size() + kFileSuffix.size() || !fileName.starts_with(kFilePrefix) ||
        !fileName.ends_with(kFileSuffix))
        return std::nullopt;
    const std::string_view middle =
        fileName.substr(kFilePrefix.size(), fileName.size() - kFilePrefix.size() - kFileSuffix.size());
    // Middle must be 64 + 1 + 36 = 101 characters, with the separating hyphen at index 64. The
    // UUID's own hyphens follow it, so the split goes by position rather than by searching for
    // '-'.
    if (middle.size() != kSpoolNamespaceLength + 1 + kSpoolUuidLength || middle[kSpoolNamespaceLength] != '-')
        return std::nullopt;
    const auto request = platform::Uuid::parse(middle.substr(kSpoolNamespaceLength + 1));
    const std::string_view namespaceName = middle.substr(0, kSpoolNamespaceLength);
    if (!request || !isSpoolNamespaceName(namespaceName))
        return std::nullopt;
    // A file name holds no context, so none is set.
    return AudioCaptureRecoveryIdentity{std::string(namespaceName), *request, std::nullopt};
}

std::uint32_t AudioCaptureRecoveryIdentity::headerCheck(platform::Crypto& crypto) const {
    const platform::Sha256Digest digest = crypto.sha256(fileName());
    // For digest bytes 12 34 56 78 the check is 0x78563412; written least significant byte first,
    // it stores 12 34 56 78 again.
    return static_cast<std::uint32_t>(digest[0]) | static_cast<std::uint32_t>(digest[1]) << 8 |
           static_cast<std::uint32_t>(digest[2]) << 16 | static_cast<std::uint32_t>(digest[3]) << 24;
}

} // namespace orvane
