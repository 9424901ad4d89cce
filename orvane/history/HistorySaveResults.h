#pragma once

#include "orvane/history/ReadyResultOutboxError.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

// What an accepted history save reports to its completion.
enum class HistorySaveResult {
    committed,        // the entry file (and its audio, when kept) is written and published
    disabledByPolicy, // the namespace keeps no history; nothing was written
    rejected,         // refused before any write
    failed,           // a write that did not commit, or a failed policy operation
};

std::string_view historySaveResultName(HistorySaveResult result);

// The outcome of acknowledging a live ready result after its save: whether the staged outbox copy could go.
class ReadyResultAcknowledgeResult {
public:
    enum class Kind { failed, removed, historyNotCommitted, historyNotRetained, staleAccount };

    static ReadyResultAcknowledgeResult failed(ReadyResultOutboxErrorCode error) { return {Kind::failed, error}; }
    static ReadyResultAcknowledgeResult removed() { return {Kind::removed, std::nullopt}; }
    static ReadyResultAcknowledgeResult historyNotCommitted() { return {Kind::historyNotCommitted, std::nullopt}; }
    static ReadyResultAcknowledgeResult historyNotRetained() { return {Kind::historyNotRetained, std::nullopt}; }
    static ReadyResultAcknowledgeResult staleAccount() { return {Kind::staleAccount, std::nullopt}; }
    // The failure of an outbox step; anything that is not an outbox error counts as ioFailure.
    static ReadyResultAcknowledgeResult failedWith(const std::exception_ptr& error);

    Kind kind() const { return kind_; }
    // The outbox error of a failure.
    std::optional<ReadyResultOutboxErrorCode> error() const { return error_; }

    friend bool operator==(const ReadyResultAcknowledgeResult&, const ReadyResultAcknowledgeResult&) = default;

private:
    ReadyResultAcknowledgeResult(Kind kind, std::optional<ReadyResultOutboxErrorCode> error)
        : kind_(kind), error_(error) {}

    Kind kind_;
    std::optional<ReadyResultOutboxErrorCode> error_;
};

// The outcome of replaying an account's ready-result outbox at mount.
class ReadyResultReplayResult {
public:
    enum class Kind { completed, unavailable, staleAccount };

    struct Counts {
        std::int64_t recovered = 0; // saved and removed from the outbox
        std::int64_t retained = 0;  // still staged
        std::int64_t corrupt = 0;   // records that could not be used
        friend bool operator==(const Counts&, const Counts&) = default;
    };

    static ReadyResultReplayResult completed(Counts counts) { return {Kind::completed, counts, std::nullopt}; }
    static ReadyResultReplayResult unavailable(ReadyResultOutboxErrorCode error) {
        return {Kind::unavailable, {}, error};
    }
    static ReadyResultReplayResult staleAccount() { return {Kind::staleAccount, {}, std::nullopt}; }

    Kind kind() const { return kind_; }
    const Counts& counts() const { return counts_; }
    std::optional<ReadyResultOutboxErrorCode> error() const { return error_; }

    // Results still staged, or an outbox that could not be read, call for a later replay.
    bool leavesLeftovers() const {
        return kind_ == Kind::unavailable || (kind_ == Kind::completed && counts_.retained > 0);
    }

    friend bool operator==(const ReadyResultReplayResult&, const ReadyResultReplayResult&) = default;

private:
    ReadyResultReplayResult(Kind kind, Counts counts, std::optional<ReadyResultOutboxErrorCode> error)
        : kind_(kind), counts_(counts), error_(error) {}

    Kind kind_;
    Counts counts_;
    std::optional<ReadyResultOutboxErrorCode> error_;
};

} // namespace orvane
