#pragma once

#include "orvane/session/rules/DictationBlockingReason.h"
#include "orvane/session/rules/DictationSessionEvent.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Where a dictation session stands. `error` carries its message and `degraded` the reasons that block dictation;
// two states are equal when their case and payload are equal. The state moves only through `nextState`'s table
// (the coordinator's transition), apart from three failure paths that assign `error` directly.
class DictationSessionState {
public:
    enum class Kind {
        error,
        degraded,
        uninitialized,
        warmingUp,
        idle,
        recording,
        finalizing,
        cleanupPending,
        injecting,
        done
    };

    static DictationSessionState error(std::string message) { return {Kind::error, std::move(message), {}}; }
    static DictationSessionState degraded(std::vector<DictationBlockingReason> reasons) {
        return {Kind::degraded, {}, std::move(reasons)};
    }
    static DictationSessionState uninitialized() { return {Kind::uninitialized, {}, {}}; }
    static DictationSessionState warmingUp() { return {Kind::warmingUp, {}, {}}; }
    static DictationSessionState idle() { return {Kind::idle, {}, {}}; }
    static DictationSessionState recording() { return {Kind::recording, {}, {}}; }
    static DictationSessionState finalizing() { return {Kind::finalizing, {}, {}}; }
    static DictationSessionState cleanupPending() { return {Kind::cleanupPending, {}, {}}; }
    static DictationSessionState injecting() { return {Kind::injecting, {}, {}}; }
    static DictationSessionState done() { return {Kind::done, {}, {}}; }

    Kind kind() const { return kind_; }
    bool is(Kind kind) const { return kind_ == kind; }
    // The message of `error`; empty for the other cases.
    const std::string& errorMessage() const { return message_; }
    // The reasons of `degraded`; empty for the other cases.
    const std::vector<DictationBlockingReason>& blockingReasons() const { return reasons_; }

    // The snake-case name written into every trace event; payloads are left out.
    std::string_view traceName() const;
    static std::string_view traceName(Kind kind);

    // The state the transition table gives for this state and the event; this state unchanged when the table has no
    // row for the pair. Pure.
    DictationSessionState nextState(const DictationSessionEvent& event) const;

    friend bool operator==(const DictationSessionState&, const DictationSessionState&) = default;

private:
    DictationSessionState(Kind kind, std::string message, std::vector<DictationBlockingReason> reasons)
        : kind_(kind), message_(std::move(message)), reasons_(std::move(reasons)) {}

    Kind kind_;
    std::string message_;
    std::vector<DictationBlockingReason> reasons_;
};

} // namespace orvane
