#pragma once

#include "orvane/history/ReadyResultOutboxPayload.h"
#include "orvane/history/ReadyResultOutboxRecords.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace orvane {
class PrivateFileBoundary;
class ReadyResultOutboxFileChecks;
class ReadyResultOutboxLock;

// Carries one finished dictation through its account's outbox: staged durably before history admits it (commit),
// read back (loadStaged), listed with whatever a crash left (inventory), and removed once history holds it. The audio
// is always written before its sidecar and removed after it, so an interruption leaves at worst an audio-only
// residue, which a repeated commit completes and the inventory reports; a sidecar never stands without its audio.
//
// All operations are synchronous and run inside the outbox lock. Failures are ReadyResultOutboxError, except those of
// the merge of an older outbox during the open, which pass through as they are. A missing account folder or outbox
// means nothing is staged for loadStaged, inventory and remove.
class ReadyResultOutboxIO {
public:
    using Path = std::filesystem::path;
    // Replaces a file durably and atomically: the temporary, then the rename, then the folder's sync.
    using Writer = std::function<void(std::span<const std::uint8_t> bytes, const Path& target, const Path& root)>;
    // The free bytes of the volume holding the given folder, or none when they cannot be learned.
    using CapacityProvider = std::function<std::optional<std::int64_t>(const Path& directory)>;

    ReadyResultOutboxIO(const PrivateFileBoundary& boundary, const ReadyResultOutboxFileChecks& checks,
                        ReadyResultOutboxLock& lock, ReadyResultOutboxStepHook stepHook = {});

    // The private file boundary's atomic write, the writer the application stages with.
    Writer atomicWriter() const;

    // Stages the payload, creating the outbox when needed. The payload is validated first, outside the lock; an
    // invalid one touches nothing. A different result or different audio under the same request ID is refused
    // (requestIDCollision) and the record stays as it was.
    ReadyResultOutboxStage commit(const ReadyResultOutboxPayload& payload, const Path& accountDataRoot,
                                  const std::string& namespaceDirectoryName, const Writer& writer,
                                  const CapacityProvider& capacityProvider);

    // The staged payload of the request, or none when it has no sidecar. A record that does not agree with itself or
    // its audio is corruptRecord.
    std::optional<ReadyResultOutboxPayload> loadStaged(const platform::Uuid& requestID, const Path& accountDataRoot,
                                                       const std::string& namespaceDirectoryName);

    // Damaged records are reported, not fatal: only an unlistable outbox, more than 1,024 names or more than 8
    // complete records fail.
    ReadyResultOutboxInventory inventory(const Path& accountDataRoot, const std::string& namespaceDirectoryName);

    // Removes the staged copy of a payload history now holds. A record that is not exactly this payload is left in
    // place (corruptRecord or requestIDCollision); one already gone is success.
    void remove(const ReadyResultOutboxPayload& payload, const Path& accountDataRoot,
                const std::string& namespaceDirectoryName);

    // What the outbox holds against its limits, for the commit of `files`' request.
    ReadyResultOutboxCapacityScan scanCapacity(const ReadyResultOutboxFiles& files) const;

private:
    ReadyResultOutboxStage commitInside(const Path& outbox, const ReadyResultOutboxPayload& payload,
                                        const Writer& writer, const CapacityProvider& capacityProvider) const;
    std::optional<ReadyResultOutboxPayload> loadInside(const Path& outbox, const platform::Uuid& requestID) const;
    ReadyResultOutboxInventory inventoryInside(const Path& outbox) const;
    void removeInside(const Path& outbox, const ReadyResultOutboxPayload& payload) const;
    void step(ReadyResultOutboxStep reached) const;

    const PrivateFileBoundary& boundary_;
    const ReadyResultOutboxFileChecks& checks_;
    ReadyResultOutboxLock& lock_;
    ReadyResultOutboxStepHook stepHook_;
};

} // namespace orvane
