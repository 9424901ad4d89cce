#pragma once

#include "platform/Uuid.h"

#include <filesystem>
#include <string>
#include <vector>

namespace orvane {

// The capture spool operations history performs on the spool files of its own dictations (the spool belongs to the
// capture area, which implements this). Every operation takes the spool's process-wide lock itself.
class HistoryCaptureSpool {
public:
    using Path = std::filesystem::path;

    virtual ~HistoryCaptureSpool() = default;

    // Once the dictation's entry is committed: marks the request's spool file cancelled and removes it. A missing
    // spool file is no error; other failures throw.
    virtual void retireSpool(const Path& recoveryRoot, const std::string& namespaceDirectoryName,
                             const platform::Uuid& requestID) = 0;
    // The namespace's spool files that no running capture or recovery holds; throws when the folder cannot be listed.
    virtual std::vector<Path> listNamespaceSpools(const Path& recoveryRoot,
                                                  const std::string& namespaceDirectoryName) = 0;
    // Removes one spool file of the namespace; throws when it is in use, belongs elsewhere or cannot be removed.
    virtual void removeSpool(const Path& file, const std::string& namespaceDirectoryName, const Path& recoveryRoot) = 0;
};

// The hold a finished result keeps on its capture's spool file while the result is on its way into history.
class HistoryCaptureRecoveryLease {
public:
    virtual ~HistoryCaptureRecoveryLease() = default;

    // History will never keep this result (its policy keeps none): the spool file may go. A second call does nothing.
    virtual void discardExplicitly() = 0;
    // The outbox now holds the result durably: the spool file of the request is no longer needed.
    virtual void discardAfterDurableStage(const std::string& namespaceDirectoryName,
                                          const platform::Uuid& requestID) = 0;
};

} // namespace orvane
