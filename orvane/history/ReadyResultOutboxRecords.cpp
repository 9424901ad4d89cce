/*
 * Spells out the outbox's file names: which names are temporaries, which are acceptable account
 * folder names, how a record file name is parsed into its request ID and kind, and the audio and
 * sidecar paths of an ID.
 */
#include "orvane/history/ReadyResultOutboxRecords.h"

namespace orvane {

bool ReadyResultOutboxLayout::isTemporaryName(std::string_view name) {
    // Both ends must match; whatever lies between is accepted.
    return name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix);
}

bool ReadyResultOutboxLayout::isAccountDirectoryName(std::string_view name) {
    // Rejects the empty name, "." and "..", and any name holding "/" or a NUL byte.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<ReadyResultOutboxRecordName> ReadyResultOutboxRecordName::parse(std::string_view fileName) {
    using Layout = ReadyResultOutboxLayout;
    // The extension alone decides the kind; anything else is no record.
    const bool isSidecar = fileName.ends_with(Layout::kSidecarExtension);
    if (!isSidecar && !fileName.ends_with(Layout::kAudioExtension)) {
        return std::nullopt;
    }
    const std::size_t extension = (isSidecar ? Layout::kSidecarExtension : Layout::kAudioExtension).size();
    const std::string_view base = fileName.substr(0, fileName.size() - extension);
    const auto id = platform::Uuid::parse(base);
    // The base must be exactly the canonical upper-case text, so a name the UUID parser accepts in
    // another spelling, such as lower case, is not treated as a record.
    if (!id || id->upperString() != base) {
        return std::nullopt;
    }
    return ReadyResultOutboxRecordName{*id, isSidecar};
}

ReadyResultOutboxFiles ReadyResultOutboxFiles::of(const std::filesystem::path& directory,
                                                  const platform::Uuid& requestID) {
    const std::string text = ReadyResultOutboxLayout::requestIDText(requestID);
    // Members are given in declaration order: directory, then the ".m4a" audio path, then the
    // ".json" sidecar path.
    return {directory, directory / (text + std::string(ReadyResultOutboxLayout::kAudioExtension)),
            directory / (text + std::string(ReadyResultOutboxLayout::kSidecarExtension))};
}

} // namespace orvane
