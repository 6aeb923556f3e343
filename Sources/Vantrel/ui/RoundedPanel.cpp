/*
 * Builds a single rounded path and uses it for both fill and stroke, which keeps the two aligned;
 * the widget passes its own rectangle and stored look to that function.
 */
#include "ui/RoundedPanel.h"

#include <QPainter>
#include <QPainterPath>

void paintPanel(QPainter &painter, const QRectF &rect, const PanelLook &look)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen straddles its path: with borderWidth 2 the path moves in by 1, and the stroke covers 0
    // to 2 from the edge.
    const qreal inset = look.borderWidth / 2;
    QPainterPath shape;
    shape.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), look.radius, look.radius);
    if (look.fill.isValid())
        painter.fillPath(shape, look.fill);
    if (look.borderWidth > 0 && look.border.isValid()) {
        painter.setPen(QPen(look.border, look.borderWidth));
        painter.drawPath(shape);
    }
}

RoundedPanel::RoundedPanel(const PanelLook &look, QWidget *parent) : QWidget(parent), look_(look) {}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintPanel(p, QRectF(rect()), look_);
}
