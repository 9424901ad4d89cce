#pragma once

#include "platform/Alerts.h"

#include <deque>
#include <functional>
#include <vector>

namespace orvane::platform::sim {

class SimDesktop;

// Modal alerts answered from a script. Each scripted answer may carry a hook that runs while the alert is up (the
// main thread is inside runModal): a test can move time or change the desktop there. An alert without a scripted
// answer is answered with its first button.
class SimAlerts final : public Alerts {
public:
    explicit SimAlerts(SimDesktop& desktop);

    int runModal(const AlertRequest& alert) override;

    // Script. `buttonIndex` counts from 0.
    void answerNext(int buttonIndex, std::function<void(const AlertRequest&)> whileUp = {});
    const std::vector<AlertRequest>& shown() const { return shown_; }
    std::size_t pendingAnswers() const { return answers_.size(); }

private:
    struct Answer {
        int buttonIndex;
        std::function<void(const AlertRequest&)> whileUp;
    };
    SimDesktop& desktop_;
    std::deque<Answer> answers_;
    std::vector<AlertRequest> shown_;
};

} // namespace orvane::platform::sim
