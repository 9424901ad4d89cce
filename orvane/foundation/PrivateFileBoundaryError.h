#pragma once

#include "concurrency/Error.h"

#include <cstdint>
#include <string_view>

namespace orvane {

enum class PrivateFileBoundaryErrorCode {
    ioFailure,           // a system call failed; errnoValue() holds its errno
    outsidePrivateRoot,  // not under the root, the root where a file is required, no usable last component, or "/"
    missingParent,       // a directory on the way does not exist (and was not to be created)
    symbolicLink,        // a component or the item itself is a symbolic link
    wrongOwner,          // not owned by the current user
    unexpectedFileType,  // a directory where a file was expected, or the other way round, or anything else
    insecurePermissions, // the permission bits are wrong and could not be repaired
    resourceLimit,       // a size or entry limit was exceeded
};

std::string_view privateFileBoundaryErrorCodeName(PrivateFileBoundaryErrorCode code);

// The one error of every confined file operation. Two errors are equal when their codes are equal and, for
// ioFailure, their errno values too. Callers tell "the file does not exist" (ioFailure with ENOENT, the folders above
// it exist) from "a folder on the way is missing" (missingParent).
class PrivateFileBoundaryError : public CodedError<PrivateFileBoundaryErrorCode> {
public:
    using Code = PrivateFileBoundaryErrorCode;

    explicit PrivateFileBoundaryError(Code code, std::int32_t errnoValue = 0);

    static PrivateFileBoundaryError ioFailure(std::int32_t errnoValue) {
        return PrivateFileBoundaryError(Code::ioFailure, errnoValue);
    }

    // The errno of an ioFailure; 0 for every other code.
    std::int32_t errnoValue() const { return errno_; }
    bool isIoFailure(std::int32_t errnoValue) const { return code() == Code::ioFailure && errno_ == errnoValue; }
    // ioFailure with ENOENT: the item itself is absent.
    bool isMissingItem() const;

    friend bool operator==(const PrivateFileBoundaryError& a, const PrivateFileBoundaryError& b) {
        return a.code() == b.code() && a.errno_ == b.errno_;
    }

private:
    std::int32_t errno_;
};

} // namespace orvane
