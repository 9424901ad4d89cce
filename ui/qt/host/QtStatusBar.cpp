#include "ui/qt/host/QtStatusBar.h"

#include "ui/MenuPopupModel.h"
#include "ui/qt/host/QtMenuPopup.h"
#include "ui/qt/host/QtTrayIcon.h"
#include "ui/qt/host/X11SystemTray.h"
#include "ui/qt/kit/SymbolPainter.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

namespace orvane::ui {

namespace {

// Trays draw their icons at 22 to 24 pixels; drawn twice as large, the icon stays sharp on a doubled display.
constexpr int kTrayIconPixels = 48;

QImage pictureOf(const platform::StatusItemImage& image) {
    QImage picture(kTrayIconPixels, kTrayIconPixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    // A template image takes the tray's text colour.
    const QColor color = image.isTemplate ? QGuiApplication::palette().color(QPalette::WindowText) : QColor(Qt::black);
    QPainter painter(&picture);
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
    return picture;
}

class TrayStatusItem final : public platform::StatusItem {
public:
    TrayStatusItem(concurrency::Executor& main, ViewEngine& views, platform::Logger logger, X11SystemTray* tray)
        : main_(main), views_(views), logger_(std::move(logger)), tray_(tray),
          menu_(std::make_shared<MenuPopupModel>(std::vector<platform::MenuItem>{}, main)),
          icon_(tray_ && tray_->offersTransparency() ? TrayIconBackdrop::transparency
                                                     : TrayIconBackdrop::traysBackground) {
        icon_.setPicture(pictureOf({.letter = "T", .pointSize = 16, .semibold = true, .size = {18, 18}}));
        icon_.onClick = [this](QPoint at) { openMenu(at); };
        if (tray_)
            tray_->dock(static_cast<std::uint32_t>(icon_.winId()));
    }
    ~TrayStatusItem() override {
        popup_.reset();
        if (tray_)
            tray_->undock(static_cast<std::uint32_t>(icon_.winId()));
    }
    bool hasButton() const override { return true; }
    void setImage(platform::StatusItemImage image) override {
        icon_.setPicture(pictureOf(image));
        appearance_.image = std::move(image);
    }
    // A tray shows its icon alone, whatever the position.
    void setImagePosition(platform::StatusItemImagePosition position) override { appearance_.imagePosition = position; }
    void setToolTip(std::string toolTip) override {
        icon_.setToolTip(QString::fromStdString(toolTip));
        appearance_.toolTip = std::move(toolTip);
    }
    void setAccessibilityLabel(std::string label) override {
        icon_.setAccessibleName(QString::fromStdString(label));
        appearance_.accessibilityLabel = std::move(label);
    }
    void setMenu(platform::Menu menu) override {
        // A menu open now keeps the entries it shows; the next opening shows these.
        menu_ = std::make_shared<MenuPopupModel>(menu.items, main_);
        appearance_.menu = std::move(menu);
    }
    platform::StatusItemAppearance appearance() const override { return appearance_; }

private:
    void openMenu(QPoint at) {
        if (popup_ && popup_->isOpen())
            popup_->close();
        popup_ = std::make_unique<QtMenuPopup>(views_, menu_, menuName(), logger_);
        popup_->openAt(at);
    }

    // A menu is announced by its own title, else as the item that opened it is.
    QString menuName() const {
        if (!appearance_.menu.title.empty())
            return QString::fromStdString(appearance_.menu.title);
        return icon_.accessibleName();
    }

    concurrency::Executor& main_;
    ViewEngine& views_;
    platform::Logger logger_;
    X11SystemTray* tray_;
    std::shared_ptr<MenuPopupModel> menu_;
    QtTrayIcon icon_;
    // Declared after the icon: closed before the icon that opened it goes.
    std::unique_ptr<QtMenuPopup> popup_;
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

QtStatusBar::QtStatusBar(concurrency::Executor& main, ViewEngine& views, platform::Logger logger,
                         std::function<bool()> trayAvailable)
    : main_(main), views_(views), logger_(std::move(logger)), tray_(X11SystemTray::onQtDisplay()),
      trayAvailable_(std::move(trayAvailable)) {}

QtStatusBar::~QtStatusBar() = default;

std::unique_ptr<platform::StatusItem> QtStatusBar::makeSquareItem() {
    if (tray_) {
        // The icon waits, unmapped, for the tray's announcement.
        if (!tray_->isAvailable())
            logger_.notice("status_item_awaiting_tray");
        return std::make_unique<TrayStatusItem>(main_, views_, logger_, tray_.get());
    }
    if (trayAvailable_ && trayAvailable_())
        return std::make_unique<TrayStatusItem>(main_, views_, logger_, nullptr);
    logger_.notice("status_item_unavailable", {{"reason", "no system tray", platform::Privacy::publicValue}});
    return std::make_unique<ButtonlessStatusItem>();
}

} // namespace orvane::ui
