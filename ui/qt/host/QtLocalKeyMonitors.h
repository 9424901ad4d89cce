#pragma once

#include "platform/linux/DesktopHost.h"

#include <QObject>

#include <map>
#include <memory>
#include <optional>

class QKeyEvent;

namespace orvane::ui {

// Local key monitors: one application-wide event filter sees every key sent to this application's windows before the
// window does. Key codes come from the key symbol table the X11 ports share: the key's symbol where the platform gives
// one (xcb does) and the table has it, else a symbol the X server's layout binds to the same key that the table has
// (the Latin letter under a letter of another alphabet), else the symbol of Qt's key. Modifier flags are the modifiers
// held: Control is Control, and Command the Super key. A monitor that swallows the event (answers none)
// keeps it from the window; an event a monitor changes still reaches the window as it was. Modifier keys report
// flags-changed events with the flags held after the change. A press a monitor swallows triggers none of the
// application's shortcuts either. Main thread only.
class QtLocalKeyMonitors final : public QObject, public platform::linux_host::LocalKeyMonitors {
public:
    QtLocalKeyMonitors();
    ~QtLocalKeyMonitors() override;
    std::optional<concurrency::Subscription> addLocalMonitor(std::uint64_t mask,
                                                             platform::KeyboardEvents::LocalHandler handler) override;

    // The event a Qt key event stands for; none for a key the table lacks.
    static std::optional<platform::KeyEvent> keyEventFor(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the monitors swallow `event`, having shown it to each that watches its type.
    bool runMonitors(const QKeyEvent& event);

    // The press the monitors saw as a shortcut override, and their answer, for the press that follows it.
    struct OfferedPress {
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        quint32 nativeScanCode = 0;
        quint64 timestamp = 0;
        bool swallowed = false;

        bool matches(const QKeyEvent& event) const;
    };
    std::optional<OfferedPress> offeredPress_;

    struct Monitor {
        std::uint64_t mask = 0;
        platform::KeyboardEvents::LocalHandler handler;
    };
    // Shared with the subscriptions, which may outlive this object.
    std::shared_ptr<std::map<std::uint64_t, Monitor>> monitors_ = std::make_shared<std::map<std::uint64_t, Monitor>>();
    std::uint64_t nextToken_ = 0;
    bool installed_ = false;
};

} // namespace orvane::ui
