/*
 * Paints a corner glow and a thin-lined grid, limited to the rectangle being repainted. The paint
 * step asks gridPath() for the whole grid, walks it as pairs of points and strokes just the pieces
 * that cross the dirty area. The geometry helpers are static and use only their arguments.
 */
#include "ui/GridBackdrop.h"

#include "ui/Theme.h"

#include <algorithm>

#include <QLineF>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

GridBackdrop::GridBackdrop(QWidget *parent) : QWidget(parent) {}

QList<qreal> GridBackdrop::lineOffsets(qreal length)
{
    // The end is excluded: a length of 100 gives 0, 34, 68, and a length of 68 gives 0, 34. Zero
    // or less gives an empty list.
    QList<qreal> offsets;
    for (qreal x = 0; x < length; x += spacing)
        offsets.append(x);
    return offsets;
}

QPainterPath GridBackdrop::gridPath(QSizeF size, Qt::LayoutDirection direction)
{
    const qreal w = size.width();
    const qreal h = size.height();
    const bool mirrored = direction == Qt::RightToLeft;
    QPainterPath path;
    if (w > 0) {
        for (qreal x : lineOffsets(w)) {
            // At width 100 the mirrored lines stand at 100, 66 and 32.
            const qreal at = mirrored ? w - x : x;
            path.moveTo(at, 0);
            path.lineTo(at, h);
        }
    }
    if (h > 0) {
        for (qreal y : lineOffsets(h)) {
            path.moveTo(0, y);
            path.lineTo(w, y);
        }
    }
    return path;
}

void GridBackdrop::paintEvent(QPaintEvent *event)
{
    // Only what is to be repainted: the backdrop lies under the search box,
    // whose caret and text repaint small parts of it all the time.
    const QRect dirty = event->rect();
    QPainter p(this);
    // The whole backdrop lies over the window background at 55 %.
    p.setOpacity(0.55);

    const QPointF corner = layoutDirection() == Qt::RightToLeft ? QPointF(width(), 0) : QPointF(0, 0);
    // Width plus height exceeds the distance from the centre to any corner, so the glow is skipped
    // only where it cannot reach.
    if (QLineF(corner, dirty.center()).length() < glowRadius + dirty.width() + dirty.height()) {
        QRadialGradient glow(corner, glowRadius);
        glow.setColorAt(0, Theme::alpha(Theme::cyan, 0.07));
        glow.setColorAt(1, Theme::alpha(Theme::cyan, 0));
        p.fillRect(dirty, glow);
    }

    // The lines of the grid that cross the dirty rectangle, cut to it.
    const QPainterPath grid = gridPath(size(), layoutDirection());
    // The margin keeps lines just outside whose antialiased stroke touches the edge.
    const QRectF area = QRectF(dirty).adjusted(-1, -1, 1, 1);
    QPainterPath visible;
    // Relies on gridPath() adding exactly one moveTo and one lineTo per line.
    for (int i = 0; i + 1 < grid.elementCount(); i += 2) {
        const QPointF a = grid.elementAt(i);
        const QPointF b = grid.elementAt(i + 1);
        if (a.x() == b.x()) { // vertical
            if (a.x() < area.left() || a.x() > area.right())
                continue;
            visible.moveTo(a.x(), std::max(a.y(), area.top()));
            visible.lineTo(a.x(), std::min(b.y(), area.bottom()));
        } else {
            if (a.y() < area.top() || a.y() > area.bottom())
                continue;
            visible.moveTo(std::max(a.x(), area.left()), a.y());
            visible.lineTo(std::min(b.x(), area.right()), a.y());
        }
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.strokePath(visible, QPen(Theme::alpha(Theme::stroke, 0.28), lineWidth));
}
