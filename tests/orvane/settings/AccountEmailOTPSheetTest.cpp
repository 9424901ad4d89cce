/*
 * Tests the e-mail code sheet against the service double on virtual time. Each test builds an
 * EmailSheetWorld and presents a sheet with its purpose flags (switching account, changing
 * e-mail). It then either sets the double's published state directly to check what the sheet
 * derives from it, or drives the sheet's actions and advances one kStep so the double's send or
 * verify completes. Callbacks are counted in the world, so tests check how often onFinish, dismiss
 * and onVerified fire and with which replaced account. The last test runs the sheet in its own
 * ServiceScope to see what a stop does to a send in flight.
 */
#include "orvane/settings/AccountEmailOTPSheet.h"

#include "concurrency/ServiceScope.h"
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "tests/orvane/settings/AccountEmailCodeServiceDouble.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Stage = AccountEmailOTPSheet::Stage;
using EmailSheetDouble = testsupport::AccountEmailCodeServiceDouble;

// The signed-in user that the switching tests expect onVerified to name as the account left.
const platform::Uuid kEmailSheetAnna = *platform::Uuid::parse("77777777-aaaa-4bbb-8ccc-00000000000a");

// The sheet over the service double, with its three callbacks counted.
struct EmailSheetWorld {
    concurrency::VirtualTime time;
    std::shared_ptr<EmailSheetDouble> service = std::make_shared<EmailSheetDouble>();
    // When false, present leaves onFinish unset so the sheet's closing goes through dismiss
    // instead; the closing test checks both ways.
    bool withFinish = true;
    int finishes = 0;
    int dismissals = 0;
    // One entry per onVerified call, holding the replaced account it was given or none.
    std::vector<std::optional<platform::Uuid>> verified;

    // Runs out the sheet's pending tasks before the members, the service double among them, are
    // destroyed.
    ~EmailSheetWorld() { time.runUntilIdle(); }

    // appear is called before returning, so every test starts from a sheet that has already
    // appeared and read the service.
    std::shared_ptr<AccountEmailOTPSheet> present(bool switching = false, bool changing = false) {
        AccountEmailOTPSheet::Callbacks callbacks;
        if (withFinish) {
            callbacks.onFinish = [this] { ++finishes; };
        }
        callbacks.onVerified = [this](std::optional<platform::Uuid> previous) { verified.push_back(previous); };
        callbacks.dismiss = [this] { ++dismissals; };
        auto sheet =
            std::make_shared<AccountEmailOTPSheet>(service, time.main(), switching, changing, callbacks, time.scope());
        sheet->appear();
        return sheet;
    }

    // Advances exactly the double's kStep, the sleep inside each send and verify, so one step
    // completes a call started before it.
    void step() { time.advance(EmailSheetDouble::kStep); }
};

