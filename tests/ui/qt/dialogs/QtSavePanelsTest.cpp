/*
 * Tests the Qt host's save panel. runModal is called inside a task posted on the main loop, while
 * a second posted callback polls until the dialog shows, checks its modality, proposed name, Save
 * button, starting folder and filter, then ends it by Save, Escape or closing the window.
 * TemporaryHome points HOME and XDG_CONFIG_HOME at a fresh folder so the starting folder is known.
 * After each ending the test checks the returned path, that the poller ran once while the modal
 * call was pending, and that no modal window remains.
 */
#include "tests/ui/qt/host/QtDesktopWorld.h"
#include "tests/ui/qt/host/QtTestApplication.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace orvane::ui::testing {
namespace {

// The panel runs on a QGuiApplication: nothing of it needs Qt Widgets.
[[maybe_unused]] ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(std::make_unique<QtApplicationEnvironment<QGuiApplication>>().release());

// A home folder of the test's own with an empty Documents folder, and no user-dirs file to move it: where the panel
// must open. The process's environment is put back when it goes.
class TemporaryHome {
public:
    // The folder is named by process ID, so test processes running at once do not share it.
    TemporaryHome()
        : root_(std::filesystem::temp_directory_path() / ("orvane-save-panel-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(root_ / "Documents");
        remember("HOME", root_);
        remember("XDG_CONFIG_HOME", root_ / "config");
    }
    // Restores each variable saved by remember(): one that was unset before is unset again rather
    // than set to an empty string.
    ~TemporaryHome() {
        for (const auto& [name, value] : saved_)
            value ? setenv(name, value->c_str(), 1) : unsetenv(name);
        std::filesystem::remove_all(root_);
    }
    std::filesystem::path documents() const { return root_ / "Documents"; }

private:
    // The old value is copied into a std::string before setenv, because the pointer getenv returns
    // may not survive a later change to the environment.
    void remember(const char* name, const std::filesystem::path& value) {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name, value.c_str(), 1);
    }

    std::filesystem::path root_;
    // The names are string literals, so the const char* pointers stay valid for the object's
    // lifetime.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Depth-first search for the first visible button whose text matches. Visibility is checked on the
// button itself only, and the children of a non-matching item are still searched.
QQuickItem* buttonTitled(QQuickItem* root, const QString& title) {
    if (root->inherits("QQuickAbstractButton") && root->property("text").toString() == title && root->isVisible())
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = buttonTitled(child, title))
            return found;
    return nullptr;
}

// The panel's window once Qt's file dialog shows in it with its name field.
QQuickWindow* shownPanel() {
    // modalWindow() is null until the panel is shown modally.
    auto* window = qobject_cast<QQuickWindow*>(QGuiApplication::modalWindow());
    if (!window || !window->isExposed())
        return nullptr;
    QQuickItem* name = ViewEngine::findItem(window->contentItem(), QStringLiteral("fileNameTextField"));
    // The window must be exposed and its name field visible; until then this returns null and the
    // poll retries.
    return name && name->isVisible() ? window : nullptr;
}

// saves says whether this ending should return a path.
struct PanelEnding {
    const char* name;
    std::function<void(QQuickWindow&)> act;
    bool saves;
};

TEST(QtSavePanels, ThePanelOpensInDocumentsWithTheProposedNameAndEndsWithTheFileOrNone) {
    TemporaryHome home;
    QtDesktopWorld world;
    const PanelEnding endings[] = {
        {"Save",
         [](QQuickWindow& window) {
             QQuickItem* save = buttonTitled(window.contentItem(), QStringLiteral("Сохранить"));
             // If there is no Save button or the click fails, the window is closed so runModal
             // returns and the loop stops instead of hanging.
             if (!save || !QtDesktopWorld::clickCentre(&window, *save)) {
                 ADD_FAILURE() << "no save button to click";
                 window.close();
             }
         },
         true},
        {"Escape", [](QQuickWindow& window) { QTest::keyClick(&window, Qt::Key_Escape); }, false},
        {"the title bar's close", [](QQuickWindow& window) { window.close(); }, false},
    };
    for (const auto& ending : endings) {
        // The outer optional records that runModal returned; the inner one is its result, empty
        // when cancelled.
        std::optional<std::optional<std::filesystem::path>> chosen;
        int ranMeanwhile = 0;
        // runModal blocks inside this posted task. stop() after it returns ends loop.run() below.
        world.loop.post([&] {
            chosen = world.desktop.savePanels()->runModal({.proposedName = "Диктовка.txt", .plainTextOnly = true});
            world.loop.stop();
        });
        std::function<void()> answerWhenShown = [&] {
            QQuickWindow* window = shownPanel();
            if (!window) {
                // Retries every 5 ms until the panel is up. The callback captures itself by
                // reference, which stays valid until loop.run() returns.
                world.loop.postAfter(std::chrono::milliseconds(5), [&] { answerWhenShown(); });
                return;
            }
            // A count of 1 means the checks ran exactly once, while the modal call was still
            // pending.
            ++ranMeanwhile;
            EXPECT_EQ(window->modality(), Qt::ApplicationModal);
            QQuickItem* name = ViewEngine::findItem(window->contentItem(), QStringLiteral("fileNameTextField"));
            EXPECT_EQ(name->property("text").toString(), QStringLiteral("Диктовка.txt"));
            EXPECT_NE(buttonTitled(window->contentItem(), QStringLiteral("Сохранить")), nullptr);
            QObject* dialog = nullptr;
            for (QObject* object : window->findChildren<QObject*>())
                if (object->inherits("QQuickFileDialogImpl"))
                    dialog = object;
            ASSERT_NE(dialog, nullptr);
            // The dialog's starting folder, as a local path, must be the temporary Documents
            // folder.
            EXPECT_EQ(dialog->property("currentFolder").toUrl().toLocalFile().toStdString(), home.documents().string());
            EXPECT_EQ(dialog->property("nameFilters").toStringList(), QStringList{QStringLiteral("Текст (*.txt)")});
            ending.act(*window);
        };
        world.loop.post([&] { answerWhenShown(); });
        world.loop.run();
        ASSERT_TRUE(chosen.has_value()) << ending.name;
        // Save returns Documents plus the proposed name; Escape and closing the window return no
        // path.
        EXPECT_EQ(*chosen, ending.saves ? std::optional(home.documents() / "Диктовка.txt") : std::nullopt)
            << ending.name;
        EXPECT_EQ(ranMeanwhile, 1) << "the main executor kept running under the modal panel";
        // No modal window may remain, or the next ending's poller could find the old panel.
        EXPECT_EQ(QGuiApplication::modalWindow(), nullptr) << ending.name;
    }
}

} // namespace
} // namespace orvane::ui::testing
