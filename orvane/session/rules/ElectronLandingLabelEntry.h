#pragma once

#include "concurrency/Clocks.h"
#include "platform/Uuid.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// A delivery into an Electron application whose landing an operator may label afterwards. Identified by `id`, the
// session of the delivery.
struct ElectronLandingLabelEntry {
    static constexpr std::size_t kQueueLimit = 3;
    static constexpr std::size_t kSnippetWords = 4;
    static constexpr std::size_t kSnippetCharacters = 28;

    platform::Uuid id;
    std::string bundleIdentifier; // "nil" when the target had none
    concurrency::WallInstant date;
    std::string snippet;
    std::string modeToken; // "unknown" when the telemetry had no mode

    // The first four space-separated words of the transcript (empty pieces dropped), joined by single spaces and cut
    // to 28 characters, never splitting a character.
    static std::string snippetOf(std::string_view transcript);

    friend bool operator==(const ElectronLandingLabelEntry&, const ElectronLandingLabelEntry&) = default;
};

// Appends the entry and keeps only the newest three, oldest first.
void appendElectronLandingLabel(std::vector<ElectronLandingLabelEntry>& queue, ElectronLandingLabelEntry entry);
// The entry of a session, none when it is no longer queued.
std::optional<ElectronLandingLabelEntry> findElectronLandingLabel(const std::vector<ElectronLandingLabelEntry>& queue,
                                                                  const platform::Uuid& id);
// Removes and returns the first entry of a session; the others keep their order. None when it is not queued.
std::optional<ElectronLandingLabelEntry> takeElectronLandingLabel(std::vector<ElectronLandingLabelEntry>& queue,
                                                                  const platform::Uuid& id);

} // namespace orvane
