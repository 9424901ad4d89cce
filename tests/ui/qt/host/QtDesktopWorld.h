#pragma once

// The Qt Quick host's ports on Qt's offscreen platform, with the main executor on Qt's loop: what the host's tests
// drive. Views are looked for by object name, clicked and typed into with QTest, and read back as pixels.

#include "platform/linux/LinuxLog.h"
#include "platform/linux/LinuxProcess.h"
#include "tests/ui/qt/fixtures/FormFixture.h"
#include "ui/qt/host/QtDesktop.h"
#include "ui/qt/host/QtMainLoop.h"

#include <QDBusConnection>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <chrono>
#include <functional>

namespace orvane::ui::testing {

struct QtDesktopWorld {
    explicit QtDesktopWorld(QtDesktop::Options options = noPortal())
        : desktop({.main = loop, .process = process, .log = log}, std::move(options)) {
        registerFormFixtureView(desktop.views());
    }

    // No desktop portal: the desktop reads as light.
    static QtDesktop::Options noPortal() {
        return {.portalBus = QDBusConnection(QStringLiteral("orvane-no-bus")), .trayAvailable = {}};
    }

    // How long a wait for something Qt does (a window exposed, a view loaded, an animation ended) may take before the
    // test counts it as never coming. A bound against a hang only: each wait ends as soon as its event has come, and a
    // loaded machine (or memcheck, at a thirtieth of the speed) takes many times the few hundred milliseconds these
    // usually take, so no test may rely on this running out.
    static constexpr std::chrono::milliseconds kHangGuard{std::chrono::minutes(2)};

    // Runs the main loop until `done` holds or the limit passes; answers `done()`.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kHangGuard) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::function<void()> check = [&] {
            if (done() || std::chrono::steady_clock::now() > deadline)
                loop.stop();
            else
                loop.postAfter(std::chrono::milliseconds(2), [&] { check(); });
        };
        loop.post([&] { check(); });
        loop.run();
        return done();
    }

    platform::WindowID openForm(std::shared_ptr<FormFixtureModel> model) {
        return desktop.windows().makeWindow(
            {.title = "Форма", .contentSize = {300, 140}, .backgroundToken = "windowBackground"},
            {.viewName = "formFixture", .viewModel = std::move(model)});
    }

    QQuickItem* item(platform::WindowID window, const char* objectName) {
        QQuickWindow* qt = desktop.windows().qtWindow(window);
        return qt ? ViewEngine::findItem(qt->contentItem(), QString::fromUtf8(objectName)) : nullptr;
    }

    // Types `text` into the window's focused item, one key per character.
    static void type(QQuickWindow* window, const QString& text) {
        for (const QChar character : text)
            QTest::sendKeyEvent(QTest::Click, window, Qt::Key_A, QString(character), Qt::NoModifier);
    }

    static QPoint centreOf(const QQuickItem& item) {
        return item.mapToScene(QPointF(item.width() / 2, item.height() / 2)).toPoint();
    }

    // Clicks the middle of `item` as it is drawn. Positioners and layouts place their items when the window next
    // polishes, before its next frame: a click sent sooner would land where a reopened popover's rows last were.
    [[nodiscard]] static bool clickCentre(QQuickWindow* window, const QQuickItem& item) {
        if (!QQuickTest::qWaitForPolish(window))
            return false;
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf(item));
        return true;
    }

    QtMainLoop loop;
    platform::linux_host::LinuxProcess process;
    platform::linux_host::LinuxLog log{platform::LogLevel::error};
    QtDesktop desktop;
};

} // namespace orvane::ui::testing