// Every row is checked under each of the three purposes, 39 fresh worlds in all, with a
// well-formed address and code already typed so the buttons depend only on the service's phase,
// its pending attempt and the rejection flag.
TEST(AccountEmailOTPSheet, ShowsTheStageAndButtonsTheServiceStateCallsFor) {
    using OTP = AccountEmailOTPState;
    struct Row {
        const char* name;
        OTP state;
        bool pending;
        bool rejection;
        Stage stage;
        bool busy;
        bool sendEnabled;
        bool confirmEnabled;
        bool newCode;
    };
    const std::string mail = "anna@example.com";
    // A pending attempt moves the sheet to the code stage unless verification is done. The wrong
    // code row (failed, attempt pending, rejection set) keeps the code stage with confirm and
    // request new code on, while other failure (the same without rejection) leaves every button
    // off. Verified counts as busy whether or not an attempt remains.
    const Row rows[] = {
        {"idle", OTP::idle(), false, false, Stage::email, false, true, false, false},
        {"code sent, no attempt", OTP::codeSent(mail), false, false, Stage::email, false, true, false, false},
        {"sending", OTP::sending(mail), false, false, Stage::email, true, false, false, false},
        {"verifying, no attempt", OTP::verifying(mail), false, false, Stage::email, true, false, false, false},
        {"failed, no attempt", OTP::failed(std::nullopt, "Введите корректный адрес почты."), false, false, Stage::email,
         false, false, false, false},
        {"idle, attempt", OTP::idle(), true, false, Stage::code, false, false, true, false},
        {"code sent", OTP::codeSent(mail), true, false, Stage::code, false, false, true, false},
        {"sending, attempt", OTP::sending(mail), true, false, Stage::code, true, false, false, false},
        {"verifying", OTP::verifying(mail), true, false, Stage::code, true, false, false, false},
        {"wrong code", OTP::failed(mail, "Неверный код."), true, true, Stage::code, false, false, true, true},
        {"other failure", OTP::failed(mail, "Нет соединения."), true, false, Stage::code, false, false, false, false},
        {"verified", OTP::verified(mail), false, false, Stage::verified, true, false, false, false},
        {"verified, attempt", OTP::verified(mail), true, true, Stage::verified, true, false, false, false},
    };
    // The purpose changes the words and the send, never what a service state lets the user do.
    struct Purpose {
        const char* name;
        bool switching;
        bool changing;
    };
    const Purpose purposes[] = {{"sign-in", false, false}, {"switch", true, false}, {"change", false, true}};
    for (const Purpose& purpose : purposes)
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(purpose.name) + ": " + row.name);
            EmailSheetWorld world;
            world.service->otp = row.state;
            world.service->pending = row.pending ? std::optional<std::string>(mail) : std::nullopt;
            world.service->rejection = row.rejection;
            const auto sheet = world.present(purpose.switching, purpose.changing);
            sheet->setEmail(mail);
            sheet->setCode("123456");
            EXPECT_EQ(sheet->stage(), row.stage);
            EXPECT_EQ(sheet->isBusy(), row.busy);
            EXPECT_EQ(sheet->isSendCodeEnabled(), row.sendEnabled);
            EXPECT_EQ(sheet->isConfirmEnabled(), row.confirmEnabled);
            EXPECT_EQ(sheet->showsRequestNewCode(), row.newCode);
            // The error text is shown exactly when the phase is failed, whatever its message.
            EXPECT_EQ(sheet->errorMessage(), row.state.phase == OTP::Phase::failed
                                                 ? std::optional<std::string>(row.state.message)
                                                 : std::nullopt);
        }
}

// Send code needs an address that passes the sheet's checks: surrounding spaces and upper case are
// accepted, while an empty field, a domain without a dot or ending in one, two at signs or an
// inner space are not.
TEST(AccountEmailOTPSheet, TheButtonsWaitForAnAddressAndACodeThatPassTheChecks) {
    EmailSheetWorld world;
    const auto sheet = world.present();
    for (const auto& [email, enabled] : std::vector<std::pair<std::string, bool>>{{"", false},
                                                                                  {" User@Example.COM ", true},
                                                                                  {"a@b", false},
                                                                                  {"a@b.", false},
                                                                                  {"two@at@example.com", false},
                                                                                  {"a b@example.com", false},
                                                                                  {"a@b.co", true}}) {
        sheet->setEmail(email);
        EXPECT_EQ(sheet->isSendCodeEnabled(), enabled) << "'" << email << "'";
    }
    // A pending attempt with codeSent puts the sheet in the code stage, so only the typed code
    // decides whether confirm is enabled.
    world.service->pending = "user@example.com";
    world.service->otp = AccountEmailOTPState::codeSent("user@example.com");
    // Dashes and spaces between digits are allowed; the digit count must lie from six to ten (5
    // and 11 fail, 6 and 10 pass), and letters or non-ASCII digits fail.
    for (const auto& [code, enabled] : std::vector<std::pair<std::string, bool>>{{"123-456", true},
                                                                                 {"123 456", true},
                                                                                 {"12345", false},
                                                                                 {"12345678901", false},
                                                                                 {"1234567890", true},
                                                                                 {"12345a", false},
                                                                                 {"١٢٣٤٥٦", false},
                                                                                 {"", false}}) {
        sheet->setCode(code);
        EXPECT_EQ(sheet->isConfirmEnabled(), enabled) << "'" << code << "'";
    }
}

