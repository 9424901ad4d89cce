/*
 * Keeps a table of named symbols, each a function that draws on a 24 × 24 grid with the one colour
 * it is given. `paint` finds a symbol by name, maps the grid onto the largest square centred in
 * the box and draws it with the painter's state saved and restored; `image` renders one into a new
 * transparent image. Holes and gaps are made with the DestinationOut composition mode, which
 * erases what was already drawn, so they are truly see-through and need a target with an alpha
 * channel. Pen and brush carry over between steps inside one drawing, so each step sets the ones
 * it needs.
 */
#include "ui/qt/kit/SymbolPainter.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <array>
#include <functional>
#include <numbers>
#include <utility>

namespace orvane::ui {

namespace {

// Drawings on a 24 × 24 grid, filled or stroked in the one colour; the painter is already scaled to the grid.
using SymbolDrawing = void (*)(QPainter&, const QColor&);

// Round caps and joins, and no brush, so later shapes are outlines until another helper changes
// the state.
void strokeWith(QPainter& painter, const QColor& color, double width) {
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
}

// No pen, so filled shapes end exactly at their grid coordinates instead of growing by a stroke's
// width.
void fillWith(QPainter& painter, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
}

// A sign of the font, centred on the grid.
void glyph(QPainter& painter, const QColor& color, const QString& text, double pointSize, bool bold = true) {
    QFont font(QStringLiteral("DejaVu Sans"));
    // The size is in grid units, because the painter is already scaled: 15 on a 48-pixel box comes
    // out 30 pixels high, and fractions are truncated.
    font.setPixelSize(static_cast<int>(pointSize));
    font.setBold(bold);
    painter.setFont(font);
    // Text is drawn with the pen, so the colour goes there instead of into the brush.
    painter.setPen(color);
    painter.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, text);
}

// The background disc of the "….circle.fill" symbols, with the sign cut out of it.
void discWithCutOut(QPainter& painter, const QColor& color, const std::function<void(QPainter&)>& cutOut) {
    // A disc of radius 10 centred on the grid's centre, (12, 12).
    fillWith(painter, color);
    painter.drawEllipse(QRectF(2, 2, 20, 20));
    // Whatever the cut-out draws erases the disc by its alpha, so the black pen the callers use
    // only matters for being opaque.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    cutOut(painter);
    // Restored so later drawing composes normally again.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// The body is filled or outlined; the cup and stand are always stroked.
void microphone(QPainter& painter, const QColor& color, bool filled) {
    if (filled)
        fillWith(painter, color);
    else
        strokeWith(painter, color, 1.8);
    painter.drawRoundedRect(QRectF(8.5, 2.5, 7, 12), 3.5, 3.5);
    // Switched to a stroke even for the filled microphone, because the cup and stand are lines.
    strokeWith(painter, color, 1.8);
    QPainterPath cup;
    cup.moveTo(5, 11);
    cup.cubicTo(5, 19, 19, 19, 19, 11);
    painter.drawPath(cup);
    painter.drawLine(QPointF(12, 17.5), QPointF(12, 21.5));
    painter.drawLine(QPointF(8.5, 21.5), QPointF(15.5, 21.5));
}

void document(QPainter& painter, const QRectF& page, bool filled, const QColor& color) {
    if (filled)
        fillWith(painter, color);
    else
        strokeWith(painter, color, 1.8);
    painter.drawRoundedRect(page, 2, 2);
}

// Captureless lambdas convert to the plain function pointer `draw`, so the whole table can be a
// constant array.
struct Symbol {
    std::string_view name;
    SymbolDrawing draw;
};

// `findSymbol` returns the first entry with a name, and `names` lists them in this order.
const std::array kSymbols{
    Symbol{"mic", [](QPainter& p, const QColor& c) { microphone(p, c, false); }},
    Symbol{"mic.fill", [](QPainter& p, const QColor& c) { microphone(p, c, true); }},
    Symbol{"mic.slash",
           [](QPainter& p, const QColor& c) {
               microphone(p, c, false);
               strokeWith(p, c, 1.8);
               // A slash across the outlined microphone, from near the top-left to near the
               // bottom-right.
               p.drawLine(QPointF(4, 3), QPointF(20, 21));
           }},
    Symbol{"waveform.circle.fill",
           [](QPainter& p, const QColor& c) {
               // Five bars erased out of the disc, centred vertically on y 12.
               discWithCutOut(p, c, [](QPainter& q) {
                   q.setPen(QPen(Qt::black, 1.8, Qt::SolidLine, Qt::RoundCap));
                   const std::array<double, 5> heights{3, 7, 10, 7, 3};
                   for (std::size_t i = 0; i < heights.size(); ++i) {
                       // Bars two units apart from x 8: i = 2 gives x 12 and a height of 10, from
                       // y 7 to 17.
                       const double x = 8 + 2 * static_cast<double>(i);
                       q.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
                   }
               });
           }},
    Symbol{"waveform",
           [](QPainter& p, const QColor& c) {
               strokeWith(p, c, 2);
               const std::array<double, 7> heights{4, 10, 16, 8, 14, 6, 3};
               for (std::size_t i = 0; i < heights.size(); ++i) {
                   // Seven bars three units apart from x 3: i = 6 gives x 21 and a height of 3,
                   // from y 10.5 to 13.5.
                   const double x = 3 + 3 * static_cast<double>(i);
                   p.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
               }
           }},
    Symbol{"text.bubble.fill",
           [](QPainter& p, const QColor& c) {
               fillWith(p, c);
               QPainterPath bubble;
               bubble.addRoundedRect(QRectF(2, 3, 20, 14), 4, 4);
               // The tail is a separate subpath overlapping the rectangle; `simplified` merges the
               // two into one outline, so the overlap fills instead of leaving a hole.
               bubble.moveTo(6, 16);
               bubble.lineTo(5, 21);
               bubble.lineTo(11, 16);
               p.drawPath(bubble.simplified());
               // The two text lines are erased out of the bubble.
               p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
               p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap));
               p.drawLine(QPointF(6.5, 8), QPointF(17.5, 8));
               p.drawLine(QPointF(6.5, 12), QPointF(14, 12));
               p.setCompositionMode(QPainter::CompositionMode_SourceOver);
           }},
    Symbol{"doc.on.clipboard.fill",
           [](QPainter& p, const QColor& c) {
               // A filled page, then the area around the clip is erased, then the clip is drawn
               // inside it, leaving a clear ring.
               document(p, QRectF(4, 4, 16, 18), true, c);
               p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
               fillWith(p, Qt::black);
               // The erased area is one unit wider than the clip on each side, half a unit higher
               // above it and one unit deeper below it.
               p.drawRoundedRect(QRectF(8, 2, 8, 5), 1.5, 1.5);
               p.setCompositionMode(QPainter::CompositionMode_SourceOver);
               fillWith(p, c);
               p.drawRoundedRect(QRectF(9, 2.5, 6, 3.5), 1, 1);
           }},
    Symbol{"doc.on.doc",
           [](QPainter& p, const QColor& c) {
               // An outlined front page; its call leaves the stroke and no brush active for the
               // back page's open path.
               document(p, QRectF(3, 7, 12, 15), false, c);
               QPainterPath back;
               // Only the back page's top and right edges, starting above the front page (y 4 < 7)
               // and ending right of it (x 18 > 15).
               back.moveTo(8, 4);
               back.lineTo(8, 3.5);
               back.quadTo(8, 2, 10, 2);
               back.lineTo(19, 2);
               back.quadTo(21, 2, 21, 4);
               back.lineTo(21, 15);
               back.quadTo(21, 17, 19, 17);
               back.lineTo(18, 17);
               p.drawPath(back);
           }},
    Symbol{"square.on.square",
           [](QPainter& p, const QColor& c) {
               // The same overlap as the double page, with squares: the front outlined, the back
               // as an open path along its top and right.
               strokeWith(p, c, 1.8);
               p.drawRoundedRect(QRectF(3, 8, 13, 13), 2.5, 2.5);
               QPainterPath back;
               back.moveTo(8, 5.5);
               back.quadTo(8, 3, 10.5, 3);
               back.lineTo(18.5, 3);
               back.quadTo(21, 3, 21, 5.5);
               back.lineTo(21, 13.5);
               back.quadTo(21, 16, 18.5, 16);
               p.drawPath(back);
           }},
    Symbol{"trash",
           [](QPainter& p, const QColor& c) {
               strokeWith(p, c, 1.8);
               // The lid, then the handle as three lines above it.
               p.drawLine(QPointF(4, 6), QPointF(20, 6));
               p.drawLine(QPointF(9.5, 6), QPointF(10, 3));
               p.drawLine(QPointF(10, 3), QPointF(14, 3));
               p.drawLine(QPointF(14, 3), QPointF(14.5, 6));
               // The can's sides taper from x 6–18 at the lid to about 7.2–16.8 near the rounded
               // bottom.
               QPainterPath can;
               can.moveTo(6, 6);
               can.lineTo(7.2, 19.5);
               can.quadTo(7.4, 21, 9, 21);
               can.lineTo(15, 21);
               can.quadTo(16.6, 21, 16.8, 19.5);
               can.lineTo(18, 6);
               p.drawPath(can);
               // Two grooves leaning slightly inward.
               p.drawLine(QPointF(10.2, 10), QPointF(10.5, 17));
               p.drawLine(QPointF(13.8, 10), QPointF(13.5, 17));
           }},
    Symbol{"exclamationmark.triangle.fill",
           [](QPainter& p, const QColor& c) {
               // A filled triangle with the exclamation's bar and dot erased from it.
               fillWith(p, c);
               QPainterPath triangle;
               triangle.moveTo(12, 2.5);
               triangle.lineTo(22.5, 21);
               triangle.lineTo(1.5, 21);
               triangle.closeSubpath();
               p.drawPath(triangle);
               p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
               // The black brush erases fully opaque parts; only its alpha counts.
               fillWith(p, Qt::black);
               p.drawRoundedRect(QRectF(11, 8.5, 2, 7), 1, 1);
               p.drawEllipse(QRectF(10.9, 16.8, 2.2, 2.2));
               p.setCompositionMode(QPainter::CompositionMode_SourceOver);
           }},
    Symbol{"exclamationmark.shield.fill",
           [](QPainter& p, const QColor& c) {
               // A shield from two cubic curves meeting at the bottom point (12, 22), with the
               // exclamation erased.
               fillWith(p, c);
               QPainterPath shield;
               shield.moveTo(12, 2);
               shield.lineTo(20.5, 5);
               shield.cubicTo(20.5, 14, 17, 19, 12, 22);
               shield.cubicTo(7, 19, 3.5, 14, 3.5, 5);
               shield.closeSubpath();
               p.drawPath(shield);
               p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
               fillWith(p, Qt::black);
               p.drawRoundedRect(QRectF(11, 6.5, 2, 7.5), 1, 1);
               p.drawEllipse(QRectF(10.9, 15.5, 2.2, 2.2));
               p.setCompositionMode(QPainter::CompositionMode_SourceOver);
           }},
    Symbol{"arrow.up.circle.fill",
           [](QPainter& p, const QColor& c) {
               // An arrow erased from the disc: the shaft and an open head meeting at (12, 7).
               discWithCutOut(p, c, [](QPainter& q) {
                   q.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                   q.drawLine(QPointF(12, 17), QPointF(12, 7));
                   q.drawPolyline(std::array{QPointF(7.5, 11.5), QPointF(12, 7), QPointF(16.5, 11.5)}.data(), 3);
               });
           }},
    Symbol{"square.and.arrow.down.fill",
           [](QPainter& p, const QColor& c) {
               // A filled tray, then a 4.5-wide band erased along the shaft so the 2-wide arrow
               // drawn next keeps a clear margin of 1.25 on each side where it crosses the tray.
               fillWith(p, c);
               p.drawRoundedRect(QRectF(3, 9, 18, 13), 2.5, 2.5);
               p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
               p.setPen(QPen(Qt::black, 4.5, Qt::SolidLine, Qt::RoundCap));
               p.drawLine(QPointF(12, 2), QPointF(12, 15));
               p.setCompositionMode(QPainter::CompositionMode_SourceOver);
               strokeWith(p, c, 2);
               p.drawLine(QPointF(12, 2), QPointF(12, 15.5));
               p.drawPolyline(std::array{QPointF(8, 11.5), QPointF(12, 15.5), QPointF(16, 11.5)}.data(), 3);
           }},
    Symbol{"key.horizontal.fill",
           [](QPainter& p, const QColor& c) {
               // Head disc, shaft and two teeth, all filled, then a hole punched through the head.
               fillWith(p, c);
               p.drawEllipse(QRectF(2, 7, 10, 10));
               p.drawRect(QRectF(10, 10.5, 12, 3));
               p.drawRect(QRectF(17, 13, 2, 3));
               p.drawRect(QRectF(20, 13, 2, 4));
               p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
               p.drawEllipse(QRectF(4.5, 10.5, 3, 3));
               p.setCompositionMode(QPainter::CompositionMode_SourceOver);
           }},
    Symbol{"chevron.left",
           [](QPainter& p, const QColor& c) {
               // Three points of an open stroke; the thick rounded pen gives the chevron's weight.
               strokeWith(p, c, 2.4);
               p.drawPolyline(std::array{QPointF(15, 4.5), QPointF(7.5, 12), QPointF(15, 19.5)}.data(), 3);
           }},
    Symbol{"chevron.down",
           [](QPainter& p, const QColor& c) {
               strokeWith(p, c, 2.4);
               p.drawPolyline(std::array{QPointF(4.5, 9), QPointF(12, 16.5), QPointF(19.5, 9)}.data(), 3);
           }},
    Symbol{"pencil",
           [](QPainter& p, const QColor& c) {
               // A single filled outline with the point at the bottom-left.
               fillWith(p, c);
               QPainterPath pencil;
               pencil.moveTo(16, 3);
               pencil.lineTo(21, 8);
               pencil.lineTo(8.5, 20.5);
               pencil.lineTo(3, 21);
               pencil.lineTo(3.5, 15.5);
               pencil.closeSubpath();
               p.drawPath(pencil);
           }},
    // The settings sidebar's pages.
    Symbol{"slider.horizontal.3",
           [](QPainter& p, const QColor& c) {
               // Each row switches between stroke and fill, because it draws a track line and then
               // a filled knob.
               for (const auto& [y, knob] :
                    std::array<std::pair<double, double>, 3>{{{6.0, 15.0}, {12.0, 8.0}, {18.0, 13.0}}}) {
                   strokeWith(p, c, 1.8);
                   p.drawLine(QPointF(3, y), QPointF(21, y));
                   fillWith(p, c);
                   // `knob` is the knob's x position; the radius is 2.6 on both axes.
                   p.drawEllipse(QPointF(knob, y), 2.6, 2.6);
               }
           }},
    Symbol{"textformat", [](QPainter& p, const QColor& c) { glyph(p, c, QStringLiteral("Aa"), 15); }},
    Symbol{"circle",
           [](QPainter& p, const QColor& c) {
               strokeWith(p, c, 1.8);
               // An outline of diameter 18 around the centre.
               p.drawEllipse(QRectF(3, 3, 18, 18));
           }},
    Symbol{"circle.lefthalf.filled",
           [](QPainter& p, const QColor& c) {
               strokeWith(p, c, 1.8);
               p.drawEllipse(QRectF(3, 3, 18, 18));
               fillWith(p, c);
               // Angles are in sixteenths of a degree: start at 90° (the top) and sweep 180°
               // counter-clockwise through the left, filling the left half with no pen.
               p.drawPie(QRectF(3, 3, 18, 18), 90 * 16, 180 * 16);
           }},
    Symbol{"clock.arrow.circlepath",
           [](QPainter& p, const QColor& c) {
               strokeWith(p, c, 1.8);
               // Most of a circle turning back on itself, an arrowhead at its open end, the hands inside.
               p.drawArc(QRectF(3.5, 3.5, 17, 17), 200 * 16, -310 * 16);
               // The arrowhead's corner at (4.2, 14.6) sits at about the arc's 200° start point:
               // centre (12, 12), radius 8.5.
               p.drawPolyline(std::array{QPointF(1.5, 11), QPointF(4.2, 14.6), QPointF(7.5, 11.8)}.data(), 3);
               // Hands from the centre, one up and one down to the right.
               p.drawLine(QPointF(12, 12), QPointF(12, 7.5));
               p.drawLine(QPointF(12, 12), QPointF(15, 14));
           }},
    Symbol{"person.crop.circle",
           [](QPainter& p, const QColor& c) {
               // Outlined ring, filled head disc, and shoulders closed by two curves.
               strokeWith(p, c, 1.8);
               p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
               fillWith(p, c);
               p.drawEllipse(QPointF(12, 9.5), 3.6, 3.6);
               QPainterPath shoulders;
               shoulders.moveTo(5.8, 18.3);
               shoulders.cubicTo(7.5, 14, 16.5, 14, 18.2, 18.3);
               shoulders.cubicTo(16.5, 20.3, 7.5, 20.3, 5.8, 18.3);
               p.drawPath(shoulders);
           }},
    // The privacy notice's shield and the memory-pause footer's chip.
    Symbol{"checkmark.shield",
           [](QPainter& p, const QColor& c) {
               // Four cubics bring the outline back to its start (12, 2.5), with a check stroked
               // inside.
               strokeWith(p, c, 1.8);
               QPainterPath shield;
               shield.moveTo(12, 2.5);
               shield.cubicTo(15, 4.5, 17.5, 5, 20, 5);
               shield.cubicTo(20, 13, 18, 18.5, 12, 21.5);
               shield.cubicTo(6, 18.5, 4, 13, 4, 5);
               shield.cubicTo(6.5, 5, 9, 4.5, 12, 2.5);
               p.drawPath(shield);
               p.drawPolyline(std::array{QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9.5)}.data(), 3);
           }},
    Symbol{"memorychip",
           [](QPainter& p, const QColor& c) {
               // A body square with three pins on each side at 9, 12 and 15.
               strokeWith(p, c, 1.8);
               p.drawRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
               for (const double at : {9.0, 12.0, 15.0}) {
                   p.drawLine(QPointF(at, 2.5), QPointF(at, 6));
                   p.drawLine(QPointF(at, 18), QPointF(at, 21.5));
                   p.drawLine(QPointF(2.5, at), QPointF(6, at));
                   p.drawLine(QPointF(18, at), QPointF(21.5, at));
               }
           }},
    Symbol{"hand.raised.fill",
           [](QPainter& p, const QColor& c) {
               // Everything shares one fill and no pen, so overlapping parts merge into one
               // silhouette; the outer fingers (x 6 and 16.5) start lower, at y 5, than the inner
               // ones at 2.5.
               fillWith(p, c);
               // Four fingers, the thumb and the palm.
               for (const double x : {6.0, 9.5, 13.0, 16.5})
                   p.drawRoundedRect(QRectF(x, x == 6.0 || x == 16.5 ? 5 : 2.5, 3, 11), 1.5, 1.5);
               // The thumb, a closed shape leaning out from the right edge of the palm.
               QPainterPath thumb;
               thumb.moveTo(19.5, 12);
               thumb.lineTo(21.5, 10);
               thumb.quadTo(23, 9.5, 22.5, 11.5);
               thumb.lineTo(19.5, 17);
               thumb.closeSubpath();
               p.drawPath(thumb);
               // The palm is drawn last and covers the lower ends of the fingers and the thumb.
               p.drawRoundedRect(QRectF(6, 11, 13.5, 11), 5, 5);
           }},
    Symbol{"accessibility",
           [](QPainter& p, const QColor& c) {
               // A filled head, then stroked arms and body with legs as an open V.
               fillWith(p, c);
               p.drawEllipse(QRectF(10, 2, 4, 4));
               strokeWith(p, c, 2.2);
               p.drawLine(QPointF(4.5, 8.5), QPointF(19.5, 8.5));
               p.drawLine(QPointF(12, 8.5), QPointF(12, 14));
               p.drawPolyline(std::array{QPointF(8, 21), QPointF(12, 14), QPointF(16, 21)}.data(), 3);
           }},
    // The feedback window's play button.
    Symbol{"play.fill",
           [](QPainter& p, const QColor& c) {
               fillWith(p, c);
               // A filled triangle pointing right, its tip at x 20; the plain `play` tip stops at
               // 19.5.
               p.drawPolygon(std::array{QPointF(7, 4), QPointF(20, 12), QPointF(7, 20)}.data(), 3);
           }},
    Symbol{"pause.fill",
           [](QPainter& p, const QColor& c) {
               fillWith(p, c);
               // Two bars 4.5 wide; the plain `pause` bars are 4 wide and further apart.
               p.drawRoundedRect(QRectF(6, 4, 4.5, 16), 1, 1);
               p.drawRoundedRect(QRectF(13.5, 4, 4.5, 16), 1, 1);
           }},
    Symbol{"checkmark", [](QPainter& p, const QColor& c) { glyph(p, c, QStringLiteral("\u2713"), 20); }},
    Symbol{"xmark", [](QPainter& p, const QColor& c) { glyph(p, c, QStringLiteral("\u2715"), 18); }},
    Symbol{"arrow.uturn.backward", [](QPainter& p, const QColor& c) { glyph(p, c, QStringLiteral("\u21B6"), 22); }},
    Symbol{"clock.fill",
           [](QPainter& p, const QColor& c) {
               // Clock hands erased from the disc: up from the centre and down to the right.
               discWithCutOut(p, c, [](QPainter& q) {
                   q.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
                   q.drawLine(QPointF(12, 12), QPointF(12, 6.5));
                   q.drawLine(QPointF(12, 12), QPointF(16, 14));
               });
           }},
    Symbol{"hourglass",
           [](QPainter& p, const QColor& c) {
               // One closed path that crosses itself at the centre; only stroked, so the fill rule
               // plays no part.
               strokeWith(p, c, 1.8);
               QPainterPath glass;
               glass.moveTo(6, 3);
               glass.lineTo(18, 3);
               glass.lineTo(12, 12);
               glass.lineTo(18, 21);
               glass.lineTo(6, 21);
               glass.lineTo(12, 12);
               glass.closeSubpath();
               p.drawPath(glass);
           }},
    Symbol{"checkmark.circle.fill",
           [](QPainter& p, const QColor& c) {
               // A check erased from the disc.
               discWithCutOut(p, c, [](QPainter& q) {
                   q.setPen(QPen(Qt::black, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                   q.drawPolyline(std::array{QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 8.5)}.data(), 3);
               });
           }},
    // The history page's symbols.
    Symbol{"play",
           [](QPainter& p, const QColor& c) {
               fillWith(p, c);
               p.drawPolygon(std::array{QPointF(7, 4), QPointF(19.5, 12), QPointF(7, 20)}.data(), 3);
           }},
    Symbol{"pause",
           [](QPainter& p, const QColor& c) {
               fillWith(p, c);
               p.drawRoundedRect(QRectF(6, 4, 4, 16), 1, 1);
               p.drawRoundedRect(QRectF(14, 4, 4, 16), 1, 1);
           }},
    Symbol{"ellipsis",
           [](QPainter& p, const QColor& c) {
               fillWith(p, c);
               // Three dots at x 5, 12 and 19 on the centre line.
               for (const double x : {5.0, 12.0, 19.0})
                   p.drawEllipse(QPointF(x, 12), 1.9, 1.9);
           }},
    Symbol{"ellipsis.circle",
           [](QPainter& p, const QColor& c) {
               // The ring is stroked, then the three dots inside are filled.
               strokeWith(p, c, 1.6);
               p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
               fillWith(p, c);
               for (const double x : {7.5, 12.0, 16.5})
                   p.drawEllipse(QPointF(x, 12), 1.4, 1.4);
           }},
    Symbol{"magnifyingglass",
           [](QPainter& p, const QColor& c) {
               // A lens circle and a handle going out to the bottom-right.
               strokeWith(p, c, 2.2);
               p.drawEllipse(QRectF(3.5, 3.5, 12.5, 12.5));
               p.drawLine(QPointF(14.5, 14.5), QPointF(20.5, 20.5));
           }},
    Symbol{"lock",
           [](QPainter& p, const QColor& c) {
               strokeWith(p, c, 2.0);
               // The shackle is the top half of an arc (0° to 180° counter-clockwise); the two
               // legs carry it down to the body at y 11.
               p.drawArc(QRectF(7.5, 3, 9, 10), 0, 180 * 16);
               p.drawLine(QPointF(7.5, 8), QPointF(7.5, 11));
               p.drawLine(QPointF(16.5, 8), QPointF(16.5, 11));
               p.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
           }},
    Symbol{"externaldrive.badge.exclamationmark",
           [](QPainter& p, const QColor& c) {
               strokeWith(p, c, 1.8);
               // An outlined drive body with a filled light, then a badge disc over its top-right
               // corner.
               p.drawRoundedRect(QRectF(2, 8, 14, 10), 2.5, 2.5);
               fillWith(p, c);
               p.drawEllipse(QPointF(12.5, 13), 1.2, 1.2);
               p.drawEllipse(QPointF(19, 8), 4.5, 4.5);
               // The exclamation is erased from the badge with the brush still set to the symbol's
               // colour.
               p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
               p.drawRect(QRectF(18.2, 5, 1.6, 3.8));
               p.drawEllipse(QPointF(19, 10.8), 0.9, 0.9);
               p.setCompositionMode(QPainter::CompositionMode_SourceOver);
           }},
};

