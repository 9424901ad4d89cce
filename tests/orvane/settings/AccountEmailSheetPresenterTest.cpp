/*
 * Tests how the presenter turns the view state's sheet flags into an e-mail code sheet and takes
 * it down again. Each test builds the fixture's view state and a presenter over a shared
 * code-service double, the fixture's main executor and scope, and a callback that records the
 * previous account id each verification reports. The first test covers creation from the mode
 * flags, closing and deferred release. The second covers a verified code and a dismissal racing a
 * late success.
 */
#include "orvane/settings/AccountEmailSheetPresenter.h"

#include "orvane/settings/AccountEmailOTPSheet.h"
#include "tests/orvane/settings/AccountEmailCodeServiceDouble.h"
#include "tests/orvane/settings/SettingsViewFixture.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// One double per test, shared with the presenter so a test can set its pending address and OTP
// state before a sheet appears.
class AccountEmailSheetPresenterTest : public SettingsViewFixture {
protected:
    std::shared_ptr<testsupport::AccountEmailCodeServiceDouble> service =
        std::make_shared<testsupport::AccountEmailCodeServiceDouble>();
};

TEST_F(AccountEmailSheetPresenterTest, TheCardsFlagsBringUpAFreshSheetInTheirModeAndItsCloseTakesItDown) {
    TavrinSettingsViewState& state = make();
    std::vector<std::optional<platform::Uuid>> verified;
    AccountEmailSheetPresenter presenter(state, service, time.main(), time.scope(),
                                         [&](std::optional<platform::Uuid> previous) { verified.push_back(previous); });
    int changes = 0;
    // The subscription is held in `watch` so the counter stays connected for the whole test.
    const auto watch = presenter.onChange([&] { ++changes; });
    EXPECT_EQ(presenter.sheet(), nullptr);

    // Signing in to another account: the card's three assignments.
    state.changingAccountEmail = false;
    // The mode flags are set before `showAccountEmailSheet` because a sheet takes them only when
    // it is made, so `changes` reaches 1 only on the show flag.
    state.switchingNamedAccount = true;
    state.showAccountEmailSheet = true;
    ASSERT_NE(presenter.sheet(), nullptr);
    EXPECT_EQ(changes, 1);
    // A weak pointer watches when the presenter's last reference goes without keeping the sheet
    // alive itself.
    const std::weak_ptr<AccountEmailOTPSheet> first = presenter.sheet();
    EXPECT_TRUE(presenter.sheet()->switchingNamedAccount());
    EXPECT_FALSE(presenter.sheet()->changingAccountEmail());
    EXPECT_EQ(presenter.sheet()->title(), AccountEmailOTPSheet::kOtherAccountTitle);
    presenter.sheet()->setEmail("boris@example.com");
    state.switchingNamedAccount = false; // a later change does not touch the sheet on screen
    EXPECT_TRUE(presenter.sheet()->switchingNamedAccount());

    presenter.sheet()->close();
    EXPECT_FALSE(state.showAccountEmailSheet.get());
    EXPECT_EQ(presenter.sheet(), nullptr);
    // The lock still succeeds because the release is deferred to the main executor, so `close`
    // never frees the sheet it is running on.
    EXPECT_TRUE(first.lock()->isClosed()); // still alive until the close has returned
    time.runUntilIdle();
    // Draining the executor runs the deferred release and the sheet is gone.
    EXPECT_TRUE(first.expired());

    // The next presentation starts empty.
    state.showAccountEmailSheet = true;
    ASSERT_NE(presenter.sheet(), nullptr);
    // The address set on the first sheet does not carry over, because a new sheet is built for
    // each presentation.
    EXPECT_EQ(presenter.sheet()->email(), "");
    EXPECT_FALSE(presenter.sheet()->switchingNamedAccount());
    // Closing without a code never reports a verification.
    EXPECT_TRUE(verified.empty());
}

TEST_F(AccountEmailSheetPresenterTest, AVerifiedCodeReportsAndDismissesAndAnOutsideDismissalClosesTheSheet) {
    TavrinSettingsViewState& state = make();
    std::vector<std::optional<platform::Uuid>> verified;
    AccountEmailSheetPresenter presenter(state, service, time.main(), time.scope(),
                                         [&](std::optional<platform::Uuid> previous) { verified.push_back(previous); });
    // With a pending address and a sent code, the sheet opens on the code step with the address
    // filled in.
    service->pending = "anna@example.com";
    service->otp = AccountEmailOTPState::codeSent("anna@example.com");
    state.changingAccountEmail = true;
    state.showAccountEmailSheet = true;
    ASSERT_NE(presenter.sheet(), nullptr);
    EXPECT_EQ(presenter.sheet()->email(), "anna@example.com");
    presenter.sheet()->setCode("123456");
    presenter.sheet()->submit();
    // Advancing by the double's step lets its verification finish, which reports once and clears
    // both flags.
    time.advance(testsupport::AccountEmailCodeServiceDouble::kStep);
    EXPECT_EQ(verified.size(), 1u);
    EXPECT_FALSE(state.showAccountEmailSheet.get());
    EXPECT_FALSE(state.changingAccountEmail.get());
    EXPECT_EQ(presenter.sheet(), nullptr);

    // Escape or the window closing while a code is being checked: the late success calls nobody.
    state.showAccountEmailSheet = true;
    service->pending = "anna@example.com";
    service->otp = AccountEmailOTPState::codeSent("anna@example.com");
    presenter.sheet()->setCode("123456");
    presenter.sheet()->submit();
    // Draining without advancing time starts the submission but leaves the double's verification
    // waiting for its step.
    time.runUntilIdle();
    const std::weak_ptr<AccountEmailOTPSheet> sheet = presenter.sheet();
    presenter.dismiss();
    EXPECT_FALSE(state.showAccountEmailSheet.get());
    time.advance(testsupport::AccountEmailCodeServiceDouble::kStep);
    // The service still reaches verified, yet the count stays at 1 because the dismissed sheet
    // reports to nobody.
    EXPECT_EQ(service->otp->phase, AccountEmailOTPState::Phase::verified);
    EXPECT_EQ(verified.size(), 1u);
    EXPECT_TRUE(sheet.expired());
}

} // namespace
} // namespace orvane
