#include "GridBackdrop.h"

#include "Theme.h"

#include <QPainter>
#include <QRadialGradient>

GridBackdrop::GridBackdrop(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QList<qreal> GridBackdrop::lineOffsets(qreal length)
{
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

void GridBackdrop::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The whole backdrop lies over the window background at 55 %.
    p.setOpacity(0.55);

    const QPointF corner = layoutDirection() == Qt::RightToLeft ? QPointF(width(), 0) : QPointF(0, 0);
    QRadialGradient glow(corner, glowRadius);
    glow.setColorAt(0, Theme::alpha(Theme::cyan, 0.07));
    glow.setColorAt(1, Theme::alpha(Theme::cyan, 0));
    p.fillRect(rect(), glow);

    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Theme::alpha(Theme::stroke, 0.28), lineWidth);
    p.strokePath(gridPath(size(), layoutDirection()), pen);
}
