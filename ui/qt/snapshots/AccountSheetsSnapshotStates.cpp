/*
 * Builds the e-mail code sheet's snapshot states. Each state names an arrangement.
 * accountEmailSheet turns that arrangement into a maker that loads the sheet's QML file, makes an
 * AccountEmailSnapshotService held in the arranged code-flow state, and builds an
 * AccountEmailOTPSheet over that service. The maker then makes the sheet appear, types in the
 * arranged e-mail and code, and wraps the sheet in the adapter the view binds. The service answers
 * every query from its arrangement, and its requests finish at once without changing what it
 * publishes.
 */
#include "ui/qt/snapshots/SnapshotStates.h"

#include "orvane/settings/AccountEmailCodeRole.h"
#include "orvane/settings/AccountEmailOTPSheet.h"
#include "ui/qt/settings/AccountEmailOTPSheetAdapter.h"

namespace orvane::ui {

using namespace snapshot_kit;

namespace {

// The account service as a snapshot of the e-mail code sheet needs it: a code flow standing still in the state the
// snapshot names. Nothing a snapshot does reaches it.
class AccountEmailSnapshotService final : public AccountEmailCodeRole {
public:
    // With every default kept, this gives an idle code flow, no pending address, no definite
    // rejection, no session replacement and a signed-out account. The wrongCode state sets
    // rejection, and the switch state sets replacesSession with a signed-in account.
    struct Arrangement {
        AccountEmailOTPState otp = AccountEmailOTPState::idle();
        std::optional<std::string> pending = std::nullopt;
        bool rejection = false;
        bool replacesSession = false;
        SupabaseAuthState account = SupabaseAuthState::signedOut();
    };
    // otp_ and auth_ are initialised from arrangement_ after it has been moved in. This works
    // because arrangement_ is declared before them.
    explicit AccountEmailSnapshotService(Arrangement arrangement)
        : arrangement_(std::move(arrangement)), otp_(arrangement_.otp), auth_(arrangement_.account) {}

