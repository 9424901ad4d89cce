#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace orvane::tracefiles {

// The names of the trace files inside the private diagnostics folder.
inline constexpr std::string_view kActiveTraceFileName = "phase4-structural-trace-v2.jsonl";
// Beside the active file; holds the rotated former active files.
inline constexpr std::string_view kArchiveDirectoryName = "archive";
// Appended to the active file's name for the copy kept when it could not be moved into the archive.
inline constexpr std::string_view kBackupSuffix = ".1";
inline constexpr std::string_view kOverviewFileName = "phase4-structural-overview-v2.json";

std::string backupFileName();

// "active-" + stamp + ".jsonl" for the first rotation within a second (collision 0), "active-" + stamp + "-" + n +
// ".jsonl" for the n-th further one. The stamp is the rotation time as "yyyyMMdd-HHmmss".
std::string archiveFileName(std::string_view stamp, std::size_t collision);

// The first archive name for `stamp` that `isTaken` does not report as taken.
std::string firstFreeArchiveFileName(std::string_view stamp, const std::function<bool(const std::string&)>& isTaken);

// Chronological order of archive names: by stamp, then the plain name before its "-1", "-2", ... "-10". A plain
// byte-wise sort would put "-1" before the plain name ("-" sorts before ".") and "-10" before "-2". Names that are not
// archive names sort after every archive name, by their bytes.
bool archiveFileNameIsOlder(std::string_view a, std::string_view b);

} // namespace orvane::tracefiles
