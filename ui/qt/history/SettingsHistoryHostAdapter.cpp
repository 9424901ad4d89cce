#include "ui/qt/history/SettingsHistoryHostAdapter.h"

#include "orvane/settings/TavrinSettingsHistoryHost.h"
#include "ui/qt/host/ViewEngine.h"

#include <QDebug>

namespace orvane::ui {

SettingsHistoryHostAdapter::SettingsHistoryHostAdapter(std::shared_ptr<TavrinSettingsHistoryHost> host,
                                                       ViewEngine& views, QObject* parent)
    : QObject(parent), host_(std::move(host)), views_(views),
      subscription_(host_->onContentChange([this] { syncContent(); })) {}

SettingsHistoryHostAdapter::~SettingsHistoryHostAdapter() = default;

QString SettingsHistoryHostAdapter::identity() const {
    return QString::fromStdString(host_->identity());
}

bool SettingsHistoryHostAdapter::contentShown() const {
    return item_ != nullptr;
}

void SettingsHistoryHostAdapter::setContentSlot(QQuickItem* slot) {
    slot_ = slot;
    syncContent();
}

void SettingsHistoryHostAdapter::syncContent() {
    // A new identity is a new content: the old view (and its own state) goes at once. The host changes its content
    // only from outside it (the navigation, a mount announced a turn earlier, the graph going), never from inside
    // the content's own event.
    item_.reset();
    const platform::WindowContent& content = host_->content();
    if (!content.viewName.empty() && slot_) {
        auto item = views_.createView(content);
        if (item) {
            item_ = std::move(*item);
            QQuickItem* view = item_.get();
            QQuickItem* slot = slot_;
            view->setParentItem(slot);
            view->setSize(slot->size());
            connect(slot, &QQuickItem::widthChanged, view, [view, slot] { view->setWidth(slot->width()); });
            connect(slot, &QQuickItem::heightChanged, view, [view, slot] { view->setHeight(slot->height()); });
        } else {
            qWarning().noquote() << "history content unavailable:" << QString::fromStdString(item.error());
        }
    }
    Q_EMIT changed();
}

} // namespace orvane::ui
