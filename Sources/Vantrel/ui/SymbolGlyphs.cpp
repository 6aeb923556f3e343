/*
 * Builds the outlines of named symbols on a 24 × 24 grid, with y growing downwards, as areas to be
 * filled rather than lines to be drawn with a pen. A lookup goes through table(), which pairs each
 * name with a function that takes the outline width and assembles the shape from stroked centre
 * lines, discs and cut-outs. The table is built on the first lookup and only read afterwards.
 * hasSheetGlyph() and sheetGlyph() both consult it, so they agree on which names exist.
 */
#include "ui/SymbolGlyphs.h"

#include <QHash>
#include <QPainterPathStroker>

#include <cmath>
#include <functional>

namespace Symbols {

namespace {

using Glyph = std::function<QPainterPath(qreal line)>;

// Turns a centre line into a closed area `width` wide in total, half of it on either side of
// `path`. simplified() merges pieces that overlap, such as the two arms of a cross, into one area
// without crossing edges.
QPainterPath stroke(const QPainterPath &path, qreal width)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(path).simplified();
}

QPainterPath disc(qreal cx, qreal cy, qreal r)
{
    QPainterPath p;
    p.addEllipse(QPointF(cx, cy), r, r);
    return p;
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
    // The shackle's legs stand 0.3 of the body width to either side of `cx`: for a body 7.6 wide
    // around 12, r is 2.28 and the legs are at 9.72 and 14.28.
    const qreal r = bodyWidth * 0.3;
    QPainterPath arc;
    // Both legs end 0.5 below the body's top edge, so their flat ends are buried in the body and
    // the union leaves no gap.
    arc.moveTo(cx - r, top + 0.5);
    arc.lineTo(cx - r, top - shackle + r);
    arc.arcTo(QRectF(cx - r, top - shackle, 2 * r, 2 * r), 180, -180);
    arc.lineTo(cx + r, top + 0.5);
    QPainterPathStroker s;
    s.setWidth(1.7);
    s.setCapStyle(Qt::FlatCap);
    return body.united(s.createStroke(arc)).simplified();
}

const QHash<QString, Glyph> &table()
{
    static const QHash<QString, Glyph> glyphs = {
        {QStringLiteral("checkmark"), [](qreal line) { return stroke(checkPath(), line * 1.35); }},
        {QStringLiteral("xmark"),
         [](qreal line) {
             QPainterPath x;
             x.moveTo(6.0, 6.0);
             x.lineTo(18.0, 18.0);
             x.moveTo(18.0, 6.0);
             x.lineTo(6.0, 18.0);
             return stroke(x, line * 1.3);
         }},
        {QStringLiteral("circle"), [](qreal line) { return stroke(disc(12, 12, 9.8), line); }},
        {QStringLiteral("checkmark.circle.fill"),
         [](qreal) {
             // The tick is subtracted, so the background shows through it. Its width is fixed at
             // 2.3, and the requested outline width has no effect.
             QPainterPath check;
             check.moveTo(7.4, 12.4);
             check.lineTo(10.6, 15.6);
             check.lineTo(16.8, 8.6);
             return disc(12, 12, 10.5).subtracted(stroke(check, 2.3));
         }},
        {QStringLiteral("minus.circle.fill"),
         [](qreal) {
             QPainterPath bar;
             bar.moveTo(7.2, 12.0);
             bar.lineTo(16.8, 12.0);
             return disc(12, 12, 10.5).subtracted(stroke(bar, 2.4));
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
                 // For d = 5 the half chord is √(92.16 − 25) ≈ 8.2, cut by 0.6 to about 7.6 to
                 // leave room for the round caps. |d| must stay below 9.6, or the root has no real
                 // value.
                 const qreal half = std::sqrt(9.6 * 9.6 - d * d) - 0.6;
                 lines.moveTo(12 - half, 12 + d);
                 lines.lineTo(12 + half, 12 + d);
             }
             return stroke(lines, line * 0.85);
         }},
        {QStringLiteral("calendar"),
         [](qreal line) {
             QPainterPath frame;
             frame.addRoundedRect(QRectF(3.2, 4.8, 17.6, 16.0), 2.6, 2.6);
             QPainterPath out = stroke(frame, line);
             QPainterPath band;
             band.addRect(QRectF(3.2, 4.8, 17.6, 4.6));
             // The header band is clipped to the frame's own rounded shape; a plain rectangle
             // would stick out at the top corners.
             QPainterPath rounded;
             rounded.addRoundedRect(QRectF(3.2, 4.8, 17.6, 16.0), 2.6, 2.6);
             out = out.united(band.intersected(rounded));
             QPainterPath rings;
             rings.moveTo(8.0, 2.6);
             rings.lineTo(8.0, 6.0);
             rings.moveTo(16.0, 2.6);
             rings.lineTo(16.0, 6.0);
             out = out.united(stroke(rings, line));
             for (qreal y : {13.2, 17.2})
                 for (qreal x : {8.0, 12.0, 16.0})
                     out = out.united(disc(x, y, 1.1));
             return out;
         }},
        {QStringLiteral("doc.text.magnifyingglass"),
         [](qreal line) {
             // Three runs start at (14, 2.8): the left side, the slanted corner and the fold. The
             // outline stops at (11, 21.2) and (19.2, 11), which leaves the lower right corner
             // open for the glass.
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
                 text.lineTo(y < 12 ? 13.0 : 10.0, y);
             }
             QPainterPath glass;
             glass.addEllipse(QPointF(16.0, 16.0), 3.6, 3.6);
             glass.moveTo(18.7, 18.7);
             glass.lineTo(21.6, 21.6);
             return stroke(page, line).united(stroke(text, line)).united(stroke(glass, line));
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
             p.moveTo(3.0, 10.4);
             p.lineTo(21.0, 10.4);
             return stroke(p, line);
         }},
        {QStringLiteral("internaldrive"),
         [](qreal line) {
             QPainterPath box;
             box.addRoundedRect(QRectF(2.4, 7.0, 19.2, 10.0), 2.6, 2.6);
             QPainterPath slot;
             slot.moveTo(5.6, 12.0);
             slot.lineTo(11.0, 12.0);
             // The dot is a filled disc of radius 1.3, so it keeps its size while box and slot
             // follow `line`.
             return stroke(box, line).united(stroke(slot, line)).united(disc(17.6, 12.0, 1.3));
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
             // Only the padlock's own area is removed; the space inside its shackle stays filled.
             return shield.subtracted(padlock(12.0, 11.0, 7.6, 6.0, 4.4));
         }},
    };
    return glyphs;
}

} // namespace

bool hasSheetGlyph(const QString &name)
{
    return table().contains(name);
}

QPainterPath sheetGlyph(const QString &name, qreal line)
{
    // The end check has to come before the call, since an iterator at cend() has no function to
    // invoke.
    const auto it = table().constFind(name);
    return it == table().cend() ? QPainterPath() : (*it)(line);
}

} // namespace Symbols