    const concurrency::Published<AccountEmailOTPState>& accountEmailOTPState() const override { return otp_; }
    const concurrency::Published<SupabaseAuthState>& authState() const override { return auth_; }
    // Nothing writes to it after construction, so no user ID is published.
    const concurrency::Published<std::optional<platform::Uuid>>& activeSessionUserID() const override { return user_; }
    // Returned unchanged on every call, which keeps the code stage pointed at the arranged
    // address.
    std::optional<std::string> pendingAttemptEmail() const override { return arrangement_.pending; }
    bool definiteCodeRejection() const override { return arrangement_.rejection; }
    bool hasVerifiedEmailIdentity() const override { return false; }
    bool pendingEmailOTPReplacesSession() const override { return arrangement_.replacesSession; }
    bool hasAuthenticatedSession() const override { return false; }
    bool sessionIsRetired() const override { return false; }
    // Each request completes at once without touching otp_, so the sheet stays at the stage the
    // arrangement set.
    concurrency::Task<void> sendAccountEmailOTP(std::string) override { co_return; }
    concurrency::Task<void> requestAccountEmailSignInCode(std::string, bool) override { co_return; }
    concurrency::Task<void> verifyAccountEmailOTP(std::string) override { co_return; }
    void resetAccountEmailOTP() override {}

private:
    Arrangement arrangement_;
    concurrency::Published<AccountEmailOTPState> otp_;
    concurrency::Published<SupabaseAuthState> auth_;
    concurrency::Published<std::optional<platform::Uuid>> user_;
};

// switching and changing go straight to the sheet's constructor. email and code are typed into the
// sheet after it appears.
struct AccountEmailSheetArrangement {
    AccountEmailSnapshotService::Arrangement service = {};
    bool switching = false;
    bool changing = false;
    std::string email = {};
    std::string code = {};
};

// The arrangement is copied into the maker, so each view creation starts from the same values.
ViewMaker accountEmailSheet(AccountEmailSheetArrangement arrangement) {
    return moduleFile("settings/AccountEmailOTPSheet.qml", [arrangement](SnapshotScene& scene) {
        // The shared service is made through makeFixture against the scene, and the sheet receives
        // that shared pointer.
        auto& service = makeFixture<std::shared_ptr<AccountEmailSnapshotService>>(
            scene, std::make_shared<AccountEmailSnapshotService>(arrangement.service));
        // Default-constructed callbacks, with the scene's main executor and scope.
        auto sheet = std::make_shared<AccountEmailOTPSheet>(service, scene.time.main(), arrangement.switching,
                                                            arrangement.changing, AccountEmailOTPSheet::Callbacks{},
                                                            scene.time.scope());
        // appear is called first, and the arranged values are typed only after it.
        sheet->appear();
        // An empty e-mail is not typed at all. The code, by contrast, is always set.
        if (!arrangement.email.empty())
            sheet->setEmail(arrangement.email);
        sheet->setCode(arrangement.code);
        // The adapter takes the sheet by move and is the view model the maker returns.
        return std::make_unique<AccountEmailOTPSheetAdapter>(std::move(sheet));
    });
}

} // namespace

// The e-mail code sheet at 430 × 400, stage by stage: the e-mail stage empty, filled and sending, in the change
// mode, the code stage of a switch with its warning, a wrong code with "Запросить новый код", and verified.
std::vector<ViewState> accountSheetsSnapshotStates() {
    // The sheet size shared by every state.
    const QSize size{430, 400};
    // One address shared by the arrangements and the texts expected from them, such as the sending
    // state's input.
    const std::string mail = "anna@example.com";
    // Every state samples the sheet at share {0.97, 0.02} and expects the canvas token.
    const PixelProbe canvas{.objectName = "accountEmailSheet", .share = {0.97, 0.02}, .expected = token("canvas")};
    // Samples a button at share {0.06, 0.5} and expects the accent token. The filled and switch
    // states use it, and they expect their button at opacity 1.0 rather than the 0.45 of the empty
    // and sending states.
    auto accentButton = [](const char* name) {
        return PixelProbe{.objectName = name, .share = {0.06, 0.5}, .expected = token("accent")};
    };
    // The filled state types an address with spaces and capitals and expects the input to show it
    // exactly as typed. The switch state arranges a signed-in account and replacesSession, and it
    // expects the switch warning. The wrongCode state expects that warning hidden.
    return {
        {.name = "accountEmail.email.empty",
         .size = size,
         .makeView = accountEmailSheet({}),
         .items = {{.objectName = "accountEmailSheetTitle", .text = "Вход в Tavrin"},
                   {.objectName = "accountEmailSheetSubtitle", .text = "Введите почту, чтобы сохранить доступ."},
                   {.objectName = "account-email-otp-emailPlaceholder", .text = "Электронная почта"},
                   {.objectName = "accountEmailSheetSendCodeLabel", .text = "Получить код"},
                   {.objectName = "accountEmailSheetSendCode", .opacity = 0.45},
                   {.objectName = "account-email-otp-code", .shown = false},
                   {.objectName = "accountEmailSheetProgress", .shown = false},
                   {.objectName = "accountEmailSheetError", .shown = false},
                   {.objectName = "accountEmailSheetCloseLabel", .text = "Закрыть"}},
         .probes = {canvas}},
        {.name = "accountEmail.email.filled",
         .size = size,
         .makeView = accountEmailSheet({.email = " Anna@Example.com "}),
         .items = {{.objectName = "account-email-otp-emailInput", .text = " Anna@Example.com "},
                   {.objectName = "account-email-otp-emailPlaceholder", .shown = false},
                   {.objectName = "accountEmailSheetSendCode", .opacity = 1.0}},
         .probes = {canvas, accentButton("accountEmailSheetSendCode")}},
        {.name = "accountEmail.email.sending",
         .size = size,
         .makeView = accountEmailSheet({.service = {.otp = AccountEmailOTPState::sending(mail)}}),
         .items = {{.objectName = "account-email-otp-emailInput", .text = mail},
                   {.objectName = "accountEmailSheetSendCode", .opacity = 0.45},
                   {.objectName = "accountEmailSheetProgress"}},
         .probes = {canvas}},
        {.name = "accountEmail.email.change",
         .size = size,
         .makeView = accountEmailSheet({.switching = true, .changing = true}),
         .items = {{.objectName = "accountEmailSheetTitle", .text = "Изменить почту"},
                   {.objectName = "accountEmailSheetSubtitle",
                    .text = "Введите новую почту — мы отправим на неё код подтверждения."}},
         .probes = {canvas}},
        {.name = "accountEmail.code.switch",
         .size = size,
         .makeView = accountEmailSheet({.service = {.otp = AccountEmailOTPState::codeSent(mail),
                                                    .pending = mail,
                                                    .replacesSession = true,
                                                    .account = SupabaseAuthState::signedIn("boris@example.com")},
                                        .switching = true,
                                        .code = "123-456"}),
         .items = {{.objectName = "accountEmailSheetTitle", .text = "Войти в другой аккаунт"},
                   {.objectName = "accountEmailSheetSubtitle", .text = "Введите код из письма на anna@example.com."},
                   {.objectName = "account-email-otp-email", .shown = false},
                   {.objectName = "account-email-otp-codeInput", .text = "123-456"},
                   {.objectName = "accountEmailSheetSwitchWarning",
                    .text = "Вы войдёте в другой аккаунт. История диктовок останется в прежнем аккаунте."},
                   {.objectName = "accountEmailSheetConfirmLabel", .text = "Подтвердить"},
                   {.objectName = "accountEmailSheetConfirm", .opacity = 1.0}},
         .probes = {canvas, accentButton("accountEmailSheetConfirm")}},
        {.name = "accountEmail.code.wrongCode",
         .size = size,
         .makeView = accountEmailSheet({.service = {.otp = AccountEmailOTPState::failed(mail, "Неверный код."),
                                                    .pending = mail,
                                                    .rejection = true},
                                        .code = "654321"}),
         .items = {{.objectName = "accountEmailSheetErrorMessage", .text = "Неверный код."},
                   {.objectName = "accountEmailSheetNewCodeLabel", .text = "Запросить новый код"},
                   {.objectName = "accountEmailSheetSwitchWarning", .shown = false},
                   {.objectName = "accountEmailSheetConfirm", .opacity = 1.0}},
         .probes = {canvas}},
        {.name = "accountEmail.verified",
         .size = size,
         .makeView = accountEmailSheet({.service = {.otp = AccountEmailOTPState::verified(mail)}}),
         .items = {{.objectName = "accountEmailSheetSubtitle", .text = "Вход выполнен. Обновляем доступ…"},
                   {.objectName = "account-email-otp-email", .shown = false},
                   {.objectName = "account-email-otp-code", .shown = false},
                   {.objectName = "accountEmailSheetProgress"},
                   {.objectName = "accountEmailSheetClose", .opacity = 1.0}},
         .probes = {canvas}},
    };
}

} // namespace orvane::ui
