/*
 * Builds the message from the code: subjectChanged gets its own text, and every other code,
 * callbackStillAnonymous included, gets the address text.
 */
#include "orvane/account/AnonymousIdentityLinkError.h"

namespace orvane {

AnonymousIdentityLinkError::AnonymousIdentityLinkError(AnonymousIdentityLinkErrorCode code)
    : CodedError(code, code == AnonymousIdentityLinkErrorCode::subjectChanged
                           ? "the verified account is not the account the code was for"
                           : "the verified account does not carry the requested address") {}

} // namespace orvane
