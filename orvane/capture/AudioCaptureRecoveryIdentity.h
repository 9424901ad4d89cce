#pragma once

#include "orvane/capture/CaptureRecoveryContext.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Crypto;
}

// Whose capture a spool file holds: the account namespace (64 lower-case hexadecimal digits), the request and, when
// known, the settings it was recorded under. The file name carries the first two; an identity read back from a file
// name never carries a context.
struct AudioCaptureRecoveryIdentity {
    static constexpr std::string_view kFilePrefix = "capture-v2-";
    static constexpr std::string_view kFileSuffix = ".pcm32";

    std::string namespaceDirectoryName;
    platform::Uuid requestID;
    std::optional<CaptureRecoveryContext> context;

    // "capture-v2-" + namespace + "-" + lower-case request + ".pcm32".
    std::string fileName() const;
    // The identity of a current-form spool file name; none for anything else (an upper-case namespace included).
    static std::optional<AudioCaptureRecoveryIdentity> fromFileName(std::string_view fileName);
    // The first four bytes of the SHA-256 digest of fileName(), read least significant first, so the header stores
    // exactly those bytes.
    std::uint32_t headerCheck(platform::Crypto& crypto) const;

    friend bool operator==(const AudioCaptureRecoveryIdentity&, const AudioCaptureRecoveryIdentity&) = default;
};

// Exactly 64 bytes, each 0-9 or a-f: the only namespace form a spool file name may carry.
bool isSpoolNamespaceName(std::string_view name);

} // namespace orvane
