/*
 * Carries out each folder operation through the PrivateFileBoundary. The root and directory come
 * afresh from the stored locate function on every call. A PrivateFileBoundaryError becomes false,
 * none or nothing.
 */
#include "orvane/diagnostics/evidence/DiagnosticFileFolder.h"

#include "orvane/foundation/PrivateFileBoundary.h"

#include <fcntl.h>
#include <unistd.h>

namespace orvane {

DiagnosticFileFolder::DiagnosticFileFolder(const PrivateFileBoundary& files, Path root, Path directory)
    : DiagnosticFileFolder(files, [location = Location{std::move(root), std::move(directory)}] { return location; }) {}

DiagnosticFileFolder::DiagnosticFileFolder(const PrivateFileBoundary& files, std::function<Location()> locate)
    : files_(files), locate_(std::move(locate)) {}

DiagnosticFileFolder DiagnosticFileFolder::underPrivateRoot(const PrivateFileBoundary& files, Path relative) {
    // Captures `files` by reference, so the boundary must outlive the folder; the private root is
    // looked up on each call, and the directory is that root / relative.
    return DiagnosticFileFolder(files, [&files, relative = std::move(relative)] {
        const Path root = files.privateRoot();
        return Location{root, root / relative};
    });
}

bool DiagnosticFileFolder::ensureExists() const {
    try {
        // Computing the location sits inside the try, so a PrivateFileBoundaryError raised while
        // looking up the root also ends in false.
        const auto [root, directory] = location();
        files_.ensureDirectory(directory, root, true);
        return true;
    } catch (const PrivateFileBoundaryError&) {
        return false;
    }
}

std::optional<std::vector<DiagnosticFileFolder::Path>> DiagnosticFileFolder::entries() const {
    try {
        const auto [root, directory] = location();
        return files_.listDirectory(directory, root, std::nullopt);
    } catch (const PrivateFileBoundaryError&) {
        return std::nullopt;
    }
}

bool DiagnosticFileFolder::writeAtomically(std::string_view name, std::string_view contents) const {
    try {
        const auto [root, directory] = location();
        files_.writeFileAtomically(contents, directory / std::string(name), root);
        return true;
    } catch (const PrivateFileBoundaryError&) {
        return false;
    }
}

std::optional<DiagnosticFileFolder::Bytes> DiagnosticFileFolder::read(const Path& file,
                                                                      std::size_t maximumBytes) const {
    try {
        // Only the root is given to the boundary, so `file` is checked against the private root,
        // not against this folder.
        return files_.readFile(file, location().root, maximumBytes);
    } catch (const PrivateFileBoundaryError&) {
        return std::nullopt;
    }
}

std::optional<std::chrono::system_clock::time_point> DiagnosticFileFolder::modificationDate(const Path& file) const {
    try {
        return files_.modificationDate(file, location().root);
    } catch (const PrivateFileBoundaryError&) {
        return std::nullopt;
    }
}

void DiagnosticFileFolder::remove(const Path& file) const {
    try {
        // The standardized path's parent is opened under the root, giving that folder's descriptor
        // and the final name. unlinkat removes the name relative to that descriptor, and its
        // result is discarded.
        const auto [directory, name] =
            files_.openParentDirectory(PrivateFileBoundary::standardized(file), location().root, false);
        // Without AT_REMOVEDIR only the name goes: a link is removed as itself, and a folder is refused.
        (void)::unlinkat(directory.get(), name.c_str(), 0);
    } catch (const PrivateFileBoundaryError&) {
    }
}

} // namespace orvane
