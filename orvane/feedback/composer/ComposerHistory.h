#pragma once

#include "orvane/history/ReadyResultOutboxPayload.h"
#include "orvane/records/HistoryWriteLease.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace orvane {
class DictationHistoryStore;

// What the feedback composer asks of the local history for its dictated takes. Main thread.
class ComposerHistory {
public:
    virtual ~ComposerHistory() = default;
    virtual std::optional<HistoryWriteLease> currentWriteLease() const = 0;
    // Whether the account namespace's storage policy keeps dictations.
    virtual bool storesDictations(const std::string& namespaceDirectoryName) const = 0;
    virtual std::size_t ownedReadyResultCount() const = 0;
    virtual std::int64_t ownedReadyResultAudioBytes() const = 0;
    // Takes a finished take into the history; false leaves it with the caller.
    virtual bool admitOwnedReadyResult(ReadyResultOutboxPayload payload, HistoryWriteLease lease) = 0;
};

// The history store in that role.
class DictationHistoryStoreComposerHistory final : public ComposerHistory {
public:
    explicit DictationHistoryStoreComposerHistory(DictationHistoryStore& store) : store_(store) {}

    std::optional<HistoryWriteLease> currentWriteLease() const override;
    bool storesDictations(const std::string& namespaceDirectoryName) const override;
    std::size_t ownedReadyResultCount() const override;
    std::int64_t ownedReadyResultAudioBytes() const override;
    bool admitOwnedReadyResult(ReadyResultOutboxPayload payload, HistoryWriteLease lease) override;

private:
    DictationHistoryStore& store_;
};

} // namespace orvane
