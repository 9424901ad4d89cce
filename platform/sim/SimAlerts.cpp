/*
 * Plays modal alerts from a queue of scripted answers. Each alert is logged with its message text,
 * kept in the shown list in order, and answered by the oldest queued answer, whose hook runs
 * before the return.
 */
#include "platform/sim/SimAlerts.h"

#include "platform/sim/SimDesktop.h"

namespace orvane::platform::sim {

SimAlerts::SimAlerts(SimDesktop& desktop) : desktop_(desktop) {}

int SimAlerts::runModal(const AlertRequest& alert) {
    desktop_.record("alerts.runModal", alert.messageText);
    shown_.push_back(alert);
    Answer answer{0, {}};
    if (!answers_.empty()) {
        answer = std::move(answers_.front());
        answers_.pop_front();
    }
    if (answer.whileUp)
        answer.whileUp(alert);
    // Index 0 returns kAlertFirstButtonReturn itself, and index 2 returns it plus 2.
    return kAlertFirstButtonReturn + answer.buttonIndex;
}

void SimAlerts::answerNext(int buttonIndex, std::function<void(const AlertRequest&)> whileUp) {
    answers_.push_back({buttonIndex, std::move(whileUp)});
}

} // namespace orvane::platform::sim
