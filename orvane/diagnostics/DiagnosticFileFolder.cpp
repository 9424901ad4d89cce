/*
 * Wraps one folder under a root of the private file boundary for diagnostic files. Each operation
 * forwards to the boundary with the same root and turns a PrivateFileBoundaryError into a plain
 * failure. Actions return false, reads return an empty optional, and removal returns nothing at
 * all, so callers never see that exception.
 */
#include "orvane/diagnostics/DiagnosticFileFolder.h"

#include "orvane/foundation/PrivateFileBoundary.h"

#include <fcntl.h>
#include <unistd.h>

namespace orvane {

DiagnosticFileFolder::DiagnosticFileFolder(const PrivateFileBoundary& files, Path root, Path directory)
    : files_(files), root_(std::move(root)), directory_(std::move(directory)) {}

bool DiagnosticFileFolder::ensureExists() const {
    try {
        files_.ensureDirectory(directory_, root_, true);
        return true;
    } catch (const PrivateFileBoundaryError&) {
        return false;
    }
}

std::optional<std::vector<DiagnosticFileFolder::Path>> DiagnosticFileFolder::entries() const {
    try {
        return files_.listDirectory(directory_, root_, std::nullopt);
    } catch (const PrivateFileBoundaryError&) {
        return std::nullopt;
    }
}

bool DiagnosticFileFolder::writeAtomically(std::string_view name, std::string_view contents) const {
    try {
        // The name is appended to this folder's path before the boundary sees it, so the file is
        // written inside the folder.
        files_.writeFileAtomically(contents, directory_ / std::string(name), root_);
        return true;
    } catch (const PrivateFileBoundaryError&) {
        return false;
    }
}

std::optional<DiagnosticFileFolder::Bytes> DiagnosticFileFolder::read(const Path& file,
                                                                      std::size_t maximumBytes) const {
    try {
        // Unlike writes, the file path is passed as given, not joined to the folder, and
        // maximumBytes goes to the boundary with it.
        return files_.readFile(file, root_, maximumBytes);
    } catch (const PrivateFileBoundaryError&) {
        return std::nullopt;
    }
}

std::optional<std::chrono::system_clock::time_point> DiagnosticFileFolder::modificationDate(const Path& file) const {
    try {
        return files_.modificationDate(file, root_);
    } catch (const PrivateFileBoundaryError&) {
        return std::nullopt;
    }
}

void DiagnosticFileFolder::remove(const Path& file) const {
    try {
        // The path is standardized before its parent is opened. unlinkat then works relative to
        // that open directory descriptor with only the final name, so the removal acts on the
        // directory that was opened.
        const auto [directory, name] =
            files_.openParentDirectory(PrivateFileBoundary::standardized(file), root_, false);
        // Without AT_REMOVEDIR only the name goes: a link is removed as itself, and a folder is refused.
        (void)::unlinkat(directory.get(), name.c_str(), 0);
    } catch (const PrivateFileBoundaryError&) {
    }
}

} // namespace orvane
