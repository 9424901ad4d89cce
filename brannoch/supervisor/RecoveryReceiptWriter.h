#pragma once

#include "brannoch/supervisor/SupervisorFailure.h"
#include "shared/MemorySupervisorRecoveryReceipt.h"

#include <expected>
#include <string_view>

namespace orvane::platform {
class Crypto;
class FileSystem;
} // namespace orvane::platform

namespace brannoch {

// Leaves the recovery receipt in the application's supervisor folder (created with mode 0700 when missing) so that
// its name never refers to a partly written file and an existing receipt is never replaced: the bytes go to an
// exclusively created temporary, are synchronised, and are hard-linked to the final name; the folder is synchronised
// and the receipt read back. A valid receipt the application has not consumed yet stays in place and counts as
// written. Every failure is `receiptUnavailable` and leaves either no receipt or a complete one.
class RecoveryReceiptWriter {
public:
    RecoveryReceiptWriter(const orvane::platform::FileSystem& fileSystem, orvane::platform::Crypto& crypto)
        : fileSystem_(fileSystem), crypto_(crypto) {}

    [[nodiscard]] std::expected<void, SupervisorFailure>
    writeRecoveryReceipt(const orvane::MemorySupervisorRecoveryReceipt& receipt, std::string_view bundleIdentifier);

private:
    const orvane::platform::FileSystem& fileSystem_;
    orvane::platform::Crypto& crypto_;
};

} // namespace brannoch
