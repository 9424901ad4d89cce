/*
 * Builds archive names of the form prefix, stamp, optional "-n", extension, and parses them back
 * into stamp and collision number so they can be sorted chronologically.
 * `firstFreeArchiveFileName` probes names in collision order through a caller-supplied check.
 */
#include "orvane/diagnostics/trace/TraceFileLayout.h"

#include <charconv>
#include <optional>
#include <tuple>

namespace orvane::tracefiles {
namespace {

constexpr std::string_view kArchivePrefix = "active-";
constexpr std::string_view kArchiveExtension = ".jsonl";
constexpr std::size_t kStampLength = 15; // yyyyMMdd-HHmmss

struct ArchiveName {
    std::string_view stamp;
    std::size_t collision = 0;
};

// Only the stamp's length is checked, not its characters.
std::optional<ArchiveName> parseArchiveName(std::string_view name) {
    if (!name.starts_with(kArchivePrefix) || !name.ends_with(kArchiveExtension)) {
        return std::nullopt;
    }
    name.remove_prefix(kArchivePrefix.size());
    name.remove_suffix(kArchiveExtension.size());
    if (name.size() < kStampLength) {
        return std::nullopt;
    }
    ArchiveName parsed{name.substr(0, kStampLength), 0};
    const std::string_view rest = name.substr(kStampLength);
    if (rest.empty()) {
        return parsed;
    }
    // Rejects a bare "-" and leading zeros, so each collision number has one spelling, the one
    // `archiveFileName` writes; collision 0 is only the plain name.
    if (rest.size() < 2 || rest.front() != '-' || rest[1] == '0') {
        return std::nullopt;
    }
    const auto* first = rest.data() + 1;
    const auto* last = rest.data() + rest.size();
    // The digits must fill the rest exactly; trailing text or an overflow makes it no archive
    // name.
    const auto [end, error] = std::from_chars(first, last, parsed.collision);
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return parsed;
}

} // namespace

std::string backupFileName() {
    return std::string(kActiveTraceFileName) + std::string(kBackupSuffix);
}

std::string archiveFileName(std::string_view stamp, std::size_t collision) {
    std::string name(kArchivePrefix);
    name += stamp;
    if (collision > 0) {
        name += '-';
        name += std::to_string(collision);
    }
    name += kArchiveExtension;
    return name;
}

std::string firstFreeArchiveFileName(std::string_view stamp, const std::function<bool(const std::string&)>& isTaken) {
    // Has no upper bound; it returns only when `isTaken` reports a name as free.
    for (std::size_t collision = 0;; ++collision) {
        std::string name = archiveFileName(stamp, collision);
        if (!isTaken(name)) {
            return name;
        }
    }
}

bool archiveFileNameIsOlder(std::string_view a, std::string_view b) {
    const auto parsedA = parseArchiveName(a);
    const auto parsedB = parseArchiveName(b);
    if (parsedA && parsedB) {
        // Stamps are fixed-width digit fields, so byte order of stamps is time order; collisions
        // compare as numbers, so 2 comes before 10.
        return std::tie(parsedA->stamp, parsedA->collision) < std::tie(parsedB->stamp, parsedB->collision);
    }
    if (parsedA || parsedB) {
        // Exactly one name parsed: that one is the older.
        return parsedA.has_value();
    }
    return a < b;
}

} // namespace orvane::tracefiles
