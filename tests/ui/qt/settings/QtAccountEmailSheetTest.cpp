/*
 * These tests show the e-mail code sign-in sheet in a window of the host, over a service double.
 * The sheet's model runs its work on virtual time's main executor, so requests and verifications
 * complete only when a test advances time by the double's step, while Qt renders the sheet and
 * delivers the clicks and typed keys. present() registers the view under a test-only name, with a
 * factory that wraps the shared model in its Qt adapter. It then builds the model with counters
 * for finishing and verifying, calls appear, and opens and exposes the window. Each test sets the
 * double's state and then calls present() once.
 */
#include "tests/ui/qt/host/QtDesktopWorld.h"

#include "concurrency/VirtualTime.h"
#include "orvane/settings/AccountEmailOTPSheet.h"
#include "tests/orvane/settings/AccountEmailCodeServiceDouble.h"
#include "ui/qt/host/ViewEngine.h"
#include "ui/qt/settings/AccountEmailOTPSheetAdapter.h"

#include <gtest/gtest.h>

namespace orvane::ui::testing {
namespace {

using EmailSheetServiceDouble = orvane::testsupport::AccountEmailCodeServiceDouble;

// The e-mail code sheet in a window of the host over the service double; the sheet's work runs on virtual time, which
// the test advances, while Qt draws and delivers the clicks and keys.
class QtAccountEmailSheetTest : public ::testing::Test {
protected:
    void present(bool switching = false, bool changing = false) {
        world.desktop.views().registerView(
            "accountEmailSheetUnderTest", ViewEngine::moduleFile(QStringLiteral("settings/AccountEmailOTPSheet.qml")),
            [](const std::any& viewModel) -> std::unique_ptr<QObject> {
                // The pointer form of any_cast returns null when the view model holds another
                // type, so a wrong or empty model makes the factory return nullptr instead of
                // throwing.
                const auto* sheet = std::any_cast<std::shared_ptr<AccountEmailOTPSheet>>(&viewModel);
                return sheet && *sheet ? std::make_unique<AccountEmailOTPSheetAdapter>(*sheet) : nullptr;
            });
        AccountEmailOTPSheet::Callbacks callbacks;
        callbacks.onFinish = [this] { ++finishes; };
        // Only the number of verifications matters here; the returned identifier is ignored.
        callbacks.onVerified = [this](std::optional<platform::Uuid>) { ++verifications; };
        model =
            std::make_shared<AccountEmailOTPSheet>(service, time.main(), switching, changing, callbacks, time.scope());
        // appear is called on the model before the window is made, so the first frame already
        // shows the state after appearing.
        model->appear();
        window = world.desktop.windows().makeWindow(
            {.title = "Вход", .contentSize = {430, 420}, .backgroundToken = "canvas"},
            {.viewName = "accountEmailSheetUnderTest", .viewModel = model});
        world.desktop.windows().makeKeyAndOrderFront(window);
        qt = world.desktop.windows().qtWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(qt));
    }
    QQuickItem* item(const char* name) { return world.item(window, name); }
    void click(const char* name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name;
        ASSERT_TRUE(QtDesktopWorld::clickCentre(qt, *target));
    }
    void typeInto(const char* field, const QString& text) {
        // The click focuses the field so that the typed keys go into it.
        click(field);
        QtDesktopWorld::type(qt, text);
    }
    std::string text(const char* name) {
        QQuickItem* target = item(name);
        return target ? target->property("text").toString().toStdString() : std::string("(none)");
    }
    bool shown(const char* name) {
        for (QQuickItem* target = item(name); target; target = target->parentItem())
            if (!target->isVisible())
                return false;
        return item(name) != nullptr;
    }
    // -1 marks a missing item, which cannot be confused with a real opacity between 0 and 1.
    double opacity(const char* name) { return item(name) ? item(name)->opacity() : -1; }

