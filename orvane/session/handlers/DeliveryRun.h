#pragma once

#include "orvane/injection/targeting/InjectionRecords.h"
#include "orvane/session/rules/SessionReferenceHolders.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

// One delivery in flight: its session, the cancel token it shares with the injection, and the holders the
// injection's callbacks write into while the coordinator waits.
struct DeliveryRun {
    platform::Uuid sessionID;
    std::int64_t releaseUptimeMillis = 0;
    std::int64_t injectStartUptimeMillis = 0;
    // Whether the injection was given the press anchor (after the final focus it is always fresh).
    bool anchorIsPress = false;
    std::shared_ptr<InjectionCancellationToken> cancelToken;
    std::shared_ptr<PasteDispatchedTimestampHolder> pasteDispatched =
        std::make_shared<PasteDispatchedTimestampHolder>();
    std::shared_ptr<PlannerMetadataHolder> plannerMetadata = std::make_shared<PlannerMetadataHolder>();
    // The text the injection reported as the one it finally inserted.
    std::shared_ptr<std::optional<std::string>> deliveredText = std::make_shared<std::optional<std::string>>();
};

} // namespace orvane
