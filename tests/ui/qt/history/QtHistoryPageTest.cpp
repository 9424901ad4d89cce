#include "tests/ui/qt/host/QtDesktopWorld.h"

#include "orvane/history/TavrinHistorySettingsContent.h"
#include "platform/Alerts.h"
#include "ui/qt/snapshots/HistoryPageFixture.h"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>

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
    // Unless a test turns them on, the desktop asks for no animations: blocks open and close at once.
    QtHistoryPageTest() { setDesktopAnimations(false); }
    // The desktop's animation setting as the host's theme holds it; the page reads it as it is made.
    void setDesktopAnimations(bool on) { world.desktop.views().theme().setReduceMotion(!on); }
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
        ASSERT_TRUE(QtDesktopWorld::clickCentre(qt, *target));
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

// The original block slides and fades over 0.16 s while the desktop animates, and comes and goes at once when the
// desktop asks for reduced motion.
TEST_F(QtHistoryPageTest, TheOriginalBlockAnimatesUnlessTheDesktopAsksForReducedMotion) {
    putEntries();
    fixture.mount();
    for (const bool animated : {true, false}) {
        SCOPED_TRACE(animated ? "animations on" : "reduced motion");
        setDesktopAnimations(animated);
        open();
        QQuickItem* row = item("historyRow0_1");
        ASSERT_NE(row, nullptr);
        click("historyRow0_1MenuButton");
        click("historyRow0_1MenuItem0");
        ASSERT_TRUE(world.runUntil([&] { return row->property("reveal").toReal() == 1; }));
        ASSERT_TRUE(shown("historyRow0_1OriginalText"));

        // No event is processed between the click and the look: an animation has not taken a step yet.
        QQuickItem* collapse = item("historyRow0_1Collapse");
        ASSERT_NE(collapse, nullptr);
        ASSERT_TRUE(QtDesktopWorld::clickCentre(qt, *collapse));
        ASSERT_FALSE(model->row(HistoryPageFixture::entry(2, "", 0, 0).id)->showsOriginalBlock());
        if (animated) {
            EXPECT_GT(row->property("reveal").toReal(), 0) << "closed at once";
            EXPECT_TRUE(shown("historyRow0_1OriginalText")) << "gone without sliding out";
            EXPECT_TRUE(world.runUntil([&] { return !shown("historyRow0_1OriginalText"); }));
        } else {
            EXPECT_EQ(row->property("reveal").toReal(), 0);
            EXPECT_FALSE(shown("historyRow0_1OriginalText"));
        }
    }
}

// Focus on a row's menu button (a closed block puts it there) and Space or Return opens and closes its menu, as a
// click does.
TEST_F(QtHistoryPageTest, TheRowsMenuButtonOpensItsMenuFromTheKeyboard) {
    putEntries();
    fixture.mount();
    open();
    QQuickItem* button = item("historyRow0_0MenuButton");
    ASSERT_NE(button, nullptr);
    button->forceActiveFocus();
    ASSERT_TRUE(button->hasActiveFocus());
    EXPECT_TRUE(shown("historyRow0_0MenuButtonFocusRing"));
    QTest::keyClick(qt, Qt::Key_Space);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown("historyRow0_0Menu"));
    QTest::keyClick(qt, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown("historyRow0_0Menu"));
}

// The final text has 2 points between its lines, and the hover fill of a card's first and last rows keeps inside the
// card's rounded corners: the card's corner shows the page under it, not the fill.
TEST_F(QtHistoryPageTest, RowsSpaceTheirLinesAndTheirHoverStaysInsideTheCardsCorners) {
    putEntries();
    fixture.mount();
    open();
    auto* transcript = item("historyRow0_0Transcript");
    ASSERT_NE(transcript, nullptr);
    auto* document = transcript->property("textDocument").value<QQuickTextDocument*>();
    ASSERT_TRUE(document && document->textDocument());
    const QTextBlockFormat format = document->textDocument()->begin().blockFormat();
    EXPECT_EQ(format.lineHeightType(), QTextBlockFormat::LineDistanceHeight);
    EXPECT_EQ(format.lineHeight(), 2);

    QQuickItem* card = item("historyDayCard0");
    QQuickItem* first = item("historyRow0_0");
    ASSERT_TRUE(card && first);
    // Into the row's leading inset, where nothing of its own takes the pointer.
    QTest::mouseMove(qt, first->mapToScene(QPointF(8, first->height() / 2)).toPoint());
    ASSERT_TRUE(world.runUntil([&] { return item("historyRow0_0HoverFill")->opacity() > 0; }));
    const QImage picture = qt->grabWindow();
    const QPoint corner = card->mapToScene(QPointF(1, 1)).toPoint();
    const QPoint outside = card->mapToScene(QPointF(-3, 1)).toPoint();
    const QPoint inside = card->mapToScene(QPointF(30, 20)).toPoint();
    EXPECT_EQ(picture.pixelColor(corner), picture.pixelColor(outside)) << "the hover fill pokes out of the corner";
    EXPECT_NE(picture.pixelColor(inside), picture.pixelColor(outside)) << "the row shows no hover at all";
}

} // namespace
} // namespace orvane::ui::testing
