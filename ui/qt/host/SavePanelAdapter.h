#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace orvane::platform {
class SavePanelPresentation;
}

namespace orvane::ui {

// One save panel for SavePanelView.qml: where it opens, the name it proposes, its filters and its button, and the two
// ways it ends. The decisions sit in the presentation. Main thread.
class SavePanelAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl folder READ folder CONSTANT)
    Q_PROPERTY(QUrl proposedFile READ proposedFile CONSTANT)
    Q_PROPERTY(QString proposedName READ proposedName CONSTANT)
    Q_PROPERTY(QStringList nameFilters READ nameFilters CONSTANT)
    Q_PROPERTY(QString saveTitle READ saveTitle CONSTANT)

public:
    explicit SavePanelAdapter(platform::SavePanelPresentation& panel, QObject* parent = nullptr);

    QUrl folder() const;
    QUrl proposedFile() const;
    QString proposedName() const;
    QStringList nameFilters() const;
    QString saveTitle() const;

    Q_INVOKABLE void choose(const QUrl& file);
    Q_INVOKABLE void cancel();

private:
    platform::SavePanelPresentation& panel_;
};

} // namespace orvane::ui
