/*
 * Gives outbox error codes their names and messages, and folds any caught exception into a
 * ReadyResultOutboxError by mapping the private file boundary's codes onto the outbox's coarser
 * ones.
 */
#include "orvane/history/ReadyResultOutboxError.h"

#include "orvane/foundation/PrivateFileBoundaryError.h"

#include <cerrno>

namespace orvane {
namespace {

using Code = ReadyResultOutboxErrorCode;
using BoundaryCode = PrivateFileBoundaryErrorCode;

// Every boundary failure about where a file is, what it is or who owns it becomes
// insecureBoundary. An I/O failure does too when errno is ELOOP, which POSIX reports when a
// symbolic link is met where following one is refused.
Code codeForBoundaryError(const PrivateFileBoundaryError& error) {
    switch (error.code()) {
    case BoundaryCode::outsidePrivateRoot:
    case BoundaryCode::missingParent:
    case BoundaryCode::symbolicLink:
    case BoundaryCode::wrongOwner:
    case BoundaryCode::unexpectedFileType:
    case BoundaryCode::insecurePermissions:
        return Code::insecureBoundary;
    case BoundaryCode::resourceLimit:
        return Code::resourceLimit;
    case BoundaryCode::ioFailure:
        return error.errnoValue() == ELOOP ? Code::insecureBoundary : Code::ioFailure;
    }
    // Reached only for a code outside the enumerators listed above.
    return Code::ioFailure;
}

} // namespace

std::string_view readyResultOutboxErrorCodeName(ReadyResultOutboxErrorCode code) {
    switch (code) {
    case Code::invalidPayload:
        return "invalidPayload";
    case Code::resourceLimit:
        return "resourceLimit";
    case Code::capacityUnavailable:
        return "capacityUnavailable";
    case Code::lowDisk:
        return "lowDisk";
    case Code::requestIDCollision:
        return "requestIDCollision";
    case Code::corruptRecord:
        return "corruptRecord";
    case Code::insecureBoundary:
        return "insecureBoundary";
    case Code::lockBusy:
        return "lockBusy";
    case Code::accountDirectoryMissing:
        return "accountDirectoryMissing";
    case Code::ioFailure:
        return "ioFailure";
    }
    return "ioFailure";
}

// The message is the prefix and the code's name, plus a colon and the detail only when the detail
// is non-empty, for example "ready-result outbox: lowDisk".
ReadyResultOutboxError::ReadyResultOutboxError(Code code, std::string detail)
    : Error("ready-result outbox: " + std::string(readyResultOutboxErrorCodeName(code)) +
            (detail.empty() ? "" : ": " + detail)),
      code_(code) {}

// Outbox errors pass through unchanged, and boundary errors keep their text as the detail. Any
// other std::exception becomes ioFailure with its text, and a non-standard exception becomes
// ioFailure with no detail.
ReadyResultOutboxError ReadyResultOutboxError::mapError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ReadyResultOutboxError& outbox) {
        return outbox;
    } catch (const PrivateFileBoundaryError& boundary) {
        return ReadyResultOutboxError(codeForBoundaryError(boundary), boundary.what());
    } catch (const std::exception& other) {
        return ReadyResultOutboxError(Code::ioFailure, other.what());
    } catch (...) {
        return ReadyResultOutboxError(Code::ioFailure);
    }
}

} // namespace orvane
