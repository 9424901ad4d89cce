#pragma once

#include "concurrency/Task.h"
#include "orvane/diagnostics/report/PreparedDictationTechnicalReport.h"

#include <optional>

namespace orvane {

// The dictation session as the settings' account page sees it when the user asks for a technical report.
class SessionTechnicalReportRole {
public:
    // The content-free technical report, from the session's collaborators (never the session's own content); none
    // when no report can be prepared.
    virtual concurrency::Task<std::optional<PreparedDictationTechnicalReport>> prepareTechnicalDiagnosticReport() = 0;

protected:
    ~SessionTechnicalReportRole() = default;
};

} // namespace orvane
