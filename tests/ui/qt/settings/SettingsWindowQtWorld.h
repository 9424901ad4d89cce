#pragma once

// The settings window of the host on Qt's offscreen platform, as its tests open it: the settings view over the
// session stand-in, the stored settings and a scripted login item, in a "Настройки" window on the Qt desktop world.
// Views are found by object name, clicked through Qt and read back. Each test adds its own inputs; stand-ins its
// pages borrow must outlive the world, so a test keeps them in a base listed before this one.

#include "tests/ui/qt/host/QtDesktopWorld.h"

#include "concurrency/VirtualTime.h"
#include "orvane/settings/TavrinSettingsView.h"
#include "tests/orvane/settings/SettingsViewFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orvane::ui::testing {

class SettingsWindowQtWorld : public ::testing::Test {
protected:
    // Opens the settings view with `inputs` in a key window and waits until Qt shows it.
    void showSettingsWindow(TavrinSettingsView::Inputs inputs) {
        view =
            std::make_shared<TavrinSettingsView>(TavrinSettingsView::Dependencies{.session = session,
                                                                                  .defaults = defaults,
                                                                                  .notifications = notifications,
                                                                                  .main = world.loop,
                                                                                  .application = desktop.application(),
                                                                                  .process = desktop.process(),
                                                                                  .keyboard = desktop.keyboard(),
                                                                                  .asr = logger,
                                                                                  .log = logger},
                                                 std::move(inputs));
        window = world.desktop.windows().makeWindow(
            {.title = "Настройки", .contentSize = {1000, 760}, .backgroundToken = "windowBackground"},
            {.viewName = std::string(kSettingsViewName), .viewModel = view});
        world.desktop.windows().makeKeyAndOrderFront(window);
        qt = world.desktop.windows().qtWindow(window);
        ASSERT_NE(qt, nullptr) << "the settings view did not load";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(qt, static_cast<int>(QtDesktopWorld::kHangGuard.count())));
    }
    std::unique_ptr<SettingsLoginItemsStandIn> loginItemsStandIn() {
        return std::make_unique<SettingsLoginItemsStandIn>(loginItems);
    }

    QQuickItem* item(const char* name) { return world.item(window, name); }
    void click(const char* name) {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name;
        ASSERT_TRUE(shown(name)) << name;
        ASSERT_TRUE(QtDesktopWorld::clickCentre(qt, *target));
    }
    QString text(const char* name) {
        QQuickItem* target = item(name);
        return target ? target->property("text").toString() : QStringLiteral("(none)");
    }
    // Found, and it and every item above it visible.
    bool shown(const char* name) {
        QQuickItem* found = item(name);
        for (QQuickItem* target = found; target; target = target->parentItem())
            if (!target->isVisible())
                return false;
        return found != nullptr;
    }

    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPreferencesSuite defaults{"com.varnel.dictation.v2.prod.defaults"};
    platform::NotificationCenter notifications;
    platform::sim::SimLog log;
    platform::Logger logger{log, "com.varnel.dictation", "settings"};
    SettingsSessionStandIn session;
    std::shared_ptr<SettingsLoginItemsStandIn::Shared> loginItems =
        std::make_shared<SettingsLoginItemsStandIn::Shared>();

    QtDesktopWorld world;
    std::shared_ptr<TavrinSettingsView> view;
    platform::WindowID window{};
    QQuickWindow* qt = nullptr;
};

} // namespace orvane::ui::testing
