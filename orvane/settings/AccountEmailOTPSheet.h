#pragma once

#include "concurrency/Published.h"
#include "concurrency/Signal.h"
#include "concurrency/Subscription.h"
#include "concurrency/Task.h"
#include "platform/Uuid.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
namespace concurrency {
class Executor;
class ServiceScope;
} // namespace concurrency
class AccountEmailCodeRole;

// The sheet in which the user signs in with a mailed one-time code: type the e-mail, get a code, type it, confirm.
// The caller picks the purpose (plain sign-in, another named account, a new e-mail for this account). The sheet drives
// the account service and mirrors its published e-mail code state; of its own it keeps only the typed e-mail and code
// and whether it was closed. Work it starts runs on as tasks of the main executor after the sheet closes or is gone,
// in the scope of the service's owner (whose stop cancels them and waits for their end, so none outlives the service);
// a verification that ends after the sheet closed calls nobody back. Every change the view shows fires
// `onChange`. Main thread.
class AccountEmailOTPSheet : public std::enable_shared_from_this<AccountEmailOTPSheet> {
public:
    enum class Stage { email, code, verified };

    static constexpr std::string_view kSignInTitle = "Вход в Tavrin";
    static constexpr std::string_view kOtherAccountTitle = "Войти в другой аккаунт";
    static constexpr std::string_view kChangeEmailTitle = "Изменить почту";
    static constexpr std::string_view kSignInSubtitle = "Введите почту, чтобы сохранить доступ.";
    static constexpr std::string_view kChangeEmailSubtitle =
        "Введите новую почту — мы отправим на неё код подтверждения.";
    static constexpr std::string_view kOtherAccountSubtitle =
        "Введите почту другого аккаунта — мы отправим на неё код для входа.";
    static constexpr std::string_view kVerifiedSubtitle = "Вход выполнен. Обновляем доступ…";
    static constexpr std::string_view kCodeSubtitlePrefix = "Введите код из письма на ";
    static constexpr std::string_view kSwitchWarning =
        "Вы войдёте в другой аккаунт. История диктовок останется в прежнем аккаунте.";
    static constexpr std::string_view kEmailPlaceholder = "Электронная почта";
    static constexpr std::string_view kCodePlaceholder = "Код из письма";
    static constexpr std::string_view kSendCodeTitle = "Получить код";
    static constexpr std::string_view kConfirmTitle = "Подтвердить";
    static constexpr std::string_view kNewCodeTitle = "Запросить новый код";
    static constexpr std::string_view kCloseTitle = "Закрыть";
    static constexpr std::string_view kEmailFieldIdentifier = "account-email-otp-email";
    static constexpr std::string_view kCodeFieldIdentifier = "account-email-otp-code";

    // Layout, in points: a leading column, spacing 18, inset 28, exactly 430 wide, on canvas. Title 20 semibold, the
    // line under it 13, the switch warning and the error 12, both in secondary text.
    static constexpr double kWidth = 430;
    static constexpr double kSpacing = 18;
    static constexpr double kInset = 28;
    static constexpr double kTitleSize = 20;
    static constexpr double kSubtitleSize = 13;
    static constexpr double kNoteSize = 12;

    struct Callbacks {
        // Called instead of `dismiss` when present, after a verified code and on "Закрыть".
        std::function<void()> onFinish;
        // Once after a verified code: the account signed in before, when the code replaced its session.
        std::function<void(std::optional<platform::Uuid>)> onVerified;
        // Closes the sheet when there is no `onFinish`.
        std::function<void()> dismiss;
    };

    AccountEmailOTPSheet(std::shared_ptr<AccountEmailCodeRole> service, concurrency::Executor& main,
                         bool switchingNamedAccount, bool changingAccountEmail, Callbacks callbacks,
                         concurrency::ServiceScope& scope);
    AccountEmailOTPSheet(const AccountEmailOTPSheet&) = delete;
    AccountEmailOTPSheet& operator=(const AccountEmailOTPSheet&) = delete;

    bool switchingNamedAccount() const { return switchingNamedAccount_; }
    bool changingAccountEmail() const { return changingAccountEmail_; }

    // ---- The typed values.
    const std::string& email() const { return email_; }
    const std::string& code() const { return code_; }
    void setEmail(std::string email);
    void setCode(std::string code);

    // ---- What the view shows, worked out afresh at every read.
    Stage stage() const;
    std::string title() const;
    std::string subtitle() const;
    bool showsSwitchWarning() const;
    // Sending, verifying or verified: the small progress indicator is up and no send or confirmation can start.
    bool isBusy() const;
    bool isSendCodeEnabled() const;
    bool isConfirmEnabled() const;
    // The service's failure text, verbatim; none unless its state is failed.
    std::optional<std::string> errorMessage() const;
    bool showsRequestNewCode() const;
    bool isClosed() const { return closed_; }

    concurrency::Subscription onChange(std::function<void()> callback) const { return changed_.connect(callback); }

    // ---- Actions.
    // The sheet came on screen: an empty e-mail field takes the pending attempt's e-mail, else the flow e-mail.
    void appear();
    // "Получить код".
    void sendCode();
    // "Запросить новый код": the flow is reset, the code emptied, and a new code asked for the same e-mail.
    void requestNewCode();
    // "Подтвердить".
    void submit();
    // "Закрыть".
    void close();
    // The sheet went away by any route.
    void disappear();

private:
    static concurrency::Task<void> runAction(std::weak_ptr<AccountEmailOTPSheet> weak, concurrency::Task<void> action);
    std::optional<std::string> flowEmail() const;
    void startAction(concurrency::Task<void> action);
    void startSend();
    void finish();
    void notify() const { changed_.emit(); }

    std::shared_ptr<AccountEmailCodeRole> service_;
    concurrency::Executor& main_;
    concurrency::ServiceScope& scope_;
    const bool switchingNamedAccount_;
    const bool changingAccountEmail_;
    Callbacks callbacks_;
    bool closed_ = false;
    bool actionRunning_ = false;
    std::string email_;
    std::string code_;
    std::optional<std::string> lastFlowEmail_;
    mutable concurrency::Signal<> changed_;
    std::vector<concurrency::Subscription> observations_;
};

} // namespace orvane
