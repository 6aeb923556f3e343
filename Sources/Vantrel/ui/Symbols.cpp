/*
 * Renders a named symbol into a transparent pixmap in one colour. pixmap() first asks themeNames()
 * whether the icon theme may supply the shape and recolours that icon if the theme has it.
 * Otherwise it takes the function for the name from glyphs(), calls it with the outline width that
 * lineWidth() gives for the font weight, scales the resulting path from the 24-unit grid to the
 * side computed by size(), and fills it. Both tables are built on first use and only read
 * afterwards, and known() answers from the same two.
 */
#include "ui/Symbols.h"

#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <cmath>
#include <functional>

namespace Symbols {

namespace {

// Glyphs are drawn on a 24 × 24 grid; `line` is the outline width on that
// grid for the requested weight.
using Glyph = std::function<QPainterPath(qreal line)>;

// Converts a centre line into a fillable area, since pixmap() only fills paths. Round caps extend
// the line by half of `width` past each end; pass Qt::FlatCap where the ends must stop exactly at
// the path's end points.
QPainterPath stroked(const QPainterPath &path, qreal width, Qt::PenCapStyle cap = Qt::RoundCap)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path).simplified();
}

QPainterPath circle(qreal cx, qreal cy, qreal r)
{
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
}

QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath p;
    p.addPolygon(QPolygonF(QList<QPointF>(points)));
    // addPolygon() leaves the last point unconnected to the first. Filling would not mind, but
    // roundedTriangle() strokes the result, and without the closing edge that side would not be
    // grown.
    p.closeSubpath();
    return p;
}

// The corners span 4.2 to 19.8 across and 1.5 to 22.5 down, so the bounding box is centred on (12,
// 12) and the shape can be turned about that point without leaving the grid.
QPainterPath bolt()
{
    return polygon({{14.2, 1.5}, {4.2, 13.6}, {11.0, 13.6}, {9.6, 22.5}, {19.8, 9.9}, {12.9, 9.9}});
}

// An open chevron pointing up or down, drawn a little heavier than other
// outlines so it reads at small sizes.
QPainterPath chevron(bool up, qreal line)
{
    QPainterPath p;
    // y grows downwards, so the upward tip has the smaller value. The two variants mirror each
    // other about y = 12: 7.0 pairs with 17.0 and 16.5 with 7.5.
    const qreal tip = up ? 7.0 : 17.0;
    const qreal ends = up ? 16.5 : 7.5;
    p.moveTo(4.5, ends);
    p.lineTo(12.0, tip);
    p.lineTo(19.5, ends);
    return stroked(p, line * 1.5);
}

// An exclamation mark cut-out centred on x = cx between y0 and y1.
QPainterPath exclamation(qreal cx, qreal y0, qreal y1, qreal width)
{
    QPainterPath p;
    // The dot's radius is 0.62 of the bar's width, so the dot is wider than the bar, and the gap
    // between them is 0.45 of that width. With width 2.2 between 8.4 and 17.6, the bar ends near
    // 13.88 and the dot starts near 14.87. y1 − y0 must exceed 1.69 times `width`, or no height is
    // left for the bar.
    const qreal dot = width * 0.62;
    p.addRoundedRect(QRectF(cx - width / 2, y0, width, (y1 - y0) - dot * 2 - width * 0.45), width / 2,
                     width / 2);
    p.addEllipse(QPointF(cx, y1 - dot), dot, dot);
    return p;
}

QPainterPath roundedTriangle(QPointF top, QPointF right, QPointF left, qreal rounding)
{
    QPainterPath t = polygon({top, right, left});
    // Rounding the corners: the triangle grown by a stroke, shrunk back.
    QPainterPathStroker s;
    // Half of a stroke lies outside the edge, so twice `rounding` pushes each side out by
    // `rounding`. Corners given at (12, 3.2), (21.6, 20) and (2.4, 20) with 1.4 therefore reach
    // from about 1.0 to 23.0 across and 1.8 to 21.4 down; callers must leave that room on the
    // grid.
    s.setWidth(rounding * 2);
    s.setJoinStyle(Qt::RoundJoin);
    return t.united(s.createStroke(t)).simplified();
}

