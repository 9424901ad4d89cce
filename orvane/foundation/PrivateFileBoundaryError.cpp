/*
 * Builds the readable text and the stored errno of a PrivateFileBoundaryError. The errno is kept,
 * and shown in the text, only for ioFailure. For every other code it is zeroed, so two such errors
 * compare equal on their code alone.
 */
#include "orvane/foundation/PrivateFileBoundaryError.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace orvane {
namespace {

std::string describe(PrivateFileBoundaryErrorCode code, std::int32_t errnoValue) {
    std::string text = "private file boundary: ";
    text += privateFileBoundaryErrorCodeName(code);
    // Only ioFailure carries a system error, so only it gets the errno number and its strerror
    // text appended.
    if (code == PrivateFileBoundaryErrorCode::ioFailure) {
        text += " (errno " + std::to_string(errnoValue) + ": " + std::strerror(errnoValue) + ")";
    }
    return text;
}

} // namespace

std::string_view privateFileBoundaryErrorCodeName(PrivateFileBoundaryErrorCode code) {
    switch (code) {
    case PrivateFileBoundaryErrorCode::ioFailure:
        return "ioFailure";
    case PrivateFileBoundaryErrorCode::outsidePrivateRoot:
        return "outsidePrivateRoot";
    case PrivateFileBoundaryErrorCode::missingParent:
        return "missingParent";
    case PrivateFileBoundaryErrorCode::symbolicLink:
        return "symbolicLink";
    case PrivateFileBoundaryErrorCode::wrongOwner:
        return "wrongOwner";
    case PrivateFileBoundaryErrorCode::unexpectedFileType:
        return "unexpectedFileType";
    case PrivateFileBoundaryErrorCode::insecurePermissions:
        return "insecurePermissions";
    case PrivateFileBoundaryErrorCode::resourceLimit:
        return "resourceLimit";
    }
    // Reached only for a value outside the named enumerators, such as an integer cast to the enum.
    return "unknown";
}

// Forcing errno to 0 for other codes means wrongOwner built with 13 equals wrongOwner built with
// 0.
PrivateFileBoundaryError::PrivateFileBoundaryError(Code code, std::int32_t errnoValue)
    : CodedError(code, describe(code, code == Code::ioFailure ? errnoValue : 0)),
      errno_(code == Code::ioFailure ? errnoValue : 0) {}

bool PrivateFileBoundaryError::isMissingItem() const {
    return isIoFailure(ENOENT);
}

} // namespace orvane