// Changing the e-mail decides the title over switching, and a verified identity alone gives the
// other-account words even without switching.
TEST(AccountEmailOTPSheet, TitleAndLineFollowThePurposeAndTheStage) {
    struct Row {
        bool switching;
        bool changing;
        bool verifiedIdentity;
        std::string_view title;
        std::string_view line;
    };
    const Row rows[] = {
        {false, false, false, AccountEmailOTPSheet::kSignInTitle, AccountEmailOTPSheet::kSignInSubtitle},
        {true, false, false, AccountEmailOTPSheet::kOtherAccountTitle, AccountEmailOTPSheet::kOtherAccountSubtitle},
        {false, false, true, AccountEmailOTPSheet::kOtherAccountTitle, AccountEmailOTPSheet::kOtherAccountSubtitle},
        {false, true, false, AccountEmailOTPSheet::kChangeEmailTitle, AccountEmailOTPSheet::kChangeEmailSubtitle},
        {true, true, true, AccountEmailOTPSheet::kChangeEmailTitle, AccountEmailOTPSheet::kChangeEmailSubtitle},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.title) + " " + std::string(row.line));
        EmailSheetWorld world;
        world.service->verifiedIdentity = row.verifiedIdentity;
        const auto sheet = world.present(row.switching, row.changing);
        EXPECT_EQ(sheet->title(), row.title);
        EXPECT_EQ(sheet->subtitle(), row.line);
        // The title stays; the line names the flow's address, then the sign-in.
        world.service->pending = "anna@example.com";
        world.service->otp = AccountEmailOTPState::codeSent("anna@example.com");
        EXPECT_EQ(sheet->title(), row.title);
        EXPECT_EQ(sheet->subtitle(), "Введите код из письма на anna@example.com.");
        world.service->pending.reset();
        world.service->otp = AccountEmailOTPState::verified("anna@example.com");
        EXPECT_EQ(sheet->title(), row.title);
        EXPECT_EQ(sheet->subtitle(), "Вход выполнен. Обновляем доступ…");
    }
}

TEST(AccountEmailOTPSheet, ASignInAsksForACodeConfirmsItAndFinishes) {
    EmailSheetWorld world;
    const auto sheet = world.present();
    int changes = 0;
    const auto subscription = sheet->onChange([&] { ++changes; });
    sheet->setEmail(" Anna@Example.com ");
    sheet->sendCode();
    // runUntilIdle lets the send start and publish sending but stops at its one-second sleep, so
    // the sheet is caught busy in the email stage.
    world.time.runUntilIdle();
    EXPECT_EQ(sheet->stage(), Stage::email);
    EXPECT_TRUE(sheet->isBusy());
    EXPECT_FALSE(sheet->isSendCodeEnabled());
    sheet->sendCode(); // the button is disabled while sending
    world.step();
    ASSERT_EQ(world.service->calls, (std::vector<EmailSheetDouble::Call>{{"request", " Anna@Example.com "}}));
    EXPECT_EQ(sheet->stage(), Stage::code);
    EXPECT_EQ(sheet->subtitle(), "Введите код из письма на anna@example.com.");

    sheet->setCode("123-456");
    sheet->submit();
    sheet->submit(); // the second press finds the verification under way
    world.time.runUntilIdle();
    // While verification sleeps the sheet is busy and confirm is off; after the step a single
    // verify is recorded, carrying the code as typed, since the double normalizes it itself.
    EXPECT_TRUE(sheet->isBusy());
    EXPECT_FALSE(sheet->isConfirmEnabled());
    world.step();
    EXPECT_EQ(world.service->callNames(), (std::vector<std::string>{"request", "verify"}));
    EXPECT_EQ(world.service->calls.back().value, "123-456");
    EXPECT_EQ(sheet->stage(), Stage::verified);
    // Verified with none, since replacesSession is unset in the double and no session was
    // replaced.
    EXPECT_EQ(world.verified, (std::vector<std::optional<platform::Uuid>>{std::nullopt}));
    EXPECT_EQ(world.finishes, 1);
    EXPECT_EQ(world.dismissals, 0); // with onFinish the sheet never dismisses itself
    // The change subscription fired more than four times across the send and verify transitions.
    EXPECT_GT(changes, 4);
}

