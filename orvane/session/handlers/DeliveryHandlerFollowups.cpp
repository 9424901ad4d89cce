// Re-paste follow-ups and Electron landing labels: the delivery arms the watch of its kind after a blind paste whose
// landing nobody could see; an operator labels the newest Electron landings from the status menu.
#include "orvane/session/handlers/DeliveryHandler.h"

#include "concurrency/Runtime.h"
#include "orvane/session/components/RepasteFollowups.h"

#include <chrono>

namespace orvane {

void DeliveryHandler::armUnknownHostBlindFollowup(platform::Uuid sessionID, const UnknownHostBlindPasteRepasteArm& arm,
                                                  std::int64_t clientTotalMilliseconds) {
    assertOnMain();
    followups_->armUnknownHostBlind(sessionID, arm, clientTotalMilliseconds);
}

void DeliveryHandler::armElectronLandingFollowup(platform::Uuid sessionID, const ElectronLandingRepasteArm& arm,
                                                 std::string modeToken) {
    assertOnMain();
    followups_->armElectronLanding(sessionID, arm, std::move(modeToken));
}

void DeliveryHandler::removeFollowupMonitors() {
    followups_->removeMonitors();
}

void DeliveryHandler::resetFollowups() {
    followups_->reset();
}

void DeliveryHandler::labelElectronLanding(const platform::Uuid& entryID, const std::string& label) {
    assertOnMain();
    auto queue = published_.electronLandingLabelQueue.get();
    const auto entry = takeElectronLandingLabel(queue, entryID);
    if (!entry) {
        return; // labelled already, or pushed out by newer landings
    }
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(runtime_.clocks().wallNow() - entry->date);
    recordTrace("electron_landing_operator_label", entry->id, std::nullopt, "",
                DiagnosticFields{{"elp_label", label},
                                 {"elp_mode", entry->modeToken},
                                 {"elp_bundle", entry->bundleIdentifier},
                                 {"elp_label_age_s", std::to_string(age.count())}});
    published_.electronLandingLabelQueue = std::move(queue);
}

} // namespace orvane