QPainterPath checkPath()
{
    QPainterPath p;
    p.moveTo(5.0, 12.6);
    p.lineTo(9.8, 17.4);
    p.lineTo(19.2, 6.8);
    return p;
}

// A padlock whose body's top edge lies at `top`, centred on x = `cx`.
QPainterPath padlock(qreal cx, qreal top, qreal bodyWidth, qreal bodyHeight, qreal shackle)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(cx - bodyWidth / 2, top, bodyWidth, bodyHeight), 1.2, 1.2);
    const qreal r = bodyWidth * 0.3;
    QPainterPath arc;
    arc.moveTo(cx - r, top + 0.5);
    arc.lineTo(cx - r, top - shackle + r);
    // Starts at the left end of the circle and sweeps by −180, clockwise over the top, to the
    // right end. A positive sweep would run through the bottom instead. The preceding leg ends at
    // the circle's middle height, where the arc begins.
    arc.arcTo(QRectF(cx - r, top - shackle, 2 * r, 2 * r), 180, -180);
    arc.lineTo(cx + r, top + 0.5);
    QPainterPathStroker s;
    s.setWidth(1.7);
    s.setCapStyle(Qt::FlatCap);
    return body.united(s.createStroke(arc)).simplified();
}

const QHash<QString, Glyph> &glyphs()
{
    static const QHash<QString, Glyph> table = {
        {QStringLiteral("bolt.fill"), [](qreal) { return bolt(); }},
        {QStringLiteral("bolt.horizontal.fill"),
         [](qreal) {
             // The bolt turned on its side.
             QTransform t;
             // QTransform applies the last call to the points first: the centre moves to the
             // origin, the bolt turns, then it moves back. Its lower tip (9.6, 22.5) lands at
             // (1.5, 9.6).
             t.translate(12, 12);
             t.rotate(90);
             t.translate(-12, -12);
             return t.map(bolt());
         }},
        {QStringLiteral("chevron.up"), [](qreal line) { return chevron(true, line); }},
        {QStringLiteral("chevron.down"), [](qreal line) { return chevron(false, line); }},
        {QStringLiteral("bolt.horizontal.circle"),
         [](qreal line) {
             QPainterPath ring = stroked(circle(12, 12, 10.4), line);
             // The bolt turned on its side, at half size, outlined.
             QTransform t;
             t.translate(12, 12);
             t.rotate(90);
             // The scale applies to the bolt's corners before they are stroked, so the outline
             // keeps the full `line` width and matches the ring. Scaling the stroked path would
             // halve it.
             t.scale(0.5, 0.5);
             t.translate(-12, -12);
             return ring.united(stroked(t.map(bolt()), line));
         }},
        {QStringLiteral("magnifyingglass"),
         [](qreal line) {
             QPainterPath handle;
             // The lens's edge crosses the diagonal at 10.2 + 6.8 × 0.707 ≈ 15.0, so the handle
             // starts within the lens's stroke and joins it without a gap.
             handle.moveTo(15.2, 15.2);
             handle.lineTo(21.0, 21.0);
             return stroked(circle(10.2, 10.2, 6.8), line).united(stroked(handle, line * 1.25));
         }},
        {QStringLiteral("xmark.circle.fill"),
         [](qreal) {
             QPainterPath x;
             x.moveTo(8.3, 8.3);
             x.lineTo(15.7, 15.7);
             x.moveTo(15.7, 8.3);
             x.lineTo(8.3, 15.7);
             return circle(12, 12, 10.5).subtracted(stroked(x, 2.3));
         }},
        {QStringLiteral("exclamationmark.triangle.fill"),
         [](qreal) {
             return roundedTriangle({12, 3.2}, {21.6, 20.0}, {2.4, 20.0}, 1.4)
                 .subtracted(exclamation(12, 8.4, 17.6, 2.2));
         }},
        {QStringLiteral("lock.trianglebadge.exclamationmark.fill"),
         [](qreal line) {
             QPainterPath body;
             body.addRoundedRect(QRectF(2.0, 10.0, 13.0, 10.5), 2.2, 2.2);
             QPainterPath shackle;
             shackle.moveTo(5.2, 10.5);
             shackle.lineTo(5.2, 7.2);
             // The rectangle's middle height is 3.0 + 8.4 / 2 = 7.2, exactly where the left leg
             // ends, so leg and arc meet without a step. Keep both numbers together.
             shackle.arcTo(QRectF(5.2, 3.0, 6.6, 8.4), 180, -180);
             shackle.lineTo(11.8, 10.5);
             // The shackle is never thinner than 2.0, so of the widths lineWidth() returns only
             // 2.3 and 2.6 change it.
             QPainterPath lock = body.united(stroked(shackle, std::max<qreal>(line, 2.0), Qt::FlatCap));
             const QPainterPath badge = roundedTriangle({17.6, 11.2}, {23.2, 21.6}, {12.0, 21.6}, 0.8);
             // A clear gap between lock and badge keeps them apart.
             QPainterPathStroker gap;
             // Half of the stroke falls outside the badge, which gives a gap 1.5 wide. It must be
             // cut from the lock before the badge is added, or it would remove the badge too.
             gap.setWidth(3.0);
             gap.setJoinStyle(Qt::RoundJoin);
             lock = lock.subtracted(badge.united(gap.createStroke(badge)));
             return lock.united(badge.subtracted(exclamation(17.6, 14.4, 20.9, 1.5)));
         }},
        {QStringLiteral("slider.horizontal.3"),
         [](qreal line) {
             QPainterPath lines;
             for (qreal y : {5.5, 12.0, 18.5}) {
                 lines.moveTo(3.0, y);
                 lines.lineTo(21.0, y);
             }
             QPainterPath out = stroked(lines, line);
             // Each knob's y must equal that of one of the lines above; the knobs are filled and
             // keep their radius whatever the weight.
             out = out.united(circle(15.5, 5.5, 2.7));
             out = out.united(circle(8.0, 12.0, 2.7));
             out = out.united(circle(13.0, 18.5, 2.7));
             return out;
         }},
        {QStringLiteral("checkmark"), [](qreal line) { return stroked(checkPath(), line * 1.35); }},
        {QStringLiteral("xmark"),
         [](qreal line) {
             QPainterPath x;
             x.moveTo(6.0, 6.0);
             x.lineTo(18.0, 18.0);
             x.moveTo(18.0, 6.0);
             x.lineTo(6.0, 18.0);
             return stroked(x, line * 1.3);
         }},
        {QStringLiteral("circle"), [](qreal line) { return stroked(circle(12, 12, 9.8), line); }},
        {QStringLiteral("checkmark.circle.fill"),
         [](qreal) {
             QPainterPath check;
             check.moveTo(7.4, 12.4);
             check.lineTo(10.6, 15.6);
             check.lineTo(16.8, 8.6);
             return circle(12, 12, 10.5).subtracted(stroked(check, 2.3));
         }},
        {QStringLiteral("minus.circle.fill"),
         [](qreal) {
             QPainterPath bar;
             bar.moveTo(7.2, 12.0);
             bar.lineTo(16.8, 12.0);
             return circle(12, 12, 10.5).subtracted(stroked(bar, 2.4));
         }},
        {QStringLiteral("globe"),
         [](qreal line) {
             QPainterPath lines;
             lines.addEllipse(QPointF(12, 12), 9.6, 9.6);
             lines.addEllipse(QPointF(12, 12), 4.4, 9.6);
             lines.moveTo(2.4, 12.0);
             lines.lineTo(21.6, 12.0);
             // Two parallels, each a chord of the outline.
             for (qreal d : {-5.0, 5.0}) {
                 const qreal half = std::sqrt(9.6 * 9.6 - d * d) - 0.6;
                 lines.moveTo(12 - half, 12 + d);
                 lines.lineTo(12 + half, 12 + d);
             }
             return stroked(lines, line * 0.85);
         }},
        {QStringLiteral("calendar"),
         [](qreal line) {
             QPainterPath frame;
             frame.addRoundedRect(QRectF(3.2, 4.8, 17.6, 16.0), 2.6, 2.6);
             QPainterPath out = stroked(frame, line);
             QPainterPath band;
             band.addRect(QRectF(3.2, 4.8, 17.6, 4.6));
             QPainterPath rounded;
             rounded.addRoundedRect(QRectF(3.2, 4.8, 17.6, 16.0), 2.6, 2.6);
             out = out.united(band.intersected(rounded));
             QPainterPath rings;
             rings.moveTo(8.0, 2.6);
             rings.lineTo(8.0, 6.0);
             rings.moveTo(16.0, 2.6);
             rings.lineTo(16.0, 6.0);
             out = out.united(stroked(rings, line));
             for (qreal y : {13.2, 17.2})
                 for (qreal x : {8.0, 12.0, 16.0})
                     out = out.united(circle(x, y, 1.1));
             return out;
         }},
        {QStringLiteral("doc.text.magnifyingglass"),
         [](qreal line) {
             QPainterPath page;
             page.moveTo(14.0, 2.8);
             page.lineTo(6.0, 2.8);
             page.quadTo(4.0, 2.8, 4.0, 4.8);
             page.lineTo(4.0, 19.2);
             page.quadTo(4.0, 21.2, 6.0, 21.2);
             page.lineTo(11.0, 21.2);
             page.moveTo(14.0, 2.8);
             page.lineTo(19.2, 8.0);
             page.lineTo(19.2, 11.0);
             page.moveTo(14.0, 2.8);
             page.lineTo(14.0, 8.0);
             page.lineTo(19.2, 8.0);
             QPainterPath text;
             for (qreal y : {11.5, 15.0}) {
                 text.moveTo(7.4, y);
                 // The lower line stops at 10.0 because the glass reaches left to 12.4 before its
                 // stroke is added; the upper line passes above the glass and can run to 13.0.
                 text.lineTo(y < 12 ? 13.0 : 10.0, y);
             }
             QPainterPath glass;
             glass.addEllipse(QPointF(16.0, 16.0), 3.6, 3.6);
             glass.moveTo(18.7, 18.7);
             glass.lineTo(21.6, 21.6);
             return stroked(page, line).united(stroked(text, line)).united(stroked(glass, line));
         }},
        {QStringLiteral("folder"),
         [](qreal line) {
             QPainterPath p;
             p.moveTo(3.0, 18.4);
             p.lineTo(3.0, 6.6);
             p.quadTo(3.0, 5.0, 4.6, 5.0);
             p.lineTo(9.0, 5.0);
             p.lineTo(11.0, 7.4);
             p.lineTo(19.4, 7.4);
             p.quadTo(21.0, 7.4, 21.0, 9.0);
             p.lineTo(21.0, 18.4);
             p.quadTo(21.0, 20.0, 19.4, 20.0);
             p.lineTo(4.6, 20.0);
             p.quadTo(3.0, 20.0, 3.0, 18.4);
             // A separate run from side to side, 3 units below the folder's top edge at 7.4.
             p.moveTo(3.0, 10.4);
             p.lineTo(21.0, 10.4);
             return stroked(p, line);
         }},
        {QStringLiteral("internaldrive"),
         [](qreal line) {
             QPainterPath box;
             box.addRoundedRect(QRectF(2.4, 7.0, 19.2, 10.0), 2.6, 2.6);
             QPainterPath slot;
             slot.moveTo(5.6, 12.0);
             slot.lineTo(11.0, 12.0);
             return stroked(box, line).united(stroked(slot, line)).united(circle(17.6, 12.0, 1.3));
         }},
        {QStringLiteral("lock.shield.fill"),
         [](qreal) {
             QPainterPath shield;
             shield.moveTo(12.0, 1.8);
             shield.lineTo(20.2, 5.0);
             shield.lineTo(20.2, 11.0);
             shield.cubicTo(20.2, 16.4, 16.6, 20.2, 12.0, 22.2);
             shield.cubicTo(7.4, 20.2, 3.8, 16.4, 3.8, 11.0);
             shield.lineTo(3.8, 5.0);
             shield.closeSubpath();
             return shield.subtracted(padlock(12.0, 11.0, 7.6, 6.0, 4.4));
         }},
    };
    return table;
}