// With changing set the sheet uses the plain send whatever switching says; with switching alone it
// asks for a sign-in code through request.
TEST(AccountEmailOTPSheet, ChangingTheEmailSendsThroughThePlainSendEvenWhenSwitchingIsSet) {
    for (const bool switching : {false, true}) {
        EmailSheetWorld world;
        const auto sheet = world.present(switching, true);
        sheet->setEmail("new@example.com");
        sheet->sendCode();
        world.step();
        EXPECT_EQ(world.service->calls, (std::vector<EmailSheetDouble::Call>{{"send", "new@example.com"}}));
    }
    EmailSheetWorld world;
    const auto sheet = world.present(true, false);
    sheet->setEmail("other@example.com");
    sheet->sendCode();
    world.step();
    EXPECT_EQ(world.service->calls, (std::vector<EmailSheetDouble::Call>{{"request", "other@example.com", true}}));
}

// A signed-in user with a verified identity switches accounts: once the code is sent the switch
// warning shows, since the typed address differs from the signed-in one, and the verification
// reports kEmailSheetAnna as the account left.
TEST(AccountEmailOTPSheet, SwitchingAsksForACodeForTheOtherAccountWarnsAndNamesTheAccountLeft) {
    EmailSheetWorld world;
    world.service->auth = SupabaseAuthState::signedIn("anna@example.com");
    world.service->user = kEmailSheetAnna;
    world.service->authenticated = true;
    world.service->verifiedIdentity = true;
    const auto sheet = world.present(true);
    EXPECT_EQ(sheet->title(), AccountEmailOTPSheet::kOtherAccountTitle);
    EXPECT_EQ(sheet->subtitle(), AccountEmailOTPSheet::kOtherAccountSubtitle);
    sheet->setEmail("Boris@Example.com");
    sheet->sendCode();
    world.step();
    EXPECT_EQ(world.service->calls, (std::vector<EmailSheetDouble::Call>{{"request", "Boris@Example.com", true}}));
    ASSERT_EQ(sheet->stage(), Stage::code);
    EXPECT_TRUE(sheet->showsSwitchWarning());

    sheet->setCode("123456");
    sheet->submit();
    world.step();
    EXPECT_EQ(world.verified, (std::vector<std::optional<platform::Uuid>>{kEmailSheetAnna}));
    EXPECT_EQ(world.finishes, 1);
}

// The verification keeps running in the world's scope after close: the service still reaches
// verified, but the closed sheet neither calls onVerified nor finishes a second time.
TEST(AccountEmailOTPSheet, ClosingDuringVerificationCallsNothingWhenItSucceeds) {
    for (const bool withFinish : {true, false}) {
        SCOPED_TRACE(withFinish ? "with onFinish" : "with dismiss");
        EmailSheetWorld world;
        world.withFinish = withFinish;
        world.service->pending = "anna@example.com";
        world.service->otp = AccountEmailOTPState::codeSent("anna@example.com");
        const auto sheet = world.present();
        sheet->setCode("123456");
        sheet->submit();
        world.time.runUntilIdle();
        // Closed while the double sleeps inside verify, with the call already made.
        sheet->close();
        EXPECT_EQ(world.finishes + world.dismissals, 1); // "Закрыть" itself
        world.step();
        EXPECT_EQ(world.service->otp->phase, AccountEmailOTPState::Phase::verified);
        EXPECT_TRUE(world.verified.empty());
        EXPECT_EQ(world.finishes, withFinish ? 1 : 0);
        EXPECT_EQ(world.dismissals, withFinish ? 0 : 1);
    }
    // A sheet that disappeared, or is gone altogether, is not called back either.
    for (const bool released : {false, true}) {
        EmailSheetWorld world;
        world.service->pending = "anna@example.com";
        world.service->otp = AccountEmailOTPState::codeSent("anna@example.com");
        auto sheet = world.present();
        sheet->setCode("123456");
        sheet->submit();
        world.time.runUntilIdle();
        if (released) {
            sheet.reset();
        } else {
            sheet->disappear();
            EXPECT_TRUE(sheet->isClosed());
        }
        world.step();
        EXPECT_EQ(world.service->otp->phase, AccountEmailOTPState::Phase::verified);
        EXPECT_TRUE(world.verified.empty());
        EXPECT_EQ(world.finishes + world.dismissals, 0);
    }
}

