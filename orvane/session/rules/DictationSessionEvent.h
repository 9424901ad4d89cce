#pragma once

#include "orvane/session/rules/DictationBlockingReason.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Something that happened to a session; the state table decides what it does to the state. Two failure events carry
// their message, `degraded` its blocking reasons.
class DictationSessionEvent {
public:
    enum class Kind {
        finalizationFailed,
        injectionFailed,
        degraded,
        warmupStarted,
        warmupFinished,
        sessionStarted,
        sessionStopRequested,
        shortHoldCancelled,
        cancelRequested,
        finalizationSucceeded,
        injectionCompleted,
        recovered,
        returnedToIdle
    };

    static DictationSessionEvent finalizationFailed(std::string message) {
        return {Kind::finalizationFailed, std::move(message), {}};
    }
    static DictationSessionEvent injectionFailed(std::string message) {
        return {Kind::injectionFailed, std::move(message), {}};
    }
    static DictationSessionEvent degraded(std::vector<DictationBlockingReason> reasons) {
        return {Kind::degraded, {}, std::move(reasons)};
    }
    static DictationSessionEvent warmupStarted() { return {Kind::warmupStarted, {}, {}}; }
    static DictationSessionEvent warmupFinished() { return {Kind::warmupFinished, {}, {}}; }
    static DictationSessionEvent sessionStarted() { return {Kind::sessionStarted, {}, {}}; }
    static DictationSessionEvent sessionStopRequested() { return {Kind::sessionStopRequested, {}, {}}; }
    static DictationSessionEvent shortHoldCancelled() { return {Kind::shortHoldCancelled, {}, {}}; }
    static DictationSessionEvent cancelRequested() { return {Kind::cancelRequested, {}, {}}; }
    static DictationSessionEvent finalizationSucceeded() { return {Kind::finalizationSucceeded, {}, {}}; }
    static DictationSessionEvent injectionCompleted() { return {Kind::injectionCompleted, {}, {}}; }
    static DictationSessionEvent recovered() { return {Kind::recovered, {}, {}}; }
    static DictationSessionEvent returnedToIdle() { return {Kind::returnedToIdle, {}, {}}; }

    Kind kind() const { return kind_; }
    // The failure message of `finalizationFailed` and `injectionFailed`; empty for the others.
    const std::string& message() const { return message_; }
    // The reasons of `degraded`; empty for the others.
    const std::vector<DictationBlockingReason>& reasons() const { return reasons_; }

    // The word the "state_transition" trace names the event by.
    std::string_view traceName() const;

    friend bool operator==(const DictationSessionEvent&, const DictationSessionEvent&) = default;

private:
    DictationSessionEvent(Kind kind, std::string message, std::vector<DictationBlockingReason> reasons)
        : kind_(kind), message_(std::move(message)), reasons_(std::move(reasons)) {}

    Kind kind_;
    std::string message_;
    std::vector<DictationBlockingReason> reasons_;
};

} // namespace orvane
