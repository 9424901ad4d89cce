/*
 * Takes the helper's recovery receipt in one pass over a verified directory. Stale claimed
 * temporaries are cleared first. The receipt is then renamed to a random claimed name, and the
 * directory is synced so the claim survives a crash. Only after that is the claimed file read,
 * decoded and unlinked.
 */
#include "orvane/shell/memory/MemorySupervisorReceiptConsumer.h"

#include "platform/Crypto.h"
#include "platform/FileSystem.h"
#include "shared/MemorySupervisorDirectory.h"
#include "shared/MemorySupervisorIdentifiers.h"
#include "shared/MemorySupervisorRecoveryReceipt.h"
#include "shared/PrivateFileRead.h"

#include <fcntl.h>
#include <stdio.h>
#include <string>
#include <unistd.h>

namespace orvane {

bool MemorySupervisorReceiptConsumer::consumeRecoveryReceipt(std::string_view bundleIdentifier) {
    if (!isMemorySupervisorAcceptedBundleIdentifier(bundleIdentifier))
        return false;
    const auto path = MemorySupervisorDirectory::path(fileSystem_, bundleIdentifier);
    if (!path)
        return false;
    const UniqueFd directory = MemorySupervisorDirectory::openVerified(*path);
    // If stale temporaries cannot be removed, nothing new is claimed and the launch reports no
    // receipt.
    if (!directory || !removeStaleReceiptTemporaries(directory.get()))
        return false;

    std::string claimed;
    try {
        claimed = MemorySupervisorDirectory::temporaryName(MemorySupervisorDirectory::kClaimedTemporaryPrefix,
                                                           crypto_.randomUuid().lowerString());
    } catch (const platform::CryptoError&) {
        return false; // the receipt stays for the next launch
    }
    const std::string receiptName(MemorySupervisorDirectory::kReceiptFileName);
    // Normally fails because there is no receipt.
    if (::renameat(directory.get(), receiptName.c_str(), directory.get(), claimed.c_str()) != 0)
        return false;
    // Without this sync the rename may not be durable. On failure the claimed file is unlinked
    // straight away, so no claimed copy stays behind, and false is returned.
    if (::fsync(directory.get()) != 0) {
        ::unlinkat(directory.get(), claimed.c_str(), 0);
        return false;
    }
    const auto bytes = readPrivateFileAt(directory.get(), claimed, MemorySupervisorRecoveryReceipt::kMaximumBytes);
    const bool valid = bytes && MemorySupervisorRecoveryReceipt::decode(*bytes).has_value();
    // Removal and the final sync run even when the receipt was missing, too large or failed to
    // decode. True needs all three: valid, removed and synced.
    const bool removed = ::unlinkat(directory.get(), claimed.c_str(), 0) == 0;
    const bool synchronised = ::fsync(directory.get()) == 0;
    return valid && removed && synchronised;
}

} // namespace orvane
