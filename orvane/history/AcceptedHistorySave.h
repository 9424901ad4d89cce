#pragma once

#include "orvane/history/HistorySaveResults.h"
#include "orvane/records/DictationHistoryEntry.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// One history write that passed admission: what it writes, where the mount stood when it was admitted, and how its
// caller learns the outcome (always later, on the main thread).
struct AcceptedHistorySave {
    platform::Uuid requestID;
    std::string transcript;
    std::optional<std::string> rawTranscript;
    std::optional<DictationStageTexts> dictationStages;
    std::optional<HistoryRecovery> recovery;
    std::vector<std::uint8_t> audioM4A;
    std::optional<bool> audioRetained;
    double durationSeconds = 0.0;
    ReferenceDate createdAt;
    std::filesystem::path directory;
    std::string namespaceDirectoryName;
    std::uint64_t generationAtEnqueue = 0;
    std::optional<bool> createdAtIsKnown;
    std::function<void(HistorySaveResult)> completion;
};

} // namespace orvane
