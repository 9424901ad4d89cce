/*
 * Settles one alert to a single answer: press turns a button index into kAlertFirstButtonReturn
 * plus that index, dismiss gives kAlertAborted, and settle keeps only the first answer and tells
 * the handler about it once.
 */
#include "platform/AlertPresentation.h"

namespace orvane::platform {

AlertPresentation::AlertPresentation(AlertRequest request) : request_(std::move(request)) {
    if (request_.buttons.empty())
        request_.buttons.emplace_back(kFallbackButton);
}

AlertPresentation::Icon AlertPresentation::icon() const {
    switch (request_.style) {
    case AlertStyle::informational:
        return Icon::productMark;
    case AlertStyle::critical:
        return Icon::criticalSymbol;
    case AlertStyle::warning:
        break;
    }
    return Icon::warningSymbol;
}

void AlertPresentation::press(std::size_t button) {
    // An index past the last button is ignored, so the alert stays unanswered; index 2 answers
    // 1002.
    if (button < request_.buttons.size())
        settle(kAlertFirstButtonReturn + static_cast<int>(button));
}

void AlertPresentation::dismiss() {
    settle(kAlertAborted);
}

void AlertPresentation::settle(int answer) {
    if (answer_)
        return;
    answer_ = answer;
    if (answered_)
        answered_(answer);
}

} // namespace orvane::platform
