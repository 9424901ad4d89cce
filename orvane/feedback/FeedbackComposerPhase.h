#pragma once

#include <string>

namespace orvane {

// Where the feedback composer stands; the two failure phases carry the message the user is shown.
struct FeedbackComposerPhase {
    enum class Kind { recordFailed, sendFailed, idle, recording, transcribing, sending, sent, queued };

    Kind kind = Kind::idle;
    std::string message; // recordFailed and sendFailed only

    static FeedbackComposerPhase of(Kind kind) { return {kind, {}}; }
    static FeedbackComposerPhase recordFailed(std::string message) { return {Kind::recordFailed, std::move(message)}; }
    static FeedbackComposerPhase sendFailed(std::string message) { return {Kind::sendFailed, std::move(message)}; }

    bool isBusy() const { return kind == Kind::recording || kind == Kind::transcribing || kind == Kind::sending; }

    friend bool operator==(const FeedbackComposerPhase&, const FeedbackComposerPhase&) = default;
};

} // namespace orvane
