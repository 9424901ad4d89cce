#pragma once

#include "concurrency/Error.h"

#include <exception>
#include <string>
#include <string_view>

namespace orvane {

enum class ReadyResultOutboxErrorCode {
    invalidPayload,          // the payload breaks its rules, or its sidecar cannot be encoded
    resourceLimit,           // a size or count limit of the outbox, or a read that met a larger file
    capacityUnavailable,     // the free space of the volume is unknown
    lowDisk,                 // the free space would fall below the reserve a commit keeps
    requestIDCollision,      // a different result, or different audio, is staged under the same request ID
    corruptRecord,           // a staged record that cannot be trusted, or a lock file that is not empty
    insecureBoundary,        // a link, a foreign owner, a wrong type or wrong permissions on the way
    lockBusy,                // another process kept the outbox locked for the whole wait
    accountDirectoryMissing, // nothing to open: the account data, account, outbox or lock file does not exist
    ioFailure,               // any other failure of the system
};

std::string_view readyResultOutboxErrorCodeName(ReadyResultOutboxErrorCode code);

// The one error of the ready-result outbox. Equal when the codes are equal.
class ReadyResultOutboxError : public Error {
public:
    using Code = ReadyResultOutboxErrorCode;

    explicit ReadyResultOutboxError(Code code, std::string detail = {});

    Code code() const noexcept { return code_; }

    // What a failure of the file layer means for the outbox: an outbox error stays itself; refusals of the private
    // file boundary (a link, a foreign owner, a wrong type or mode, a path outside the root, ELOOP) are
    // insecureBoundary, its size refusals resourceLimit, everything else ioFailure.
    static ReadyResultOutboxError mapError(const std::exception_ptr& error);

    friend bool operator==(const ReadyResultOutboxError& a, const ReadyResultOutboxError& b) {
        return a.code_ == b.code_;
    }

private:
    Code code_;
};

// Runs `body`; whatever it throws leaves as the mapped outbox error.
template <class Body>
decltype(auto) withMappedOutboxErrors(Body&& body) {
    try {
        return body();
    } catch (...) {
        throw ReadyResultOutboxError::mapError(std::current_exception());
    }
}

// Runs `body`; an outbox with nothing to open (accountDirectoryMissing) gives `fallback` instead, for the operations
// that treat a missing outbox as nothing staged.
template <class T, class Body>
T fallbackWhenAccountDirectoryMissing(T fallback, Body&& body) {
    try {
        return body();
    } catch (const ReadyResultOutboxError& error) {
        if (error.code() != ReadyResultOutboxErrorCode::accountDirectoryMissing) {
            throw;
        }
        return fallback;
    }
}

} // namespace orvane
