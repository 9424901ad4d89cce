// The feedback window of the host: the composer view over a composer model whose queue the test answers, drawn by its
// QML view on Qt's offscreen platform; typing, clicks and the model's own changes go through Qt.
#include "tests/ui/qt/host/QtDesktopWorld.h"

#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/feedback/composer/FeedbackComposerModel.h"
#include "orvane/feedback/composer/FeedbackComposerView.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "platform/linux/InProcessPasteboard.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/sim/SimAudioPlayer.h"
#include "platform/sim/SimFileSystem.h"
#include "platform/sim/SimProcess.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane::ui::testing {
namespace {

class QtFeedbackComposerTest : public ::testing::Test {
protected:
    // A composer for `target` (no history: its own recording is refused), in a window of its size.
    void open(FeedbackTarget target) {
        // enqueue records the submission and the audio path and returns the fixture's outcome at
        // once, so a send completes inside the test. Ports the composer does not need here are
        // null or empty.
        model = FeedbackComposerModel::make(
            {.main = world.loop,
             .scope = owner.scope(),
             .target = std::move(target),
             .enqueue = [this](FeedbackSubmission submission, std::optional<std::filesystem::path> audio,
                               std::optional<std::string>) -> concurrency::Task<FeedbackQueue::SendOutcome> {
                 submissions.push_back(std::move(submission));
                 audios.push_back(std::move(audio));
                 co_return outcome;
             },
             .history = nullptr,
             .transcribe = {},
             .memoryAdmission = [] { return true; },
             .capture = nullptr,
             .players = players,
             .files = files,
             .crypto = crypto,
             .friendCode = [] { return std::string("ABC-234"); },
             .clientBuild = "412",
             .clientAppBundleID = "com.varnel.dictation",
             .now = [] { return concurrency::WallInstant{}; }});
        // onClose counts closes. The in-process pasteboard lets a test read back what was copied.
        view = std::make_shared<FeedbackComposerView>(FeedbackComposerView::Dependencies{
            .model = model, .onClose = [this] { ++closes; }, .pasteboard = pasteboard});
        window = world.desktop.windows().makeWindow(
            {.title = "Ошибка в диктовке", .contentSize = {440, 570}, .backgroundToken = "windowBackgroundNSColor"},
            {.viewName = std::string(FeedbackComposerView::kViewName), .viewModel = view});
        world.desktop.windows().makeKeyAndOrderFront(window);
        qt = world.desktop.windows().qtWindow(window);
        // Waits for exposure, so the clicks and typing that follow reach a drawn window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(qt));
    }

    // Builds a target with a fixed request ID. With audio, it writes a small file under the
    // account data directory so the card can play it; without, audioURL stays empty and the card
    // shows its unavailable text.
    FeedbackTarget target(std::string transcript, bool audio) {
        FeedbackTarget made;
        made.requestID = "3E5F7A9B-1C2D-4E6F-8A0B-C1D2E3F4A5B6";
        made.transcriptSnapshot = std::move(transcript);
        if (audio) {
            // The dictation's audio as the history keeps it, in the account data folder.
            const auto directory = files.accountDataDirectory() / "namespace-a" / "history-v3";
            std::filesystem::create_directories(directory);
            made.audioURL = directory / "take.m4a";
            // The temporary stream is flushed and closed at the end of the statement, so the file
            // has its content before open() is called.
            std::ofstream(*made.audioURL) << "m4a";
        }
        return made;
    }

    QQuickItem* item(const char* name) { return world.item(window, name); }
    // Fails unless clickCentre reports that the click was delivered.
    void click(const char* name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name;
        ASSERT_TRUE(QtDesktopWorld::clickCentre(qt, *target));
    }
    std::string text(const char* name) {
        QQuickItem* target = item(name);
        return target ? target->property("text").toString().toStdString() : std::string("(none)");
    }
    // An item counts as shown only if it and every ancestor are visible.
    bool shown(const char* name) {
        for (QQuickItem* target = item(name); target; target = target->parentItem())
            if (!target->isVisible())
                return false;
        return item(name) != nullptr;
    }

