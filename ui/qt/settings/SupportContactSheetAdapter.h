#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace orvane {
class SupportContactSheet;
}

namespace orvane::ui {

// The support sheet's model for its view: its texts, the support address and the client identifier (empty: none);
// "Готово" and Escape go back to the model. Main thread.
class SupportContactSheetAdapter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QString supportAddress READ supportAddress CONSTANT)
    Q_PROPERTY(QString supportIdentifier READ supportIdentifier CONSTANT)
    Q_PROPERTY(bool showsIdentifier READ showsIdentifier CONSTANT)

public:
    explicit SupportContactSheetAdapter(std::shared_ptr<SupportContactSheet> model, QObject* parent = nullptr);
    ~SupportContactSheetAdapter() override;

    QVariantMap texts() const;
    QString supportAddress() const;
    QString supportIdentifier() const;
    bool showsIdentifier() const;

    Q_INVOKABLE void done();

private:
    std::shared_ptr<SupportContactSheet> model_;
};

} // namespace orvane::ui