TEST(AccountEmailOTPSheet, AWrongCodeCanBeCorrectedOrANewCodeRequested) {
    EmailSheetWorld world;
    world.service->pending = "anna@example.com";
    world.service->otp = AccountEmailOTPState::codeSent("anna@example.com");
    const auto sheet = world.present();
    EXPECT_EQ(sheet->email(), "anna@example.com"); // filled from the pending attempt
    sheet->setCode("654321");
    sheet->submit();
    world.step();
    // The double publishes failed with its wrong-code message and sets the rejection flag, which
    // is what turns on confirm and request new code here.
    EXPECT_EQ(sheet->errorMessage(), std::string(EmailSheetDouble::kWrongCodeMessage));
    EXPECT_TRUE(sheet->isConfirmEnabled());
    ASSERT_TRUE(sheet->showsRequestNewCode());
    EXPECT_EQ(sheet->code(), "654321"); // the flow's address did not change: the typed code stays

    // requestNewCode first resets the service, which clears pending and publishes idle, and only
    // then requests; with pending cleared the double's request really sends. Idle without an
    // attempt is why the stage drops to email at once, and the code field is emptied.
    sheet->requestNewCode();
    EXPECT_EQ(sheet->code(), "");
    EXPECT_EQ(sheet->stage(), Stage::email);
    EXPECT_EQ(sheet->email(), "anna@example.com");
    world.time.runUntilIdle();
    // Busy only once runUntilIdle lets the request publish sending.
    EXPECT_TRUE(sheet->isBusy());
    world.step();
    EXPECT_EQ(sheet->stage(), Stage::code);
    EXPECT_EQ(world.service->calls, (std::vector<EmailSheetDouble::Call>{
                                        {"verify", "654321"}, {"reset", ""}, {"request", "anna@example.com"}}));
    sheet->setCode("123456");
    sheet->submit();
    world.step();
    EXPECT_EQ(world.verified.size(), 1u);
    EXPECT_EQ(world.finishes, 1);
}

// With a failure that sets no rejection, submit, requestNewCode and sendCode all leave the service
// untouched; only close acts, and with onFinish set it calls that once.
TEST(AccountEmailOTPSheet, AFailureOtherThanAWrongCodeLeavesOnlyClose) {
    EmailSheetWorld world;
    world.service->pending = "anna@example.com";
    world.service->otp = AccountEmailOTPState::failed("anna@example.com", "Нет соединения.");
    const auto sheet = world.present();
    sheet->setCode("123456");
    sheet->submit();
    sheet->requestNewCode();
    sheet->sendCode();
    world.step();
    EXPECT_TRUE(world.service->calls.empty());
    sheet->close();
    EXPECT_EQ(world.finishes, 1);
}

// The replaced account reaches onVerified only when the code replaces the session, a session is
// authenticated and it is not retired; dropping any one of the three gives none. Each sheet is
// presented for a switch with boris's attempt already pending.
TEST(AccountEmailOTPSheet, OnVerifiedNamesTheReplacedAccountOnlyWhenTheCodeReplacesItsSession) {
    struct Row {
        bool replaces;
        bool authenticated;
        bool retired;
        std::optional<platform::Uuid> expected;
    };
    for (const Row& row : {Row{true, true, false, kEmailSheetAnna}, Row{false, true, false, std::nullopt},
                           Row{true, false, false, std::nullopt}, Row{true, true, true, std::nullopt}}) {
        EmailSheetWorld world;
        world.service->user = kEmailSheetAnna;
        world.service->replacesSession = row.replaces;
        world.service->authenticated = row.authenticated;
        world.service->retired = row.retired;
        world.service->pending = "boris@example.com";
        world.service->otp = AccountEmailOTPState::codeSent("boris@example.com");
        const auto sheet = world.present(true);
        sheet->setCode("123456");
        sheet->submit();
        world.step();
        EXPECT_EQ(world.verified, (std::vector<std::optional<platform::Uuid>>{row.expected}));
    }
}

