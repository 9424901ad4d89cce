/*
 * Wraps the auth service test world and replaces its e-mail operations with coroutines that record
 * each call and then play a scripted step. Each step is a virtual-time delay followed by an error
 * or success. Each operation takes the front of its own queue. Verified sessions and adopted
 * change sessions are written to the world's stored session, and resolveSession reads it back, so
 * a verification is seen by later lookups. make must be called before any operation that reads
 * `service`.
 */
#pragma once

#include "concurrency/Sleep.h"
#include "concurrency/Spawn.h"
#include "orvane/account/SupabaseAuthService.h"
#include "tests/orvane/account/SupabaseAuthServiceFixture.h"

#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::testsupport {

// How the scripted backend answers one call: after `delay` of virtual time, with `error` or with success.
struct EmailOTPStep {
    std::chrono::milliseconds delay{0};
    // A null pointer means the call succeeds; otherwise it is rethrown after the delay.
    std::exception_ptr error;
};

// The account session service with its e-mail steps scripted on virtual time: code requests, address updates,
// code verifications, e-mail change verifications and the session put into the client. Every call is recorded.
// Calls without a script answer at once with success.
class EmailOTPServiceRig {
public:
    struct CodeRequest {
        std::string email;
        bool shouldCreateUser = false;
    };
    struct Verification {
        std::string email;
        std::string code;
        AccountEmailOTPMode mode = AccountEmailOTPMode::signIn;
    };
    struct VerifyAnswer {
        EmailOTPStep step;
        // Verification code copies the scripted session if present, else dereferences
        // defaultVerifiedSession, which must then be set.
        std::optional<AuthSession> session; // none: `defaultVerifiedSession`
    };
    struct ChangeAnswer {
        EmailOTPStep step;
        // Returned as it is after the step plays, once any delay has passed and no error was
        // thrown.
        AccountEmailChangeTransport::Result result;
    };

    EmailOTPServiceRig() {
        world.operations.signInWithEmailOTP = [this](std::string email, bool create) -> concurrency::Task<void> {
            codeRequests.push_back({email, create});
            // Records the request before playing the step, so a failed or delayed request is still
            // counted.
            co_await play(nextOf(requestSteps));
        };
        world.operations.updateUserEmail = [this](std::string email) -> concurrency::Task<AuthUser> {
            updates.push_back(email);
            AuthUser user;
            // The returned user's id is updateAnswersUser if set, else the active session's user
            // id, else an empty Uuid.
            user.id = updateAnswersUser.value_or(service->activeSessionUserID().get().value_or(platform::Uuid{}));
            user.email = email;
            co_await play(nextOf(updateSteps));
            co_return user;
        };
        world.operations.verifyEmailOTP = [this](std::string email, std::string code,
                                                 AccountEmailOTPMode mode) -> concurrency::Task<AuthSession> {
            verifications.push_back({email, code, mode});
            // An empty queue gives a default answer: no delay, no error, and the default session.
            VerifyAnswer answer = verifyAnswers.empty() ? VerifyAnswer{} : std::move(verifyAnswers.front());
            if (!verifyAnswers.empty()) {
                verifyAnswers.pop_front();
            }
            co_await play(answer.step);
            AuthSession session = answer.session ? *answer.session : *defaultVerifiedSession;
            // Turning storesVerifiedSession off leaves the stored session as it was after a
            // verification.
            if (storesVerifiedSession) {
                world.storedSession = session; // the client stores what it verified
            }
            co_return session;
        };
        world.operations.emailChangeVerification =
            [this](std::string email, std::string code, platform::Uuid user,
                   std::string target) -> concurrency::Task<AccountEmailChangeTransport::Result> {
            (void)user;
            (void)target;
            // Recorded with the link mode; the user and target arguments are not recorded.
            changeVerifications.push_back({email, code, AccountEmailOTPMode::linkAnonymousIdentity});
            // Every call takes one scripted answer, so a test must queue one for each expected
            // change verification.
            ChangeAnswer answer = std::move(changeAnswers.front());
            changeAnswers.pop_front();
            co_await play(answer.step);
            co_return answer.result;
        };
        world.operations.adoptEmailChangeSession = [this](AuthSession session) -> concurrency::Task<void> {
            adoptedChangeSessions.push_back(session);
            world.storedSession = session;
            co_return;
        };
        world.operations.resolveSession = [this]() -> concurrency::Task<AuthSession> {
            ++storedLookups;
            // A lookup with nothing stored fails, which stands for a client holding no session.
            if (!world.storedSession) {
                throw std::runtime_error("nothing stored");
            }
            co_return *world.storedSession;
        };
    }

    std::shared_ptr<SupabaseAuthService>
    make(AppAuthenticationExperience experience = AppAuthenticationExperience::emailRegistration) {
        service = world.make(experience);
        return service;
    }

    // Makes `session` the live, stored session.
    void signIn(const AuthSession& session) {
        world.storedSession = session;
        // Stores the session before adopting it, so lookups the service makes during adoption find
        // it.
        ASSERT_TRUE(service->adoptSession(session, false));
    }

    AuthSession named(std::string_view subject, const platform::Uuid& id, std::string email, bool confirmed = true) {
        AuthSession session = world.session(subject, id, false);
        session.user.email = std::move(email);
        if (confirmed) {
            // Confirmation time comes from the virtual wall clock, so it follows the test's
            // advances.
            session.user.emailConfirmedAt = world.time.wallNow();
        }
        return session;
    }

    template <class T>
    concurrency::TaskHandle<T> start(concurrency::Task<T> task) {
        return concurrency::spawn(world.time.main(), std::move(task));
    }

    // Five virtual seconds covers only scripted delays shorter than that; longer ones need their
    // own advance.
    void settle() { world.time.advance(std::chrono::seconds(5)); }

    const AccountEmailOTPState& otp() const { return service->accountEmailOTPState().get(); }

    SupabaseAuthServiceWorld world;
    std::shared_ptr<SupabaseAuthService> service;
    std::deque<EmailOTPStep> requestSteps;
    std::deque<EmailOTPStep> updateSteps;
    std::deque<VerifyAnswer> verifyAnswers;
    std::deque<ChangeAnswer> changeAnswers;
    std::optional<platform::Uuid> updateAnswersUser;
    std::optional<AuthSession> defaultVerifiedSession;
    bool storesVerifiedSession = true;
    std::vector<CodeRequest> codeRequests;
    std::vector<std::string> updates;
    std::vector<Verification> verifications;
    std::vector<Verification> changeVerifications;
    std::vector<AuthSession> adoptedChangeSessions;
    int storedLookups = 0;

private:
    // An empty queue yields a default step, which succeeds at once.
    static EmailOTPStep nextOf(std::deque<EmailOTPStep>& steps) {
        if (steps.empty()) {
            return {};
        }
        EmailOTPStep step = steps.front();
        steps.pop_front();
        return step;
    }

    static concurrency::Task<void> play(EmailOTPStep step) {
        if (step.delay.count() > 0) {
            co_await concurrency::sleepFor(step.delay);
        }
        // The delay is played before the error, so a failing call still takes its scripted time.
        if (step.error) {
            std::rethrow_exception(step.error);
        }
    }
};

} // namespace orvane::testsupport