    concurrency::VirtualTime time;
    QtDesktopWorld world;
    std::shared_ptr<EmailSheetServiceDouble> service = std::make_shared<EmailSheetServiceDouble>();
    std::shared_ptr<AccountEmailOTPSheet> model;
    platform::WindowID window{};
    QQuickWindow* qt = nullptr;
    int finishes = 0;
    int verifications = 0;
};

TEST_F(QtAccountEmailSheetTest, TypingAnAddressAndACodeSignsInThroughTheButtons) {
    present();
    EXPECT_EQ(text("accountEmailSheetTitle"), "Вход в Tavrin");
    EXPECT_EQ(text("accountEmailSheetSubtitle"), "Введите почту, чтобы сохранить доступ.");
    EXPECT_EQ(text("account-email-otp-emailPlaceholder"), "Электронная почта");
    EXPECT_FALSE(shown("account-email-otp-code"));
    EXPECT_DOUBLE_EQ(opacity("accountEmailSheetSendCode"), 0.45);
    // runUntilIdle drains every queued job, so an empty call log proves that the disabled button
    // queued nothing.
    click("accountEmailSheetSendCode"); // disabled: nothing is sent
    time.runUntilIdle();
    EXPECT_TRUE(service->calls.empty());

    typeInto("account-email-otp-email", QStringLiteral("Anna@Example.com"));
    // The model keeps the address exactly as it was typed, with its capitals.
    EXPECT_EQ(model->email(), "Anna@Example.com");
    EXPECT_DOUBLE_EQ(opacity("accountEmailSheetSendCode"), 1.0);
    click("accountEmailSheetSendCode");
    time.runUntilIdle();
    // The progress indicator appears once the job starts, but the double does not answer until a
    // full kStep has passed.
    EXPECT_TRUE(shown("accountEmailSheetProgress"));
    time.advance(EmailSheetServiceDouble::kStep);
    EXPECT_EQ(service->calls.front().name, "request");
    EXPECT_FALSE(shown("accountEmailSheetProgress"));
    ASSERT_TRUE(shown("account-email-otp-code"));
    EXPECT_FALSE(shown("account-email-otp-email"));
    // The code step's subtitle shows the address lowercased, unlike the stored input.
    EXPECT_EQ(text("accountEmailSheetSubtitle"), "Введите код из письма на anna@example.com.");
    EXPECT_EQ(text("account-email-otp-codePlaceholder"), "Код из письма");

    typeInto("account-email-otp-code", QStringLiteral("123-456"));
    // The code field keeps the dash as it was typed.
    EXPECT_EQ(text("account-email-otp-codeInput"), "123-456");
    click("accountEmailSheetConfirm");
    // One step lets the verification answer, and success fires the verified and finish callbacks
    // once each.
    time.advance(EmailSheetServiceDouble::kStep);
    EXPECT_EQ(verifications, 1);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(text("accountEmailSheetSubtitle"), "Вход выполнен. Обновляем доступ…");
    EXPECT_FALSE(shown("account-email-otp-code"));
    EXPECT_FALSE(shown("accountEmailSheetConfirm"));
}

TEST_F(QtAccountEmailSheetTest, AWrongCodeShowsTheErrorAndANewCodeEmptiesTheField) {
    service->pending = "anna@example.com";
    service->otp = AccountEmailOTPState::codeSent("anna@example.com");
    service->replacesSession = true;
    service->auth = SupabaseAuthState::signedIn("boris@example.com");
    // The double starts with a code already sent and a different account signed in, so
    // present(true) opens in switching mode directly on the code step, with the warning shown.
    present(true);
    EXPECT_EQ(text("accountEmailSheetTitle"), "Войти в другой аккаунт");
    EXPECT_EQ(text("accountEmailSheetSwitchWarning"),
              "Вы войдёте в другой аккаунт. История диктовок останется в прежнем аккаунте.");
    EXPECT_TRUE(shown("accountEmailSheetSwitchWarning"));
    typeInto("account-email-otp-code", QStringLiteral("654321"));
    click("accountEmailSheetConfirm");
    time.advance(EmailSheetServiceDouble::kStep);
    ASSERT_TRUE(shown("accountEmailSheetError"));
    EXPECT_EQ(text("accountEmailSheetErrorMessage"), std::string(EmailSheetServiceDouble::kWrongCodeMessage));
    ASSERT_TRUE(shown("accountEmailSheetNewCode"));
    EXPECT_EQ(text("accountEmailSheetNewCodeLabel"), "Запросить новый код");

    click("accountEmailSheetNewCode");
    // The field is emptied as soon as the click lands, before time is advanced for the new
    // request.
    EXPECT_EQ(text("account-email-otp-codeInput"), "");
    EXPECT_FALSE(shown("accountEmailSheetError"));
    time.advance(EmailSheetServiceDouble::kStep);
    // Asking for a new code resets the flow and then requests again, after the failed
    // verification.
    EXPECT_EQ(service->callNames(), (std::vector<std::string>{"verify", "reset", "request"}));
    EXPECT_TRUE(shown("account-email-otp-code"));

    click("accountEmailSheetClose");
    // Closing counts as the one finish, and the model reports itself closed.
    EXPECT_EQ(finishes, 1);
    EXPECT_TRUE(model->isClosed());
}

} // namespace
} // namespace orvane::ui::testing
