#pragma once

#include <QObject>

namespace orvane::concurrency {
class Executor;
}
namespace orvane::platform {
class Pasteboard;
}

namespace orvane::ui {

// The ports the kit's controls act on, for one view engine (the context property "kitServices"): the general
// pasteboard the copy button writes and the main executor its confirmation ends on. Whoever owns the engine and has
// the ports sets them; without a pasteboard a copy button copies nothing.
class KitServices final : public QObject {
    Q_OBJECT

public:
    platform::Pasteboard* pasteboard = nullptr;
    concurrency::Executor* main = nullptr;
};

} // namespace orvane::ui