// A linear scan that returns the first match, or null for an unknown or empty name.
const Symbol* findSymbol(std::string_view name) {
    for (const auto& symbol : kSymbols)
        if (symbol.name == name)
            return &symbol;
    return nullptr;
}

} // namespace

QStringList SymbolPainter::names() {
    QStringList names;
    for (const auto& symbol : kSymbols)
        names.append(QString::fromUtf8(symbol.name.data(), static_cast<qsizetype>(symbol.name.size())));
    return names;
}

bool SymbolPainter::knows(std::string_view name) {
    return findSymbol(name) != nullptr;
}

// Returns false for unknown names without touching the painter.
bool SymbolPainter::paint(QPainter& painter, std::string_view name, const QRectF& box, const QColor& color) {
    const Symbol* symbol = findSymbol(name);
    if (!symbol)
        return false;
    // A 40 × 24 box gives side 24: the grid is moved 8 right, 0 down and scaled by 1; a 48 × 48
    // box scales it by 2.
    const double side = std::min(box.width(), box.height());
    // Save and restore keep the transform, hints, pen, brush and composition mode from leaking to
    // the caller.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 24, side / 24);
    symbol->draw(painter, color);
    painter.restore();
    return true;
}

QImage SymbolPainter::image(std::string_view name, QSize size, const QColor& color) {
    // Unknown names and empty sizes give a null image.
    if (!knows(name) || size.isEmpty())
        return {};
    // A premultiplied alpha format filled transparent, so the erased parts come out see-through.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, name, QRectF(QPointF(0, 0), QSizeF(size)), color);
    return image;
}

} // namespace orvane::ui
