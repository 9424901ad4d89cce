#pragma once

#include <string_view>

namespace orvane {
namespace platform {
class Crypto;
class FileSystem;
} // namespace platform

// Claims, checks and removes the recovery receipt that the supervisor helper left when it ended the previous run.
// Called once at launch on the main thread, before the memory watch starts. True only when a valid receipt was there
// and is gone for good; then the launch shows the memory-recovery notice once.
//
// The receipt is claimed by renaming it to a fresh ".consumed-…tmp" name before it is read, so the helper's writer
// and this reader never see each other's half-finished files, and a crash after the claim leaves only a temporary that
// the next launch removes without a second notice. A claimed file is removed whether it was valid or not.
class MemorySupervisorReceiptConsumer {
public:
    MemorySupervisorReceiptConsumer(const platform::FileSystem& fileSystem, platform::Crypto& crypto)
        : fileSystem_(fileSystem), crypto_(crypto) {}

    bool consumeRecoveryReceipt(std::string_view bundleIdentifier);

private:
    const platform::FileSystem& fileSystem_;
    platform::Crypto& crypto_;
};

} // namespace orvane
