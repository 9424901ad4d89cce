#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace orvane {

// Whether `error` is the hosted backend's refusal saying that the address already belongs to another account: a
// 422 whose error code is "email_exists", or whose body (at most 16 KiB, a JSON object) says so in every one of its
// "code" and "error_code" members that are strings.
bool isAccountEmailConflict(const std::exception_ptr& error);

// The text the sign-in sheet shows for a failure of e-mail sign-in, identity linking or e-mail change. Never fails:
// anything unknown reads as a connection problem. `supportEmail` is named in the conflict text.
std::string accountEmailFailureMessage(const std::exception_ptr& error, std::string_view supportEmail);

} // namespace orvane
