#include "ui/Symbols.h"

#include "ui/SymbolGlyphs.h"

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
    p.closeSubpath();
    return p;
}

QPainterPath bolt()
{
    return polygon({{14.2, 1.5}, {4.2, 13.6}, {11.0, 13.6}, {9.6, 22.5}, {19.8, 9.9}, {12.9, 9.9}});
}

// An open chevron pointing up or down, drawn a little heavier than other
// outlines so it reads at small sizes.
QPainterPath chevron(bool up, qreal line)
{
    QPainterPath p;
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
    s.setWidth(rounding * 2);
    s.setJoinStyle(Qt::RoundJoin);
    return t.united(s.createStroke(t)).simplified();
}

const QHash<QString, Glyph> &glyphs()
{
    static const QHash<QString, Glyph> table = {
        {QStringLiteral("bolt.fill"), [](qreal) { return bolt(); }},
        {QStringLiteral("bolt.horizontal.fill"),
         [](qreal) {
             // The bolt turned on its side.
             QTransform t;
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
             t.scale(0.5, 0.5);
             t.translate(-12, -12);
             return ring.united(stroked(t.map(bolt()), line));
         }},
        {QStringLiteral("magnifyingglass"),
         [](qreal line) {
             QPainterPath handle;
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
             shackle.arcTo(QRectF(5.2, 3.0, 6.6, 8.4), 180, -180);
             shackle.lineTo(11.8, 10.5);
             QPainterPath lock = body.united(stroked(shackle, std::max<qreal>(line, 2.0), Qt::FlatCap));
             const QPainterPath badge = roundedTriangle({17.6, 11.2}, {23.2, 21.6}, {12.0, 21.6}, 0.8);
             // A clear gap between lock and badge keeps them apart.
             QPainterPathStroker gap;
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
             out = out.united(circle(15.5, 5.5, 2.7));
             out = out.united(circle(8.0, 12.0, 2.7));
             out = out.united(circle(13.0, 18.5, 2.7));
             return out;
         }},
    };
    return table;
}

// Symbols the icon theme draws well enough; they are recoloured.
const QHash<QString, QString> &themeNames()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
    };
    return table;
}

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
    const int side = static_cast<int>(std::ceil(points * 1.15));
    return {side, side};
}

bool known(const QString &name)
{
    return glyphs().contains(name) || themeNames().contains(name) || hasSheetGlyph(name);
}

QPixmap pixmap(const QString &name, qreal points, const QColor &color, QFont::Weight weight,
               qreal devicePixelRatio)
{
    const QSize logical = size(points);
    QPixmap pm(logical * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);

    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    const auto themed = themeNames().constFind(name);
    if (themed != themeNames().cend() && QIcon::hasThemeIcon(*themed)) {
        // Draw the theme's icon, then keep only its shape, in our colour.
        QIcon::fromTheme(*themed).paint(&p, QRect(QPoint(0, 0), logical));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRect(QPoint(0, 0), logical), color);
        return pm;
    }

    const auto glyph = glyphs().constFind(name);
    QPainterPath shape;
    if (glyph != glyphs().cend())
        shape = (*glyph)(lineWidth(weight));
    else if (hasSheetGlyph(name))
        shape = sheetGlyph(name, lineWidth(weight));
    else
        return pm;
    const qreal scale = logical.width() / 24.0;
    p.scale(scale, scale);
    p.fillPath(shape, color);
    return pm;
}

} // namespace Symbols
