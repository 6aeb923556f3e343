/*
 * Paints the registered glows on the column itself, beneath its child rows, so a halo can cross
 * row borders.
 */
#include "ui/ContentViewParts.h"

#include <QPainter>

namespace contentview {

// ---- Column -------------------------------------------------------------------------------

Column::Column(QWidget *parent) : QWidget(parent) {}

void Column::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    glows_.paint(p, this);
}

} // namespace contentview
