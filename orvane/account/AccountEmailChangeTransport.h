#pragma once

#include "concurrency/Error.h"
#include "concurrency/Task.h"
#include "orvane/account/AuthSession.h"
#include "platform/Uuid.h"
#include "platform/network/HttpFetch.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class HttpSession;
}

// Where the e-mail change verification goes: the configured hosted backend, unless the build registers by e-mail
// and uses the default project, which it then reaches through the website's origin.
struct AccountEmailChangeConfiguration {
    std::string hostedBackendURL;
    std::string defaultHostedBackendURL;
    std::string websiteURL;
    std::string anonKey;
};

// Verifies the code of an account e-mail change by posting it straight to the hosted backend's verify endpoint, so
// that the program itself decides what each reply means: the change is done (with the new session), the first of two
// confirmations was accepted, the backend refused, or the outcome is unknown. A value without state between calls.
class AccountEmailChangeTransport {
public:
    enum class FailureCode {
        invalidConfiguration, // the base address or the key cannot be used
        rejected,             // the backend definitely refused the verification
        outcomeUncertain,     // the verification may or may not have taken effect
    };

    class Failure : public CodedError<FailureCode> {
    public:
        explicit Failure(FailureCode code);
        friend bool operator==(const Failure& a, const Failure& b) { return a.code() == b.code(); }
    };

    struct Result {
        enum class Kind { completed, anotherConfirmationRequired };

        Kind kind = Kind::anotherConfirmationRequired;
        std::optional<AuthSession> session; // completed only

        static Result completed(AuthSession session) { return {Kind::completed, std::move(session)}; }
        static Result anotherConfirmationRequired() { return {}; }

        friend bool operator==(const Result&, const Result&) = default;
    };

    // One HTTP exchange; a 3xx answer is delivered as it is, never followed. The body may be cut after
    // `kMaximumReplyBytes` + 1 bytes: nothing longer is ever read.
    using Sender = std::function<concurrency::Task<platform::HttpDataResponse>(platform::HttpRequest)>;

    static constexpr std::size_t kMaximumReplyBytes = 65'536;
    static constexpr std::string_view kPartialConfirmationMessage =
        "Confirmation link accepted. Please proceed to confirm link sent to the other email";

    // Checks the base (an https origin with a host, an optional port, no credentials, query or fragment, and a path
    // of "" or "/") and the key (not empty); throws Failure(invalidConfiguration) otherwise.
    AccountEmailChangeTransport(std::string_view baseURL, std::string publicKey, Sender send);

    // From the configured hosted backend, over `session` (the process's shared session for these calls).
    static AccountEmailChangeTransport live(bool routeThroughWebsite, const AccountEmailChangeConfiguration& config,
                                            std::shared_ptr<platform::HttpSession> session);
    // The default sender: one exchange on `session`, redirects refused, at most `kMaximumReplyBytes` + 1 bytes read.
    static Sender defaultSender(std::shared_ptr<platform::HttpSession> session);

    const std::string& endpoint() const { return endpoint_; }

    // `email` is the address the code was sent to, `code` the code as typed, `expectedUserID` the account whose
    // address changes and `expectedEmail` the address it must carry once the change is complete. Invalid input
    // throws AccountEmailValidationError before anything is sent; otherwise a refusal is Failure(rejected) and
    // anything not known to have worked Failure(outcomeUncertain).
    concurrency::Task<Result> verify(std::string email, std::string code, platform::Uuid expectedUserID,
                                     std::string expectedEmail) const;

private:
    std::string endpoint_;
    std::string publicKey_;
    Sender send_;
};

} // namespace orvane
