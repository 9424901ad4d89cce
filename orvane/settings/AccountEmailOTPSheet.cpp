/*
 * A view model for the e-mail code sheet. Every property is computed from the role's published
 * state plus the typed e-mail and code, and any change to either fires the sheet's change signal.
 * Sends and verifications are spawned as tasks on the main executor inside the owner's scope,
 * guarded by a running flag that is cleared when they end. A verification reaches the sheet only
 * through a weak pointer, so it can end after the sheet closed or was destroyed without calling
 * it.
 */
#include "orvane/settings/AccountEmailOTPSheet.h"

#include "concurrency/ServiceScope.h"
#include "concurrency/Spawn.h"
#include "orvane/account/AccountEmailRules.h"
#include "orvane/settings/AccountEmailCodeRole.h"

namespace orvane {
namespace {

using OTPPhase = AccountEmailOTPState::Phase;

// Runs a validator for its verdict only; a validation error means the text fails, while any other
// exception passes through.
bool emailSheetCheckPasses(std::string_view text, std::string (*check)(std::string_view)) {
    try {
        (void)check(text);
        return true;
    } catch (const AccountEmailValidationError&) {
        return false;
    }
}

// The normalized address, or none when it is not valid; lets addresses be compared without
// throwing.
std::optional<std::string> emailSheetNormalized(std::string_view email) {
    try {
        return normalizeAccountEmail(email);
    } catch (const AccountEmailValidationError&) {
        return std::nullopt;
    }
}

// A verification started by the sheet. It holds the service, never the sheet: after the await the sheet may be closed
// or gone, and then nobody is called back.
concurrency::Task<void> verifyForSheet(std::weak_ptr<AccountEmailOTPSheet> weak,
                                       std::shared_ptr<AccountEmailCodeRole> service,
                                       std::function<void(AccountEmailOTPSheet&, std::optional<platform::Uuid>)> done) {
    // Taken before verifying: a verified code clears the pending attempt that says whether a session is replaced.
    std::optional<platform::Uuid> previousSubject;
    // Only a replacing attempt over a live, unretired session records who was signed in; otherwise
    // the callback gets none.
    if (service->pendingEmailOTPReplacesSession() && service->hasAuthenticatedSession() &&
        !service->sessionIsRetired()) {
        previousSubject = service->activeSessionUserID().get();
    }
    std::string code;
    // The code is read from the sheet at the start; a sheet already gone ends the task before
    // anything is sent.
    if (const std::shared_ptr<AccountEmailOTPSheet> sheet = weak.lock()) {
        code = sheet->code();
    } else {
        co_return;
    }
    const AccountEmailOTPState& state = service->accountEmailOTPState().get();
    // Nothing to verify: no pending attempt, an idle flow, or a failure with no e-mail left; the
    // service is not called.
    if (!service->pendingAttemptEmail() || state.phase == OTPPhase::idle ||
        (state.phase == OTPPhase::failed && !state.email)) {
        co_return;
    }
    co_await service->verifyAccountEmailOTP(std::move(code));
    // Only a verified phase goes on; a rejected code stays visible through the published state.
    if (service->accountEmailOTPState()->phase != OTPPhase::verified) {
        co_return;
    }
    // A sheet closed or released while waiting gets no callback, so neither onVerified nor finish
    // runs for it.
    if (const std::shared_ptr<AccountEmailOTPSheet> sheet = weak.lock(); sheet && !sheet->isClosed()) {
        done(*sheet, previousSubject);
    }
}

// A send started by the sheet; it holds the service so that the send outlives the sheet.
concurrency::Task<void> sendForSheet(std::shared_ptr<AccountEmailCodeRole> service, bool changingAccountEmail,
                                     bool switchingNamedAccount, std::string email) {
    if (changingAccountEmail) {
        co_await service->sendAccountEmailOTP(std::move(email));
    } else {
        co_await service->requestAccountEmailSignInCode(std::move(email), switchingNamedAccount);
    }
}

} // namespace

// Runs one send or verification the sheet started; until it ends, further presses of the sheet's buttons are ignored
// (two quick clicks land before the service has published that it is busy).
concurrency::Task<void> AccountEmailOTPSheet::runAction(std::weak_ptr<AccountEmailOTPSheet> weak,
                                                        concurrency::Task<void> action) {
    // The running flag is cleared whether the action ends or throws, so the buttons come back
    // either way; the exception is then rethrown.
    try {
        co_await std::move(action);
    } catch (...) {
        if (const std::shared_ptr<AccountEmailOTPSheet> sheet = weak.lock()) {
            sheet->actionRunning_ = false;
        }
        throw;
    }
    if (const std::shared_ptr<AccountEmailOTPSheet> sheet = weak.lock()) {
        sheet->actionRunning_ = false;
    }
}

void AccountEmailOTPSheet::startAction(concurrency::Task<void> action) {
    // Set before spawning, so a second click in the same turn is refused by the guards in
    // sendCode, requestNewCode and submit.
    actionRunning_ = true;
    scope_.spawn(main_, runAction(weak_from_this(), std::move(action)));
}

AccountEmailOTPSheet::AccountEmailOTPSheet(std::shared_ptr<AccountEmailCodeRole> service, concurrency::Executor& main,
                                           bool switchingNamedAccount, bool changingAccountEmail, Callbacks callbacks,
                                           concurrency::ServiceScope& scope)
    : service_(std::move(service)), main_(main), scope_(scope), switchingNamedAccount_(switchingNamedAccount),
      changingAccountEmail_(changingAccountEmail), callbacks_(std::move(callbacks)), lastFlowEmail_(flowEmail()) {
    // A new flow address means the typed code belonged to another attempt: a flow moving from one
    // address to another, or to idle, empties the code.
    observations_.push_back(service_->accountEmailOTPState().onDidChange([this](const AccountEmailOTPState&) {
        if (std::optional<std::string> now = flowEmail(); now != lastFlowEmail_) {
            lastFlowEmail_ = std::move(now);
            code_.clear();
        }
        notify();
    }));
    observations_.push_back(service_->authState().onDidChange([this](const SupabaseAuthState&) { notify(); }));
    observations_.push_back(
        service_->activeSessionUserID().onDidChange([this](const std::optional<platform::Uuid>&) { notify(); }));
}

void AccountEmailOTPSheet::setEmail(std::string email) {
    // Equal values are ignored, so a view writing back the same text fires no change.
    if (email == email_)
        return;
    email_ = std::move(email);
    notify();
}

void AccountEmailOTPSheet::setCode(std::string code) {
    if (code == code_)
        return;
    code_ = std::move(code);
    notify();
}

std::optional<std::string> AccountEmailOTPSheet::flowEmail() const {
    const AccountEmailOTPState& state = service_->accountEmailOTPState().get();
    return state.phase == OTPPhase::idle ? std::nullopt : state.email;
}

AccountEmailOTPSheet::Stage AccountEmailOTPSheet::stage() const {
    if (service_->accountEmailOTPState()->phase == OTPPhase::verified)
        return Stage::verified;
    // A pending attempt means a code was sent and is awaited; otherwise the e-mail is still being
    // typed.
    return service_->pendingAttemptEmail() ? Stage::code : Stage::email;
}

std::string AccountEmailOTPSheet::title() const {
    if (changingAccountEmail_)
        return std::string(kChangeEmailTitle);
    if (switchingNamedAccount_ || service_->hasVerifiedEmailIdentity())
        return std::string(kOtherAccountTitle);
    return std::string(kSignInTitle);
}

std::string AccountEmailOTPSheet::subtitle() const {
    switch (stage()) {
    case Stage::verified:
        return std::string(kVerifiedSubtitle);
    case Stage::code:
        // Names the flow's address, falling back to the typed one when the state has none.
        return std::string(kCodeSubtitlePrefix) + flowEmail().value_or(email_) + ".";
    case Stage::email:
        break;
    }
    if (changingAccountEmail_)
        return std::string(kChangeEmailSubtitle);
    if (switchingNamedAccount_ || service_->hasVerifiedEmailIdentity())
        return std::string(kOtherAccountSubtitle);
    return std::string(kSignInSubtitle);
}

bool AccountEmailOTPSheet::showsSwitchWarning() const {
    if (!service_->pendingEmailOTPReplacesSession())
        return false;
    const SupabaseAuthState& account = service_->authState().get();
    // With a replacing attempt and nobody signed in by e-mail, the warning always shows.
    if (account.phase != SupabaseAuthState::Phase::signedIn || !account.email)
        return true;
    const std::optional<std::string> typed = emailSheetNormalized(email_);
    const std::optional<std::string> signedIn = emailSheetNormalized(*account.email);
    // Normalized forms are compared, so two spellings the normalizer treats as equal raise no
    // warning; an address that fails on either side does.
    return !typed || !signedIn || *typed != *signedIn;
}

bool AccountEmailOTPSheet::isBusy() const {
    const OTPPhase phase = service_->accountEmailOTPState()->phase;
    return phase == OTPPhase::sending || phase == OTPPhase::verifying || phase == OTPPhase::verified;
}

bool AccountEmailOTPSheet::isSendCodeEnabled() const {
    // A failed phase blocks a plain send; requestNewCode resets the flow and sends without this
    // check.
    return stage() == Stage::email && !isBusy() && service_->accountEmailOTPState()->phase != OTPPhase::failed &&
           emailSheetCheckPasses(email_, normalizeAccountEmail);
}

bool AccountEmailOTPSheet::isConfirmEnabled() const {
    if (stage() != Stage::code || isBusy() || !emailSheetCheckPasses(code_, validateAccountEmailOTPCode))
        return false;
    // After a failure, confirming again is allowed only when the code itself was rejected, letting
    // the user correct it.
    return service_->accountEmailOTPState()->phase != OTPPhase::failed || service_->definiteCodeRejection();
}

std::optional<std::string> AccountEmailOTPSheet::errorMessage() const {
    const AccountEmailOTPState& state = service_->accountEmailOTPState().get();
    return state.phase == OTPPhase::failed ? std::optional<std::string>(state.message) : std::nullopt;
}

bool AccountEmailOTPSheet::showsRequestNewCode() const {
    return errorMessage() && service_->pendingAttemptEmail() && service_->definiteCodeRejection();
}

void AccountEmailOTPSheet::appear() {
    // Only fills an empty field, so text the user typed is kept; the pending attempt's address
    // wins over the flow's.
    if (!email_.empty())
        return;
    if (std::optional<std::string> pending = service_->pendingAttemptEmail()) {
        setEmail(std::move(*pending));
    } else if (std::optional<std::string> flow = flowEmail()) {
        setEmail(std::move(*flow));
    }
}

void AccountEmailOTPSheet::sendCode() {
    if (closed_ || actionRunning_ || !isSendCodeEnabled())
        return;
    startSend();
}

void AccountEmailOTPSheet::startSend() {
    // The outcome shows in the service's published state; the sheet keeps nothing of the send.
    startAction(sendForSheet(service_, changingAccountEmail_, switchingNamedAccount_, email_));
}

void AccountEmailOTPSheet::requestNewCode() {
    if (closed_ || actionRunning_ || !showsRequestNewCode())
        return;
    // Reset, then empty the code, then send to the e-mail still typed in the field.
    service_->resetAccountEmailOTP();
    setCode({});
    startSend();
}

void AccountEmailOTPSheet::submit() {
    if (closed_ || actionRunning_ || !isConfirmEnabled())
        return;
    startAction(verifyForSheet(weak_from_this(), service_,
                               [](AccountEmailOTPSheet& sheet, std::optional<platform::Uuid> previous) {
                                   // Runs only for a verified code on a still open sheet:
                                   // onVerified gets the user signed in before, then the sheet
                                   // finishes.
                                   if (sheet.callbacks_.onVerified)
                                       sheet.callbacks_.onVerified(previous);
                                   sheet.finish();
                               }));
}

void AccountEmailOTPSheet::close() {
    // Marked closed first, so a verification still running will not call back.
    closed_ = true;
    notify();
    finish();
}

void AccountEmailOTPSheet::disappear() {
    if (closed_)
        return;
    closed_ = true;
    notify();
}

void AccountEmailOTPSheet::finish() {
    // Only one of onFinish or dismiss runs; with neither set, finishing does nothing.
    if (callbacks_.onFinish) {
        callbacks_.onFinish();
    } else if (callbacks_.dismiss) {
        callbacks_.dismiss();
    }
}

} // namespace orvane
