#include "ui/qt/settings/AccountSheetsHostAdapter.h"

#include "orvane/settings/AccountEmailOTPSheet.h"
#include "orvane/settings/AccountEmailSheetPresenter.h"
#include "orvane/settings/DirectBrowserAccountEntry.h"
#include "tests/orvane/settings/AccountEmailCodeServiceDouble.h"
#include "tests/orvane/settings/SettingsViewFixture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace orvane::ui::testing {
namespace {

// The account sheets' host adapter over the settings window's state, the presenter and a browser entry that never
// starts an attempt here (its own tests run them).
class QtAccountSheetsHostTest : public SettingsViewFixture {
protected:
    std::shared_ptr<orvane::testsupport::AccountEmailCodeServiceDouble> service =
        std::make_shared<orvane::testsupport::AccountEmailCodeServiceDouble>();
};

TEST_F(QtAccountSheetsHostTest, TheEmailSheetAdapterComesAndGoesWithThePresentation) {
    TavrinSettingsViewState& state = make();
    AccountEmailSheetPresenter presenter(state, service, time.main(), time.scope());
    platform::Platform ports = desktop.platform();
    DirectBrowserAccountEntry entry({time, ports.network.loopback, ports.network.http, ports.crypto,
                                     platform::Logger(log, "test", "auth"), std::nullopt,
                                     AppAuthenticationExperience::emailRegistration, "https://www.orvane.test"});
    AccountSheetsHostAdapter host(presenter, entry);
    QSignalSpy sheetChanges(&host, &AccountSheetsHostAdapter::emailSheetChanged);
    EXPECT_EQ(host.emailSheet(), nullptr);
    EXPECT_FALSE(host.browserEntryActive());
    EXPECT_EQ(host.browserEntryMessage(), QString());

    state.changingAccountEmail = true;
    state.showAccountEmailSheet = true;
    QPointer<QObject> sheet = host.emailSheet();
    ASSERT_FALSE(sheet.isNull());
    EXPECT_EQ(sheet->property("title").toString(), QStringLiteral("Изменить почту"));
    EXPECT_EQ(sheetChanges.count(), 1);

    // The sheet's own close: the adapter goes once the loop runs again, the model a turn of the main executor later.
    QMetaObject::invokeMethod(sheet, "close");
    EXPECT_EQ(host.emailSheet(), nullptr);
    EXPECT_FALSE(state.showAccountEmailSheet.get());
    EXPECT_FALSE(sheet.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sheet.isNull());
    time.runUntilIdle();

    // Dismissed from outside.
    state.showAccountEmailSheet = true;
    ASSERT_NE(host.emailSheet(), nullptr);
    host.dismissEmailSheet();
    EXPECT_FALSE(state.showAccountEmailSheet.get());
    EXPECT_EQ(host.emailSheet(), nullptr);
    EXPECT_EQ(sheetChanges.count(), 4);
}

} // namespace
} // namespace orvane::ui::testing
