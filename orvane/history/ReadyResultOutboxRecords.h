#pragma once

#include "orvane/records/DictationHistoryEntry.h"
#include "platform/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Names and limits of an account's ready-result outbox, and the small values its operations exchange.
struct ReadyResultOutboxLayout {
    static constexpr std::string_view kOutboxDirectoryName = "ready-outbox-v2";
    static constexpr std::string_view kLegacyOutboxDirectoryName = "ready-outbox-v1";
    static constexpr std::string_view kLockFileName = ".outbox.lock";
    static constexpr std::string_view kMarkerFileName = ".metadata_never_index";
    static constexpr std::string_view kTemporaryPrefix = ".tavrin-atomic-";
    static constexpr std::string_view kTemporarySuffix = ".tmp";
    static constexpr std::string_view kSidecarExtension = ".json";
    static constexpr std::string_view kAudioExtension = ".m4a";

    static constexpr std::size_t kSidecarLimitBytes = 2'097'152;
    static constexpr std::size_t kAudioLimitBytes = 67'108'864;
    static constexpr std::size_t kAudioReadChunkBytes = 65'536;
    static constexpr std::size_t kListingLimit = 1'024;
    static constexpr std::size_t kSidecarCountLimit = 8;
    static constexpr std::uint64_t kAudioTotalLimitBytes = 536'870'912;
    static constexpr std::uint64_t kTemporaryLimitBytes = 67'108'864;
    static constexpr std::size_t kTemporariesRemovedPerLock = 64;
    static constexpr std::uint64_t kFreeSpaceReserveBytes = 268'435'456;

    // Any name an interrupted atomic write may have left, in whatever spelling.
    static bool isTemporaryName(std::string_view name);
    // An account's folder is one plain name below the account data root; anything else could lead elsewhere.
    static bool isAccountDirectoryName(std::string_view name);
    // The request ID text of a record: the canonical upper-case UUID form.
    static std::string requestIDText(const platform::Uuid& id) { return id.upperString(); }
};

// A directory entry that is a record file: its base is the canonical request ID text and its extension ".json"
// (sidecar) or ".m4a" (audio). Lower-case or otherwise non-canonical names, and names starting with ".", are not.
struct ReadyResultOutboxRecordName {
    platform::Uuid requestID;
    bool isSidecar = false;

    static std::optional<ReadyResultOutboxRecordName> parse(std::string_view fileName);
};

// The three places of one request ID in an outbox directory.
struct ReadyResultOutboxFiles {
    std::filesystem::path directory;
    std::filesystem::path audio;
    std::filesystem::path metadata;

    static ReadyResultOutboxFiles of(const std::filesystem::path& directory, const platform::Uuid& requestID);
};

// What reading an audio file through once learns of it.
struct ReadyResultOutboxAudioState {
    std::uint64_t byteCount = 0;
    std::string sha256; // lower-case hexadecimal
    bool matchesExpected = false;
};

// What an account's outbox holds, each list in the order of the request IDs' canonical text.
struct ReadyResultOutboxInventory {
    std::vector<DictationHistoryEntry> committed;
    std::vector<platform::Uuid> audioOnlyRequestIDs;
    std::vector<platform::Uuid> corruptRequestIDs;
    std::size_t unknownEntryCount = 0;

    friend bool operator==(const ReadyResultOutboxInventory&, const ReadyResultOutboxInventory&) = default;
};

// How a successful commit found the record: written now, already there, or completed from an interrupted commit's
// audio.
enum class ReadyResultOutboxStage { committed, alreadyCommitted, repairedAudioOnly };

struct ReadyResultOutboxCapacityScan {
    std::size_t sidecarCount = 0;
    std::uint64_t audioBytes = 0;
};

// The points between the file changes of the outbox operations. Tests stop a process at each of them to show that
// every interruption leaves a state the next open accepts.
enum class ReadyResultOutboxStep {
    lockTaken,
    audioWritten,
    sidecarWritten,
    sidecarRemoved,
    audioRemoved,
    sidecarRewritten,
    legacyFileMoved,
    audioChunkRead,
};
using ReadyResultOutboxStepHook = std::function<void(ReadyResultOutboxStep)>;

} // namespace orvane
