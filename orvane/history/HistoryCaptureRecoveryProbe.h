#pragma once

#include "platform/Uuid.h"

#include <filesystem>
#include <string>

namespace orvane {

// What history asks of the capture spool (owned by the capture area) when it decides about audio and new namespaces.
class HistoryCaptureRecoveryProbe {
public:
    using Path = std::filesystem::path;

    virtual ~HistoryCaptureRecoveryProbe() = default;

    // A spool file of that request in that namespace whose record still holds the recording (not cancelled). Any
    // failure to read the spool counts as none.
    virtual bool holdsLiveRecording(const Path& recoveryRoot, const std::string& namespaceDirectoryName,
                                    const platform::Uuid& requestID) const = 0;
    // Whether any spool record belongs to the namespace; a recovery folder that exists and cannot be listed counts as
    // one that may.
    virtual bool mayHoldRecordsOf(const Path& recoveryRoot, const std::string& namespaceDirectoryName) const = 0;
};

} // namespace orvane