TEST(AccountEmailOTPSheet, TheSwitchWarningShowsWhenTheCodeSignsInToAnotherAccount) {
    struct Row {
        const char* name;
        bool replaces;
        SupabaseAuthState account;
        std::string typed;
        bool warns;
    };
    const Row rows[] = {
        {"another address", true, SupabaseAuthState::signedIn("anna@example.com"), "boris@example.com", true},
        {"the same address", true, SupabaseAuthState::signedIn("anna@example.com"), " ANNA@example.com", false},
        {"not replacing", false, SupabaseAuthState::signedIn("anna@example.com"), "boris@example.com", false},
        {"signed in without address", true, SupabaseAuthState::signedIn(std::nullopt), "anna@example.com", true},
        {"signed out", true, SupabaseAuthState::signedOut(), "anna@example.com", true},
        {"typed address unusable", true, SupabaseAuthState::signedIn("anna@example.com"), "anna@", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EmailSheetWorld world;
        world.service->auth = row.account;
        world.service->replacesSession = row.replaces;
        world.service->pending = "boris@example.com";
        world.service->otp = AccountEmailOTPState::codeSent("boris@example.com");
        const auto sheet = world.present(true);
        sheet->setEmail(row.typed);
        EXPECT_EQ(sheet->showsSwitchWarning(), row.warns);
    }
}

// The code field empties whenever the flow's address changes: none to none keeps 123, none to anna
// empties it, anna to anna keeps 456, anna to boris empties it, and boris to idle (no address)
// empties 789.
TEST(AccountEmailOTPSheet, ANewFlowAddressEmptiesTheCode) {
    EmailSheetWorld world;
    world.service->otp = AccountEmailOTPState::failed(std::nullopt, "Введите корректный адрес почты.");
    const auto sheet = world.present();
    EXPECT_EQ(sheet->email(), ""); // neither a pending attempt nor a flow address to fill in
    sheet->setCode("123");
    world.service->otp = AccountEmailOTPState::failed(std::nullopt, "Сначала запросите новый код.");
    EXPECT_EQ(sheet->code(), "123");
    world.service->otp = AccountEmailOTPState::codeSent("anna@example.com");
    EXPECT_EQ(sheet->code(), "");
    sheet->setCode("456");
    world.service->otp = AccountEmailOTPState::verifying("anna@example.com");
    EXPECT_EQ(sheet->code(), "456");
    world.service->otp = AccountEmailOTPState::failed("boris@example.com", "Нет соединения.");
    EXPECT_EQ(sheet->code(), "");
    sheet->setCode("789");
    world.service->otp = AccountEmailOTPState::idle();
    EXPECT_EQ(sheet->code(), "");

    // Shown after a failed send, the field takes the flow's address.
    EmailSheetWorld later;
    later.service->otp = AccountEmailOTPState::failed("anna@example.com", "Нет соединения.");
    EXPECT_EQ(later.present()->email(), "anna@example.com");
}

// A send running when the service's owner stops: in the owner's scope the stop ends it and waits for its end, so the
// service is never reached afterwards, though a second later the send would have finished.
TEST(AccountEmailOTPSheet, AStopDuringASendInTheOwnersScopeWaitsForItAndNothingReachesTheServiceAfter) {
    EmailSheetWorld world;
    // A scope of its own rather than the world's, so the test can stop it while the world's time
    // keeps running.
    concurrency::ServiceScope scope(world.time);
    AccountEmailOTPSheet::Callbacks callbacks;
    callbacks.dismiss = [] {};
    auto sheet =
        std::make_shared<AccountEmailOTPSheet>(world.service, world.time.main(), false, false, callbacks, scope);
    sheet->appear();
    sheet->setEmail("anna@example.com");
    sheet->sendCode();
    world.time.runUntilIdle();
    ASSERT_EQ(world.service->otp->phase, AccountEmailOTPState::Phase::sending);
    // The send sleeping in the double is the one task the scope tracks.
    EXPECT_EQ(scope.trackedTaskCount(), 1u);

    bool stopped = false;
    // stop is a coroutine, so it is awaited from a task on the main executor; stopped turns true
    // only once the stop has ended the send and waited for it.
    auto stopping = concurrency::spawn(world.time.main(),
                                       [](concurrency::ServiceScope& scope, bool& stopped) -> concurrency::Task<void> {
                                           co_await scope.stop();
                                           stopped = true;
                                       }(scope, stopped));
    world.time.runUntilIdle();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(scope.trackedTaskCount(), 0u);
    // The service's owner goes now; a second later the send would have finished.
    world.time.advance(EmailSheetDouble::kStep * 2);
    EXPECT_EQ(world.service->otp->phase, AccountEmailOTPState::Phase::sending) << "the send ended at the stop";
    // pending stays unset because the send never resumed past its sleep to set it.
    EXPECT_EQ(world.service->pending, std::nullopt);
}

} // namespace
} // namespace orvane
