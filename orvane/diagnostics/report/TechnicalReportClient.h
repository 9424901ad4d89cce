#pragma once

#include "orvane/diagnostics/report/DictationTechnicalDiagnosticReport.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Process;
}

// The "major.minor.patch" of a kernel release ("6.1.0-18-amd64" gives "6.1.0"): its leading numbers separated by
// dots, missing ones as 0; none when the release does not begin with a number.
std::optional<std::string> operatingSystemVersionFromKernelRelease(std::string_view release);

// The report's client from the running process: the bundle identifier through the redaction rule, the short version
// and the build (with its revision) through the version-text check, "redacted_unknown" for any that fails, and the
// system's version from its kernel release.
DictationTechnicalDiagnosticReport::Client technicalReportClient(const platform::Process& process);

} // namespace orvane