// Symbols the icon theme draws well enough; they are recoloured.
const QHash<QString, QString> &themeNames()
{
    // Names listed here prefer the theme's icon. Each should also have an entry in glyphs(), as
    // this one does, or pixmap() returns a blank image when the theme lacks the icon.
    static const QHash<QString, QString> table = {
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
    };
    return table;
}

// The tests run from light to heavy and the first match wins, so their order matters. A weight
// between two steps takes the heavier one's width, and anything above Bold gets 2.6.
qreal lineWidth(QFont::Weight weight)
{
    if (weight <= QFont::ExtraLight)
        return 1.0;
    if (weight <= QFont::Light)
        return 1.3;
    if (weight <= QFont::Normal)
        return 1.6;
    if (weight <= QFont::Medium)
        return 1.8;
    if (weight <= QFont::DemiBold)
        return 2.0;
    if (weight <= QFont::Bold)
        return 2.3;
    return 2.6;
}

} // namespace

QSize size(qreal points)
{
    // Rounds up so the square is never smaller than asked: 12 points give 13.8 and thus a side of
    // 14.
    const int side = static_cast<int>(std::ceil(points * 1.15));
    return {side, side};
}

bool known(const QString &name)
{
    return glyphs().contains(name) || themeNames().contains(name);
}

