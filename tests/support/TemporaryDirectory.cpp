/*
 * Makes a uniquely named directory under the system temporary folder with mkdtemp and deletes the
 * whole tree on destruction. Before deleting, it gives the owner back access to every nested
 * folder so removal can descend into them. The free functions read a file whole, or truncate and
 * write it; only writing throws.
 */
#include "tests/support/TemporaryDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace orvane::testsupport {
namespace {

namespace fs = std::filesystem;

// Gives the owner back every folder of the tree, so that removal can reach into all of them.
void restoreOwnerAccess(const fs::path& folder) {
    // Failures are ignored here, and a folder that stays unreachable is left to remove_all, which
    // ignores errors too.
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    std::error_code walking;
    // The walk stops quietly at the first iteration error instead of throwing. Symbolic links to
    // directories are skipped, so the permission change never reaches outside the tree.
    for (fs::directory_iterator entry(folder, walking), end; !walking && entry != end; entry.increment(walking)) {
        if (entry->is_directory(ignored) && !entry->is_symlink(ignored)) {
            restoreOwnerAccess(entry->path());
        }
    }
}

void writeBytes(const fs::path& path, const char* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    out.close();
    // Checking after close catches a failure to open, to write or to flush, all with one test.
    if (!out) {
        throw std::runtime_error("cannot write the test file " + path.string());
    }
}

} // namespace

TemporaryDirectory::TemporaryDirectory() {
    // mkdtemp rewrites the six X characters in place, so pattern holds the created path
    // afterwards.
    std::string pattern = (fs::temp_directory_path() / "orvane-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "cannot make a temporary directory");
    }
    // canonical resolves any symbolic link along the temporary folder's path, so path_ is the real
    // location.
    path_ = fs::canonical(pattern);
}

TemporaryDirectory::~TemporaryDirectory() {
    // Access is restored first because remove_all cannot list or enter a folder whose owner
    // permissions were taken away.
    restoreOwnerAccess(path_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened leaves the stream failed, so both iterators are equal at once
    // and the result is empty.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, std::string_view contents) {
    writeBytes(path, contents.data(), contents.size());
}

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> contents) {
    writeBytes(path, reinterpret_cast<const char*>(contents.data()), contents.size());
}

} // namespace orvane::testsupport
