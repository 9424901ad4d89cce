#pragma once

#include "concurrency/Error.h"

namespace orvane {

enum class AnonymousIdentityLinkErrorCode {
    callbackStillAnonymous, // the verified account is anonymous or carries another address than the one asked for
    subjectChanged,         // the verified account is not the account whose address was linked or changed
};

// A verified or linked account that is not the one the code attempt was about.
class AnonymousIdentityLinkError : public CodedError<AnonymousIdentityLinkErrorCode> {
public:
    explicit AnonymousIdentityLinkError(AnonymousIdentityLinkErrorCode code);
};

// The backend accepted the code but answered without a session.
class OTPVerificationSessionMissingError : public Error {
public:
    OTPVerificationSessionMissingError() : Error("the code verification answered without a session") {}
};

} // namespace orvane