QPixmap pixmap(const QString &name, qreal points, const QColor &color, QFont::Weight weight,
               qreal devicePixelRatio)
{
    const QSize logical = size(points);
    // The pixmap holds device pixels, but once the ratio is set the painter works in logical ones:
    // a side of 14 at ratio 2 has 28 pixels, and the drawing below still uses 14.
    QPixmap pm(logical * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined, and both the theme branch and the blank result for
    // unknown names rely on a transparent start.
    pm.fill(Qt::transparent);

    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    const auto themed = themeNames().constFind(name);
    if (themed != themeNames().cend() && QIcon::hasThemeIcon(*themed)) {
        // Draw the theme's icon, then keep only its shape, in our colour.
        QIcon::fromTheme(*themed).paint(&p, QRect(QPoint(0, 0), logical));
        // SourceIn keeps the alpha already in the pixmap and replaces its colour, so this has to
        // follow the painting of the icon; before it, the fill would find nothing to colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRect(QPoint(0, 0), logical), color);
        return pm;
    }

    const auto glyph = glyphs().constFind(name);
    QPainterPath shape;
    if (glyph == glyphs().cend())
        return pm;
    shape = (*glyph)(lineWidth(weight));
    // Outlines scale along with the shape: at a side of 14 the factor is about 0.58, so a 1.6
    // outline comes out about 0.93 logical pixels wide.
    const qreal scale = logical.width() / 24.0;
    p.scale(scale, scale);
    p.fillPath(shape, color);
    return pm;
}

} // namespace Symbols
