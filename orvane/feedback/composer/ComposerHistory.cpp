/*
 * Forwards each ComposerHistory query and the take admission unchanged to the wrapped
 * DictationHistoryStore and keeps no state of its own. The adapter holds the store by reference,
 * so the store must outlive it.
 */
#include "orvane/feedback/composer/ComposerHistory.h"

#include "orvane/history/DictationHistoryStore.h"

namespace orvane {

std::optional<HistoryWriteLease> DictationHistoryStoreComposerHistory::currentWriteLease() const {
    return store_.currentWriteLease();
}

// Only the policy's enabled flag counts here. A namespace whose storage policy is off reports that
// it keeps no dictations.
bool DictationHistoryStoreComposerHistory::storesDictations(const std::string& namespaceDirectoryName) const {
    return store_.storagePolicy(namespaceDirectoryName).enabled;
}

std::size_t DictationHistoryStoreComposerHistory::ownedReadyResultCount() const {
    return store_.ownedReadyResultCount();
}

std::int64_t DictationHistoryStoreComposerHistory::ownedReadyResultAudioBytes() const {
    return store_.ownedReadyResultAudioBytes();
}

bool DictationHistoryStoreComposerHistory::admitOwnedReadyResult(ReadyResultOutboxPayload payload,
                                                                 HistoryWriteLease lease) {
    return store_.admitOwnedReadyResult(std::move(payload), std::move(lease));
}

} // namespace orvane
