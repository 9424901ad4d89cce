#include "tests/ui/qt/host/QtDesktopWorld.h"

#include "orvane/history/TavrinHistorySettingsContent.h"
#include "platform/Alerts.h"
#include "ui/qt/snapshots/HistoryPageFixture.h"

#include <gtest/gtest.h>

namespace orvane::ui::testing {
namespace {

// Alerts answered by the test, in order; an unscripted one is dismissed.
struct QtHistoryScriptedAlerts final : platform::Alerts {
    int runModal(const platform::AlertRequest& alert) override {
        shown.push_back(alert.messageText);
        if (answers.empty())
            return platform::kAlertAborted;
        const int answer = answers.front();
        answers.erase(answers.begin());
        return platform::kAlertFirstButtonReturn + answer;
    }
    std::vector<int> answers;
    std::vector<std::string> shown;
};

// The history page in a window of the host, over a real store on the fixture's virtual time; clicks go through Qt to
// the page's model.
class QtHistoryPageTest : public ::testing::Test {
protected:
    void putEntries() {
        fixture.put(HistoryPageFixture::entry(1, "Созвон перенесли на четверг.", 1, 4'000));
        fixture.put(HistoryPageFixture::entry(2, "Купить ель к празднику.", 95, 0, "купить ёлку к празднику"));
        fixture.put(HistoryPageFixture::entry(3, "Отправь отчёт до пятницы.", 24 * 60 + 30, 4'000));
    }
    void open() {
        model = fixture.page([this](TavrinHistorySettingsContent::Dependencies& dependencies) {
            dependencies.copyTranscript = [this](std::string_view text) {
                copied.emplace_back(text);
                return true;
            };
        });
        window = world.desktop.windows().makeWindow(
            {.title = "История", .contentSize = {640, 820}, .backgroundToken = "windowBackground"},
            {.viewName = std::string(kHistorySettingsViewName), .viewModel = model});
        world.desktop.windows().makeKeyAndOrderFront(window);
        qt = world.desktop.windows().qtWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(qt));
        settle();
    }
    // Lets the page's work on virtual time finish, then Qt redraw.
    void settle() {
        time.advance(HistoryListModel::kSearchWait);
        time.runUntilIdle();
        QCoreApplication::processEvents();
    }
    QQuickItem* item(const std::string& name) { return world.item(window, name.c_str()); }
    void click(const std::string& name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name;
        QTest::mouseClick(qt, Qt::LeftButton, Qt::NoModifier, QtDesktopWorld::centreOf(*target));
        QCoreApplication::processEvents();
    }
    std::string text(const std::string& name) {
        QQuickItem* target = item(name);
        return target ? target->property("text").toString().toStdString() : std::string("(none)");
    }
    bool shown(const std::string& name) {
        QQuickItem* found = item(name);
        for (QQuickItem* target = found; target; target = target->parentItem())
            if (!target->isVisible())
                return false;
        return found != nullptr;
    }

    concurrency::VirtualTime time;
    platform::linux_host::LinuxLog log{platform::LogLevel::fault};
    QtHistoryScriptedAlerts alerts;
    HistoryPageFixture fixture{time, log, alerts};
    QtDesktopWorld world;
    std::shared_ptr<TavrinHistorySettingsContent> model;
    std::vector<std::string> copied;
    platform::WindowID window{};
    QQuickWindow* qt = nullptr;
};

TEST_F(QtHistoryPageTest, DayCardsShowTheRowsOfThePageWithTheirControls) {
    putEntries();
    fixture.mount();
    open();
    ASSERT_EQ(model->list().pageEntries().size(), 3u) << "failed: " << model->list().pageFailed();
    EXPECT_EQ(text("historyTitle"), "История");
    EXPECT_EQ(text("historyDayHeader0"), "СЕГОДНЯ");
    EXPECT_EQ(text("historyDayHeader1"), "ВЧЕРА");
    EXPECT_EQ(text("historyRow0_0Time"), "14:59");
    EXPECT_EQ(text("historyRow0_0Transcript"), "Созвон перенесли на четверг.");
    EXPECT_TRUE(shown("historyRow0_0Play"));
    EXPECT_FALSE(shown("historyRow0_1Play"));
    EXPECT_TRUE(shown("historyRow0_1Placeholder"));
    EXPECT_TRUE(shown("historyRow0_0Divider"));
    EXPECT_FALSE(shown("historyRow0_1Divider"));
    EXPECT_FALSE(shown("historyEmptyState"));
    EXPECT_EQ(text("historyFooterText").substr(0, std::string("Хранится локально · 3 записи").size()),
              "Хранится локально · 3 записи");
}

TEST_F(QtHistoryPageTest, TheRowMenuOpensTheOriginalAndTypingASearchReachesTheModel) {
    putEntries();
    fixture.mount();
    open();
    click("historyRow0_1MenuButton");
    ASSERT_TRUE(shown("historyRow0_1Menu"));
    EXPECT_EQ(text("historyRow0_1MenuItem0Title"), "Показать исходный текст");
    click("historyRow0_1MenuItem0");
    EXPECT_FALSE(shown("historyRow0_1Menu"));
    EXPECT_TRUE(shown("historyRow0_1OriginalText"));
    EXPECT_EQ(text("historyRow0_1OriginalText"), "купить ёлку к празднику");
    EXPECT_FALSE(shown("historyRow0_1Caption")); // opened outside a search: no caption
    click("historyRow0_1Collapse");
    EXPECT_FALSE(shown("historyRow0_1OriginalText"));

    QQuickItem* field = item("historySearchField");
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    for (const QChar character : QStringLiteral("ЁЛКУ")) {
        QtDesktopWorld::type(qt, QString(character));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(field->property("text").toString().toStdString(), "ЁЛКУ");
    EXPECT_EQ(model->list().search(), "ЁЛКУ");
    settle();
    EXPECT_EQ(text("historyRow0_0Caption"), "Совпадение в исходном тексте");
    EXPECT_TRUE(shown("historyRow0_0OriginalText"));
    EXPECT_FALSE(shown("historyDayHeader1"));
}

TEST_F(QtHistoryPageTest, TheStorageMenuOffersTermsAndAChoiceGoesToTheStore) {
    putEntries();
    fixture.mount();
    open();
    EXPECT_EQ(text("historyStorageSectionTitle"), "Хранение");
    EXPECT_EQ(text("historyStorageRow1Label"), "Аудио");
    click("historyPolicyMenu0");
    ASSERT_TRUE(shown("historyPolicyMenu0List"));
    EXPECT_EQ(text("historyPolicyMenu0ListItem1Title"), "Сутки");
    alerts.answers = {1}; // "Отмена" of the confirmation
    click("historyPolicyMenu0ListItem1");
    settle();
    EXPECT_FALSE(shown("historyPolicyMenu0List"));
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0], "Изменить хранение?");
    EXPECT_FALSE(model->storage().textControl().applying());
}

TEST_F(QtHistoryPageTest, SignedOutAndEmptyArchivesShowTheirEmptyStates) {
    open();
    EXPECT_EQ(text("historyEmptyTitle"), "Войдите, чтобы открыть историю");
    EXPECT_FALSE(shown("historyEmptyHint"));
    EXPECT_EQ(text("historyStorageRow3Size"), "Подготовка…");
    click("historyNewer"); // disabled: nothing moves
    EXPECT_EQ(model->list().pageOffset(), 0);
    fixture.mount();
    settle();
    EXPECT_EQ(text("historyEmptyTitle"), "Диктовки появятся здесь");
    EXPECT_EQ(text("historyEmptyHint"), "Зажми горячую клавишу, чтобы начать.");
    EXPECT_EQ(text("historyStorageRow3Size"), "Пока пусто");
}

} // namespace
} // namespace orvane::ui::testing
