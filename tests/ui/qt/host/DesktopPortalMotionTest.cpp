/*
 * Runs a Python program that serves the desktop portal's settings on a private message bus. It
 * then checks that DesktopPortalMotion, reading over that bus, settles on the expected reduce
 * answer for each desktop's settings, and that a later change signal flips the answer and reaches
 * its callback. PortalStandIn owns the bus, the child process, the temporary folder and the Qt
 * connection, and records the first failure instead of throwing. It must be built, and its
 * failure() checked, before a DesktopPortalMotion is made over its connection.
 */
#include "ui/qt/host/DesktopPortalMotion.h"
#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/PrivateMessageBus.h"
#include "tests/support/TemporaryDirectory.h"

#include <QDBusConnection>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace orvane::ui {
namespace {

using namespace std::chrono_literals;

// A bound against a hang only: each wait ends as soon as what it waits for has come.
constexpr auto kHangGuard = 2min;

// The portal's settings served by GLib on a bus of the test's own (tests/support/programs/portal_settings.py).
class PortalStandIn {
public:
    // Starting goes through four steps that can each fail: bus, child, readiness, connection. On a
    // failure it stores the reason in failure_ and returns, so the later members keep their
    // defaults and connection() gives an unconnected one.
    explicit PortalStandIn(const std::string& settings) {
        auto bus = testsupport::PrivateMessageBus::start();
        if (!bus) {
            failure_ = bus.error();
            return;
        }
        bus_ = std::move(*bus);
        const auto python = testsupport::systemPython();
        const std::string script =
            std::string(testsupport::kSourceDirectory) + "/tests/support/programs/portal_settings.py";
        // The child gets the private bus address, so it registers its name there and not on a
        // session bus. Its output and errors go to files in the temporary folder, and those files
        // are how readiness and error messages are read back.
        auto pid = testsupport::spawnProgram(*python, {script, settings},
                                             {"DBUS_SESSION_BUS_ADDRESS=" + bus_->address(), "LC_ALL=C.UTF-8"},
                                             folder_.path() / "out", folder_.path() / "errors");
        if (!pid) {
            failure_ = pid.error();
            return;
        }
        pid_ = *pid;
        const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
        // Polls the child's output every 5 ms until it prints "ready". kHangGuard of two minutes
        // only caps a child that never gets there, and the errors file then becomes the failure
        // text.
        while (testsupport::readWholeFile(folder_.path() / "out").find("ready") == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                failure_ = "the portal never owned its name: " + testsupport::readWholeFile(folder_.path() / "errors");
                return;
            }
            std::this_thread::sleep_for(5ms);
        }
        // Connects only after the child reports ready, so reads made through this connection find
        // the portal's name already owned.
        connection_ = QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), connectionName());
    }
    // Disconnects the named connection first. pid_ stays -1 when spawning failed, so no child is
    // stopped then. After this body, bus_ and then folder_ are destroyed, in reverse order of
    // declaration.
    ~PortalStandIn() {
        QDBusConnection::disconnectFromBus(connectionName());
        if (pid_ > 0)
            testsupport::stopChild(pid_);
    }

    const std::string& failure() const { return failure_; }
    // Before a successful connect this returns a connection by a name that was never connected, so
    // callers check failure() first.
    QDBusConnection connection() const { return connection_.value_or(QDBusConnection(QStringLiteral("none"))); }
    // Changes a setting as the desktop would: the portal emits its change signal.
    std::expected<std::string, std::string> change(const std::string& space, const std::string& key,
                                                   const std::string& dbusSendValue) const {
        // Calls the test program's Change method on the portal object, with arguments in dbus-send
        // form. dbusSendValue must already be typed, as in "variant:boolean:false". The result
        // holds the reply or an error, and the tests assert it as a bool.
        return bus_->send({"--dest=org.freedesktop.portal.Desktop", "--type=method_call", "--print-reply",
                           "/org/freedesktop/portal/desktop", "org.orvane.PortalTest.Change", "string:" + space,
                           "string:" + key, dbusSendValue});
    }

private:
    // The same name is used to connect and disconnect. Each PortalStandIn in these tests is
    // destroyed before the next one is made.
    static QString connectionName() { return QStringLiteral("orvane-portal-motion-test"); }

    testsupport::TemporaryDirectory folder_;
    std::unique_ptr<testsupport::PrivateMessageBus> bus_;
    pid_t pid_ = -1;
    std::optional<QDBusConnection> connection_;
    std::string failure_;
};

// settings is the JSON handed to the child as its argument: a namespace maps keys to a type code
// and a value.
struct MotionDesktop {
    const char* name;
    const char* settings;
    bool reduces;
};

TEST(DesktopPortalMotion, ReadsWhatTheDesktopsPortalSaysAboutMotion) {
    // The first row leaves the portal with no settings at all. The last one gives KDE's factor as
    // a string instead of a double and expects no reduction.
    const MotionDesktop desktops[] = {
        {"a portal without these settings", R"({})", false},
        {"GNOME with animations", R"({"org.gnome.desktop.interface": {"enable-animations": ["b", true]}})", false},
        {"GNOME without animations", R"({"org.gnome.desktop.interface": {"enable-animations": ["b", false]}})", true},
        {"the portal's own reduced motion", R"({"org.freedesktop.appearance": {"reduced-motion": ["u", 1]}})", true},
        {"KDE's instant animations", R"({"org.kde.kdeglobals.KDE": {"AnimationDurationFactor": ["d", 0.0]}})", true},
        {"KDE's animations as text", R"({"org.kde.kdeglobals.KDE": {"AnimationDurationFactor": ["s", "0.5"]}})", false},
    };
    for (const auto& desktop : desktops) {
        PortalStandIn portal(desktop.settings);
        ASSERT_EQ(portal.failure(), "") << desktop.name;
        // An empty callback: this test only reads reduce() after settling.
        DesktopPortalMotion motion(portal.connection(), {});
        // qWaitFor turns Qt's event loop, which lets the portal's replies arrive. settled()
        // becomes true once the reader has its first answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return motion.settled(); }, std::chrono::milliseconds(kHangGuard).count()))
            << desktop.name;
        EXPECT_EQ(motion.reduce(), desktop.reduces) << desktop.name;
    }
}

TEST(DesktopPortalMotion, FollowsTheDesktopWhenItsAnimationsSwitchChanges) {
    PortalStandIn portal(R"({"org.gnome.desktop.interface": {"enable-animations": ["b", true]}})");
    ASSERT_EQ(portal.failure(), "");
    std::vector<bool> heard;
    // heard records every change the reader reports. The final check shows that the first read,
    // with animations on, pushes nothing.
    DesktopPortalMotion motion(portal.connection(), [&](bool reduce) { heard.push_back(reduce); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return motion.settled(); }, std::chrono::milliseconds(kHangGuard).count()));
    EXPECT_FALSE(motion.reduce());

    // Turns animations off and then back on. Each step waits for reduce() to follow before the
    // next change, so both changes reach the callback in order.
    ASSERT_TRUE(portal.change("org.gnome.desktop.interface", "enable-animations", "variant:boolean:false"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return motion.reduce(); }, std::chrono::milliseconds(kHangGuard).count()));
    ASSERT_TRUE(portal.change("org.gnome.desktop.interface", "enable-animations", "variant:boolean:true"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !motion.reduce(); }, std::chrono::milliseconds(kHangGuard).count()));
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
}

} // namespace
} // namespace orvane::ui
