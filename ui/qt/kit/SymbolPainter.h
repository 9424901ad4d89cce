#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QStringList>

#include <string_view>

class QPainter;

namespace orvane::ui {

// The one table of symbols the views and the status item draw, by the system symbol names the application uses: each
// name has a drawing (DejaVu Sans glyphs where the font has the sign, simple shapes otherwise) in one colour.
class SymbolPainter {
public:
    // Every name the table draws.
    static QStringList names();
    static bool knows(std::string_view name);
    // Draws the symbol centred in `box`; false (nothing drawn) for a name the table lacks.
    static bool paint(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color);
    // The symbol alone on a transparent image of `size` pixels; a null image for an unknown name.
    static QImage image(std::string_view name, QSize size, const QColor& color);
};

} // namespace orvane::ui
