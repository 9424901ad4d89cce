/*
 * Finds this application's recent crash report files in one folder and reduces each to a
 * DiagnosticCrashSummary. scanCrashReports opens the folder with openCrashFolder and lists
 * candidates by name, type and modification time with crashCandidates. It keeps the newest twenty,
 * reads each through readBoundedRegularFile and passes the bytes to parseCrashReport.
 * parseCrashReport splits a report at its first line feed into a JSON header and a JSON body,
 * checks both for the bundle and incident identifiers, and maps three fields onto fixed
 * vocabularies through crashLabel. Any limit reached or report refused along the way makes the
 * result's status partial.
 */
#include "orvane/diagnostics/evidence/CrashReportScan.h"

#include "orvane/diagnostics/evidence/BoundedRegularFile.h"
#include "orvane/foundation/FileDescriptor.h"
#include "orvane/foundation/OutsideJson.h"
#include "orvane/records/RawValueTable.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {
namespace {

constexpr std::size_t kMaximumExaminedEntries = 512;
constexpr std::size_t kMaximumSummaries = 20;
constexpr std::size_t kMaximumReportBytes = 2'097'152;
// 604,800 s is 7 × 86,400 s; a candidate's modification time must lie in [now − window, now], both
// ends included.
constexpr std::chrono::seconds kCrashWindow{604'800};
// Compared as text: the header's "bug_type" must be a JSON string with exactly this content, so a
// JSON number does not match.
constexpr std::string_view kCrashBugType = "309";
constexpr std::array<std::string_view, 2> kReportPrefixes = {"Tavrin-", "Orvane-"};
constexpr std::string_view kReportExtension = ".ips";

constexpr std::array<rawvalues::Row<CrashScanStatus>, 4> kCrashScanStatuses = {{
    {CrashScanStatus::found, "found"},
    {CrashScanStatus::noneFound, "none_found"},
    {CrashScanStatus::partial, "partial"},
    {CrashScanStatus::unavailable, "unavailable"},
}};

struct CrashCandidate {
    std::filesystem::path path;
    concurrency::WallInstant modifiedAt;
};

// closedir also closes the descriptor the stream was made from, so a stream from fdopendir owns
// that descriptor.
struct DirectoryStreamDeleter {
    void operator()(DIR* stream) const { ::closedir(stream); }
};

// Joins the whole seconds and nanoseconds of st_mtim; duration_cast then truncates toward zero to
// WallInstant's tick.
concurrency::WallInstant crashModificationTime(const struct ::stat& status) {
    const auto sinceEpoch =
        std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
    return concurrency::WallInstant(std::chrono::duration_cast<concurrency::WallInstant::duration>(sinceEpoch));
}

// Case-sensitive on both parts: "Orvane-1.ips" passes, while "orvane-1.ips" and "Orvane-1.IPS" do
// not.
bool isCrashReportName(std::string_view name) {
    const std::filesystem::path path{std::string(name)};
    if (path.extension() != kReportExtension) {
        return false;
    }
    return std::any_of(kReportPrefixes.begin(), kReportPrefixes.end(),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

// Opens the folder itself, refusing a symbolic link and anything but a directory readable by this process.
std::unique_ptr<DIR, DirectoryStreamDeleter> openCrashFolder(const std::filesystem::path& folder) {
    if (::access(folder.c_str(), R_OK) != 0) {
        return nullptr;
    }
    struct ::stat status {};
    // lstat does not follow a final link, so a link to a directory fails S_ISDIR here, and
    // O_NOFOLLOW makes the open itself refuse a final link as well.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return nullptr;
    }
    FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!descriptor.isOpen()) {
        return nullptr;
    }
    // The descriptor is released only when fdopendir succeeds; on failure it stays owned by
    // `descriptor`.
    std::unique_ptr<DIR, DirectoryStreamDeleter> stream(::fdopendir(descriptor.get()));
    if (stream) {
        descriptor.release(); // the stream owns it now
    }
    return stream;
}

// The candidates among the folder's first 512 visible entries; `limited` when more entries were there.
std::vector<CrashCandidate> crashCandidates(DIR* stream, const std::filesystem::path& folder,
                                            concurrency::WallInstant now, bool& limited) {
    std::vector<CrashCandidate> candidates;
    std::size_t examined = 0;
    for (;;) {
        // A failing read of the listing ends it; what was listed so far still counts.
        const ::dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            return candidates;
        }
        const std::string_view name = entry->d_name;
        if (name.starts_with('.')) {
            continue; // hidden, "." and ".." included
        }
        // Hidden names are skipped before counting, so they never use up the cap. Names that fail
        // the pattern do count. The flag is set only when a 513th visible entry is read, so
        // exactly 512 visible entries is not limited.
        if (examined == kMaximumExaminedEntries) {
            limited = true;
            return candidates;
        }
        ++examined;
        if (!isCrashReportName(name)) {
            continue;
        }
        struct ::stat status {};
        // fstatat resolves the name relative to the opened stream's own descriptor; with
        // AT_SYMLINK_NOFOLLOW a link reports itself and fails S_ISREG.
        if (::fstatat(::dirfd(stream), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        const auto modifiedAt = crashModificationTime(status);
        // Example: with now at the end of day 10, a file modified exactly at the end of day 3 is
        // kept; one modified a second earlier, or any time after now, is skipped.
        if (modifiedAt > now || modifiedAt < now - kCrashWindow) {
            continue;
        }
        candidates.push_back({folder / std::string(name), modifiedAt});
    }
}

// Pointer into `object`, valid only while it lives; null when the key is absent.
const nlohmann::json* crashMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool isStringEqualTo(const nlohmann::json* value, std::string_view expected) {
    return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

// Each half of a report is parsed on its own under the whole file's byte limit; any JSON value
// other than an object counts as none.
std::optional<nlohmann::json> crashJsonObject(std::span<const std::uint8_t> bytes) {
    auto parsed = parseOutsideJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                   {.maxBytes = kMaximumReportBytes});
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    return std::move(*parsed);
}

// A missing or non-object member reads as one shared empty object, so lookups in it find nothing
// and labels become "unknown" instead of the parse failing.
const nlohmann::json& objectOrEmpty(const nlohmann::json* value) {
    static const nlohmann::json kEmptyObject = nlohmann::json::object();
    return value && value->is_object() ? *value : kEmptyObject;
}

} // namespace

std::string_view rawValue(CrashScanStatus status) {
    return rawvalues::rawOf(kCrashScanStatuses, status);
}

const std::set<std::string, std::less<>>& crashExceptionTypes() {
    static const std::set<std::string, std::less<>> types = {"EXC_CRASH",      "EXC_BAD_ACCESS", "EXC_BAD_INSTRUCTION",
                                                             "EXC_ARITHMETIC", "EXC_RESOURCE",   "EXC_GUARD",
                                                             "EXC_BREAKPOINT"};
    return types;
}

const std::set<std::string, std::less<>>& crashSignals() {
    static const std::set<std::string, std::less<>> signals = {"SIGABRT", "SIGSEGV", "SIGBUS",
                                                               "SIGILL",  "SIGTRAP", "SIGKILL"};
    return signals;
}

const std::set<std::string, std::less<>>& crashTerminationNamespaces() {
    static const std::set<std::string, std::less<>> namespaces = {"SIGNAL", "CODESIGNING",  "DYLD",
                                                                  "TCC",    "RUNNINGBOARD", "WATCHDOG"};
    return namespaces;
}

// Example: "EXC_BAD_ACCESS" is kept, while "exc_bad_access" or a number becomes "unknown".
std::string crashLabel(const nlohmann::json* value, const std::set<std::string, std::less<>>& vocabulary) {
    if (value && value->is_string() && vocabulary.contains(value->get_ref<const std::string&>())) {
        return value->get<std::string>();
    }
    return "unknown";
}

std::optional<DiagnosticCrashSummary> parseCrashReport(std::span<const std::uint8_t> report, std::string_view bundleID,
                                                       concurrency::WallInstant modifiedAt) {
    // The size check comes before any search or parse.
    if (report.size() > kMaximumReportBytes) {
        return std::nullopt;
    }
    // Example: for "{…}\n{…}" with the line feed at byte 5, the header is bytes 0–4 and the body
    // starts at byte 6; a report without a line feed is refused.
    const auto lineFeed = std::find(report.begin(), report.end(), std::uint8_t{'\n'});
    if (lineFeed == report.end()) {
        return std::nullopt;
    }
    const auto headerLength = static_cast<std::size_t>(lineFeed - report.begin());
    const auto header = crashJsonObject(report.first(headerLength));
    const auto body = crashJsonObject(report.subspan(headerLength + 1));
    if (!header || !body) {
        return std::nullopt;
    }
    // The application must be named twice, in the header's "bundleID" and in the body's
    // bundleInfo.CFBundleIdentifier; a report of any other application gives none.
    if (!isStringEqualTo(crashMember(*header, "bug_type"), kCrashBugType) ||
        !isStringEqualTo(crashMember(*header, "bundleID"), bundleID) ||
        !isStringEqualTo(crashMember(objectOrEmpty(crashMember(*body, "bundleInfo")), "CFBundleIdentifier"),
                         bundleID)) {
        return std::nullopt;
    }
    const auto* incidentText = crashMember(*header, "incident_id");
    const auto incident = incidentText && incidentText->is_string()
                              ? platform::Uuid::parse(incidentText->get_ref<const std::string&>())
                              : std::nullopt;
    if (!incident) {
        return std::nullopt;
    }
    // The body's "incident" is optional, but when present it must be a string parsing to the same
    // UUID. A non-string yields none, which differs from the header's value, so the report is
    // refused.
    if (const auto* bodyIncident = crashMember(*body, "incident")) {
        const auto same = bodyIncident->is_string() ? platform::Uuid::parse(bodyIncident->get_ref<const std::string&>())
                                                    : std::nullopt;
        if (same != incident) {
            return std::nullopt;
        }
    }
    const auto& exception = objectOrEmpty(crashMember(*body, "exception"));
    const auto& termination = objectOrEmpty(crashMember(*body, "termination"));
    return DiagnosticCrashSummary{.incidentID = *incident,
                                  .observedAt = modifiedAt,
                                  .exception = crashLabel(crashMember(exception, "type"), crashExceptionTypes()),
                                  .signal = crashLabel(crashMember(exception, "signal"), crashSignals()),
                                  .namespaceLabel =
                                      crashLabel(crashMember(termination, "namespace"), crashTerminationNamespaces())};
}

CrashScanResult scanCrashReports(const std::filesystem::path& folder, std::string_view bundleID,
                                 concurrency::WallInstant now) {
    // A folder that cannot be opened gives the default result: no crashes and status unavailable.
    const auto stream = openCrashFolder(folder);
    if (!stream) {
        return {};
    }
    bool incomplete = false;
    auto candidates = crashCandidates(stream.get(), folder, now, incomplete);
    if (candidates.size() > kMaximumSummaries) {
        incomplete = true;
    }
    // Newest first; the sort is stable, so files with equal times keep their listing order.
    // Example: 25 candidates keep the 20 newest and mark the scan partial.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const CrashCandidate& a, const CrashCandidate& b) { return a.modifiedAt > b.modifiedAt; });
    candidates.resize(std::min(candidates.size(), kMaximumSummaries));

    CrashScanResult result;
    for (const auto& candidate : candidates) {
        const auto bytes = readBoundedRegularFile(candidate.path, kMaximumReportBytes);
        // A read or parse failure, including a matching file name from another application, marks
        // the scan partial and moves on to the next candidate.
        const auto summary = bytes ? parseCrashReport(*bytes, bundleID, candidate.modifiedAt) : std::nullopt;
        if (!summary) {
            incomplete = true;
            continue;
        }
        // Because candidates run newest first, the newest report of an incident is the one kept; a
        // duplicate does not mark the scan partial.
        const bool seen = std::any_of(result.crashes.begin(), result.crashes.end(),
                                      [&](const auto& accepted) { return accepted.incidentID == summary->incidentID; });
        if (!seen) {
            result.crashes.push_back(*summary);
        }
    }
    // Partial takes precedence, so a scan that hit a limit says partial even when it lists
    // crashes.
    if (incomplete) {
        result.status = CrashScanStatus::partial;
    } else {
        result.status = result.crashes.empty() ? CrashScanStatus::noneFound : CrashScanStatus::found;
    }
    return result;
}

} // namespace orvane
