#include "ui/qt/host/QtStatusBar.h"

#include "ui/qt/host/QtMenus.h"
#include "ui/qt/kit/SymbolPainter.h"

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace orvane::ui {

namespace {

// Trays draw their icons at 22 to 24 pixels; drawn twice as large, the icon stays sharp on a doubled display.
constexpr int kTrayIconPixels = 48;

QIcon iconFor(const platform::StatusItemImage& image) {
    QPixmap pixmap(kTrayIconPixels, kTrayIconPixels);
    pixmap.fill(Qt::transparent);
    // A template image takes the tray's text colour.
    const QColor color = image.isTemplate ? QGuiApplication::palette().color(QPalette::WindowText) : QColor(Qt::black);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(0, 0, kTrayIconPixels, kTrayIconPixels);
    if (image.symbolName) {
        SymbolPainter::paint(painter, *image.symbolName, box, color);
    } else {
        QFont font(QStringLiteral("DejaVu Sans"));
        const double square = std::max(image.size.width, 1.0);
        font.setPixelSize(static_cast<int>(image.pointSize * kTrayIconPixels / square));
        font.setWeight(image.semibold ? QFont::DemiBold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(box, Qt::AlignCenter, QString::fromStdString(image.letter));
    }
    return QIcon(pixmap);
}

class TrayStatusItem final : public platform::StatusItem {
public:
    explicit TrayStatusItem(concurrency::Executor& main) : main_(main), menu_(std::make_unique<QMenu>()) {
        tray_.setContextMenu(menu_.get());
        tray_.setIcon(iconFor({.letter = "T", .pointSize = 16, .semibold = true, .size = {18, 18}}));
        tray_.show();
    }
    ~TrayStatusItem() override { tray_.hide(); }
    bool hasButton() const override { return true; }
    void setImage(platform::StatusItemImage image) override {
        tray_.setIcon(iconFor(image));
        appearance_.image = std::move(image);
    }
    // A tray shows its icon alone, whatever the position.
    void setImagePosition(platform::StatusItemImagePosition position) override { appearance_.imagePosition = position; }
    void setToolTip(std::string toolTip) override {
        tray_.setToolTip(QString::fromStdString(toolTip));
        appearance_.toolTip = std::move(toolTip);
    }
    // Trays take no accessible name of their own: the tooltip is what assistive technology reads.
    void setAccessibilityLabel(std::string label) override { appearance_.accessibilityLabel = std::move(label); }
    void setMenu(platform::Menu menu) override {
        fillQtMenu(*menu_, menu, main_);
        appearance_.menu = std::move(menu);
    }
    platform::StatusItemAppearance appearance() const override { return appearance_; }

private:
    concurrency::Executor& main_;
    // Declared before the icon: destroyed after the tray icon that shows it.
    std::unique_ptr<QMenu> menu_;
    QSystemTrayIcon tray_;
    platform::StatusItemAppearance appearance_;
};

// No tray to show an item in: nothing to draw, nothing to click.
class ButtonlessStatusItem final : public platform::StatusItem {
public:
    bool hasButton() const override { return false; }
    void setImage(platform::StatusItemImage) override {}
    void setImagePosition(platform::StatusItemImagePosition) override {}
    void setToolTip(std::string) override {}
    void setAccessibilityLabel(std::string) override {}
    // Kept, as a platform's item keeps the menu of a button it does not have; nothing can open it.
    void setMenu(platform::Menu menu) override { menu_ = std::move(menu); }
    platform::StatusItemAppearance appearance() const override { return {.menu = menu_}; }

private:
    platform::Menu menu_;
};

} // namespace

QtStatusBar::QtStatusBar(concurrency::Executor& main, platform::Logger logger, std::function<bool()> trayAvailable)
    : main_(main), logger_(std::move(logger)), trayAvailable_(std::move(trayAvailable)) {
    if (!trayAvailable_)
        trayAvailable_ = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
}

std::unique_ptr<platform::StatusItem> QtStatusBar::makeSquareItem() {
    if (!trayAvailable_()) {
        logger_.notice("status_item_unavailable", {{"reason", "no system tray", platform::Privacy::publicValue}});
        return std::make_unique<ButtonlessStatusItem>();
    }
    return std::make_unique<TrayStatusItem>(main_);
}

} // namespace orvane::ui
