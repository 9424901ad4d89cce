/*
 * Checks that ReadyResultOutboxError::mapError turns any captured exception into an outbox error
 * code. Outbox errors keep their code, file-boundary errors map by their kind, and anything else
 * becomes an I/O failure.
 */
#include "orvane/history/ReadyResultOutboxError.h"
#include "orvane/foundation/PrivateFileBoundaryError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

namespace orvane {
namespace {

using OutboxCode = ReadyResultOutboxErrorCode;
using BoundaryCode = PrivateFileBoundaryErrorCode;

TEST(ReadyResultOutboxError, MapsEveryFailureOfTheFileLayerToWhatItMeansForTheOutbox) {
    // Each case pairs an exception with the outbox code it must map to. The exception is held as a
    // std::exception_ptr, the way a catch-all handler would hold it.
    struct Case {
        std::exception_ptr error;
        OutboxCode expected;
    };
    // Six boundary kinds mean the private folder cannot be trusted, so they become
    // insecureBoundary. An I/O failure with ELOOP, the errno of symbolic-link traversal, joins
    // them. ENOSPC, a std::runtime_error and even a thrown int fall back to ioFailure.
    const Case cases[] = {
        {std::make_exception_ptr(ReadyResultOutboxError(OutboxCode::lockBusy)), OutboxCode::lockBusy},
        {std::make_exception_ptr(PrivateFileBoundaryError(BoundaryCode::outsidePrivateRoot)),
         OutboxCode::insecureBoundary},
        {std::make_exception_ptr(PrivateFileBoundaryError(BoundaryCode::missingParent)), OutboxCode::insecureBoundary},
        {std::make_exception_ptr(PrivateFileBoundaryError(BoundaryCode::symbolicLink)), OutboxCode::insecureBoundary},
        {std::make_exception_ptr(PrivateFileBoundaryError(BoundaryCode::wrongOwner)), OutboxCode::insecureBoundary},
        {std::make_exception_ptr(PrivateFileBoundaryError(BoundaryCode::unexpectedFileType)),
         OutboxCode::insecureBoundary},
        {std::make_exception_ptr(PrivateFileBoundaryError(BoundaryCode::insecurePermissions)),
         OutboxCode::insecureBoundary},
        {std::make_exception_ptr(PrivateFileBoundaryError(BoundaryCode::resourceLimit)), OutboxCode::resourceLimit},
        {std::make_exception_ptr(PrivateFileBoundaryError::ioFailure(ELOOP)), OutboxCode::insecureBoundary},
        {std::make_exception_ptr(PrivateFileBoundaryError::ioFailure(ENOSPC)), OutboxCode::ioFailure},
        {std::make_exception_ptr(std::runtime_error("other")), OutboxCode::ioFailure},
        {std::make_exception_ptr(42), OutboxCode::ioFailure},
    };
    for (const Case& c : cases) {
        const ReadyResultOutboxError mapped = ReadyResultOutboxError::mapError(c.error);
        // what() is streamed so that a failing case shows the message of the mapped error.
        EXPECT_EQ(mapped.code(), c.expected) << mapped.what();
    }
}

} // namespace
} // namespace orvane
