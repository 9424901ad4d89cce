#pragma once

#include "platform/linux/ScopedDescriptor.h"

#include <expected>
#include <filesystem>
#include <string>

namespace orvane::platform::linux_host {

// The rules for files only this user may read or change: a folder is a folder of this user with mode 0700, a file
// is a regular file of this user with mode 0600. A wrong mode on an item of this user is repaired before the item is
// used; an item of another user is refused and left as it is, since whoever owns it could change it at any time.

enum class PrivateItemFault {
    systemError,         // a system call failed; the error holds its errno (ENOENT: the item does not exist)
    wrongOwner,          // the item belongs to another user
    wrongType,           // a file where a folder belongs, a folder, device or link where a file belongs, and so on
    insecurePermissions, // the mode is wrong and could not be repaired
};

struct PrivateItemError {
    PrivateItemFault fault = PrivateItemFault::systemError;
    int systemError = 0;

    bool isMissing() const;
    std::string describe() const;
};

// Opens the folder. With `create`, every missing folder on the way is made with mode 0700 and made durable in its
// parent before the walk goes on. Links on the way are followed (a configuration folder is often one); the folder
// reached must keep the rules.
[[nodiscard]] std::expected<ScopedDescriptor, PrivateItemError>
openPrivateDirectory(const std::filesystem::path& directory, bool create);

// Opens an existing file of the folder for reading, without following a link; it must keep the rules.
[[nodiscard]] std::expected<ScopedDescriptor, PrivateItemError> openPrivateFile(int directory, const std::string& name);

} // namespace orvane::platform::linux_host