    // The ports the model holds go before the window that holds the model.
    testsupport::TemporaryDirectory folder;
    // Rooted in the temporary folder. files is built from fileSystem, process and crypto, which
    // are declared before it and so constructed first.
    platform::sim::SimFileSystem fileSystem{folder.path()};
    platform::sim::SimProcess process;
    platform::linux_host::LinuxCrypto crypto;
    PrivateFileBoundary files{fileSystem, process, crypto};
    platform::linux_host::InProcessPasteboard pasteboard;
    // Only its scope is used: the composer's tasks are tracked there and run on the Qt loop.
    concurrency::VirtualTime owner;
    QtDesktopWorld world;
    // Built over world.loop, so it must be declared after world.
    platform::sim::SimAudioPlayerFactory players{world.loop};
    // Every enqueue call returns this value.
    FeedbackQueue::SendOutcome outcome = FeedbackQueue::SendOutcome::sent;
    std::vector<FeedbackSubmission> submissions;
    std::vector<std::optional<std::filesystem::path>> audios;
    int closes = 0;
    std::shared_ptr<FeedbackComposerModel> model;
    std::shared_ptr<FeedbackComposerView> view;
    platform::WindowID window{};
    QQuickWindow* qt = nullptr;
};

TEST_F(QtFeedbackComposerTest, ACommentTypedIntoTheEditorIsSentAndTheReceiptCopied) {
    open(target("Привет, мир", false));
    EXPECT_EQ(text("feedbackComposerHeader"), "Сообщить об ошибке в диктовке");
    EXPECT_EQ(text("feedbackComposerCardTranscript"), "Привет, мир");
    EXPECT_EQ(text("feedbackComposerCardAudioUnavailable"), "Аудио этой диктовки недоступно для вложения.");
    EXPECT_FALSE(shown("feedbackComposerCardPlay"));
    EXPECT_TRUE(shown("feedbackComposerEditorBoxPlaceholder"));
    EXPECT_EQ(text("feedbackComposerEditorBoxHintText"), "Можно надиктовать");
    EXPECT_EQ(text("feedbackComposerSubtleLabel"), "Отмена");
    EXPECT_EQ(text("feedbackComposerPrimaryLabel"), "Отправить");
    // Nothing typed yet: "Отправить" does nothing.
    click("feedbackComposerPrimary");
    // The predicate never holds, so this just runs the loop for 20 ms: any send that had been
    // queued would have reached enqueue by now.
    world.runUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_TRUE(submissions.empty());

    // The editor has the keyboard as soon as the window is shown; a line break is part of the comment.
    QtDesktopWorld::type(qt, QStringLiteral("Лишняя"));
    // Return inserts a line break in the editor rather than sending, as the resulting text shows.
    QTest::keyClick(qt, Qt::Key_Return);
    QtDesktopWorld::type(qt, QStringLiteral("запятая"));
    EXPECT_EQ(*model->text, "Лишняя\nзапятая");
    EXPECT_FALSE(shown("feedbackComposerEditorBoxPlaceholder"));
    click("feedbackComposerPrimary");
    // The send completes through the loop; wait until the model's phase reaches sent.
    ASSERT_TRUE(world.runUntil([&] { return model->phase->kind == FeedbackComposerPhase::Kind::sent; }));
    ASSERT_EQ(submissions.size(), 1u);
    EXPECT_EQ(submissions[0].fields().text, "Лишняя\nзапятая");
    EXPECT_EQ(text("feedbackComposerStatus"), "Спасибо! Отправлено ✓");
    EXPECT_EQ(text("feedbackComposerSubtleLabel"), "Закрыть");
    EXPECT_EQ(text("feedbackComposerPrimaryLabel"), "Скопировать номер");

    // After a send the primary button copies the receipt: a fixed prefix followed by the model's
    // feedbackReceiptID.
    click("feedbackComposerPrimary");
    EXPECT_EQ(pasteboard.string(), "Отзыв Tavrin: " + *model->feedbackReceiptID.get());
    EXPECT_EQ(text("feedbackComposerPrimaryLabel"), "Скопировано ✓");
    // The subtle button, relabelled after the send, calls onClose once.
    click("feedbackComposerSubtle");
    EXPECT_EQ(closes, 1);
}

TEST_F(QtFeedbackComposerTest, ATextTheModelSetsReplacesTheEditorsWithTheCaretAtItsEnd) {
    open(target("Привет, мир", false));
    QtDesktopWorld::type(qt, QStringLiteral("начало"));
    // A dictated comment arrives from the model.
    model->text = std::string("надиктованный текст");
    QQuickItem* editor = item("feedbackComposerEditor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->property("text").toString().toStdString(), "надиктованный текст");
    EXPECT_EQ(editor->property("cursorPosition").toInt(), QStringLiteral("надиктованный текст").size());
    // Typing goes on at the end.
    QtDesktopWorld::type(qt, QStringLiteral("!"));
    // The typed "!" is appended at the caret, and the edit flows back into the model's text.
    EXPECT_EQ(*model->text, "надиктованный текст!");
}

TEST_F(QtFeedbackComposerTest, TheAudioControlsPlayAndChooseTheAttachmentAndFadeWhileBusy) {
    open(target("Привет, мир", true));
    ASSERT_TRUE(shown("feedbackComposerCardPlay"));
    EXPECT_FALSE(shown("feedbackComposerCardAudioUnavailable"));
    // With audio present, the switch starts checked, so the original audio is attached by default.
    EXPECT_TRUE(item("feedbackComposerCardAudioSwitch")->property("checked").toBool());
    click("feedbackComposerCardPlay");
    EXPECT_TRUE(*model->isPlaying);
    ASSERT_FALSE(players.players().empty());
    // Play makes a player from the simulated factory; the most recently made player is the one
    // playing.
    EXPECT_TRUE(players.players().back()->playing);
    click("feedbackComposerCardAudioSwitch");
    EXPECT_FALSE(*model->includeOriginalAudio);
    EXPECT_FALSE(item("feedbackComposerCardAudioSwitch")->property("checked").toBool());

    // While a take is transcribed the audio controls are disabled and the hint says so.
    model->phase = FeedbackComposerPhase::of(FeedbackComposerPhase::Kind::transcribing);
    EXPECT_EQ(text("feedbackComposerEditorBoxHintText"), "Распознаю…");
    EXPECT_EQ(text("feedbackComposerStatus"), "Распознаю речь…");
    EXPECT_TRUE(item("feedbackComposerCardAudioSwitch")->property("disabled").toBool());
    click("feedbackComposerCardAudioSwitch");
    // The click on the disabled switch leaves includeOriginalAudio as it was, false.
    EXPECT_FALSE(*model->includeOriginalAudio);
}

TEST_F(QtFeedbackComposerTest, ALongTranscriptIsClippedToThreeLinesUntilExpandedAndTheDetailsOpenAndClose) {
    std::string transcript;
    // 80 repeats of "слово " make a transcript too long for three lines at the window's 440-point
    // width.
    for (int i = 0; i < 80; ++i)
        transcript += "слово ";
    open(target(transcript, false));
    ASSERT_TRUE(shown("feedbackComposerCardExpandToggle"));
    EXPECT_EQ(text("feedbackComposerCardExpandToggle"), "Показать полностью");
    ASSERT_TRUE(shown("feedbackComposerCardTranscriptClipped"));
    EXPECT_FALSE(shown("feedbackComposerCardTranscript"));
    QQuickItem* clipped = item("feedbackComposerCardTranscriptClipped");
    // The clipped text shows exactly three lines and reports that it was truncated.
    EXPECT_EQ(clipped->property("lineCount").toInt(), 3);
    EXPECT_TRUE(clipped->property("truncated").toBool());
    click("feedbackComposerCardExpandToggle");
    EXPECT_EQ(text("feedbackComposerCardExpandToggle"), "Свернуть");
    // Expanded, the whole transcript scrolls in at most 190 points.
    ASSERT_TRUE(shown("feedbackComposerCardTranscript"));
    EXPECT_FALSE(shown("feedbackComposerCardTranscriptClipped"));
    // Expanded, more than three lines are laid out, yet the area holding them stays within 190
    // points.
    EXPECT_GT(item("feedbackComposerCardTranscript")->property("lineCount").toInt(), 3);
    EXPECT_LE(item("feedbackComposerCardTranscriptArea")->height(), 190.0);

    EXPECT_FALSE(shown("feedbackComposerDetails"));
    click("feedbackComposerDetailsLink");
    ASSERT_TRUE(shown("feedbackComposerDetails"));
    EXPECT_EQ(text("feedbackComposerDetailsText"),
              "С отзывом могут отправиться исходная расшифровка, вариант редактирования, итоговый текст и технические "
              "сведения, если они доступны. Аудио отправляется только при включённом переключателе.");
    // A click elsewhere closes the popover.
    click("feedbackComposerHeader");
    EXPECT_FALSE(shown("feedbackComposerDetails"));
}

} // namespace
} // namespace orvane::ui::testing
