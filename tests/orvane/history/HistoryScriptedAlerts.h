#pragma once

#include "platform/Alerts.h"

#include <deque>
#include <functional>
#include <vector>

namespace orvane::testsupport {

// Alerts answered from a script (button index from 0, and what happens while the alert is up); an alert without a
// scripted answer gets its first button.
class HistoryScriptedAlerts final : public platform::Alerts {
public:
    int runModal(const platform::AlertRequest& alert) override {
        shown.push_back(alert);
        int index = 0;
        if (!answers.empty()) {
            auto answer = std::move(answers.front());
            answers.pop_front();
            index = answer.first;
            if (answer.second) {
                answer.second();
            }
        }
        return platform::kAlertFirstButtonReturn + index;
    }
    void answerNext(int index, std::function<void()> whileUp = {}) { answers.emplace_back(index, std::move(whileUp)); }

    std::deque<std::pair<int, std::function<void()>>> answers;
    std::vector<platform::AlertRequest> shown;
};

} // namespace orvane::testsupport
