/*
 * Draws a checkable-looking label from a ChipLook. The on state is set only through setOn, which
 * also swaps the widget's font; sizeHint and paintEvent then measure with that current font.
 */
#include "ui/Chip.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

// A chip held down is drawn at this opacity (where its look says so).
constexpr qreal kDownOpacity = 0.7;

} // namespace

Chip::Chip(const ChipLook &look, const QString &label, QWidget *parent) : QAbstractButton(parent), look_(look)
{
    setText(label);
    setFont(look_.font);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // At height 0 the fixed size policy takes the height from sizeHint.
    if (look_.height > 0)
        setFixedHeight(look_.height);
}

void Chip::setOn(bool on)
{
    if (on == on_)
        return;
    on_ = on;
    if (look_.onFont != look_.font)
        setFont(on ? look_.onFont : look_.font);
    // Needed even when both fonts are equal, since panel and label colours change too.
    update();
}

QSize Chip::sizeHint() const
{
    const QFontMetricsF m(font());
    const int height =
        look_.height > 0 ? look_.height : static_cast<int>(std::ceil(m.height())) + 2 * look_.verticalPadding;
    // Rounded up so the label is not cut: 30.2 wide with padding 8 gives 31 + 16 = 47.
    return {static_cast<int>(std::ceil(m.horizontalAdvance(text()))) + 2 * look_.padding, height};
}

void Chip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Set before the panel is painted, so panel and label dim together.
    if (look_.dimsWhenDown && isDown())
        p.setOpacity(kDownOpacity);

    paintPanel(p, QRectF(rect()), on_ ? look_.onPanel : look_.panel);
    p.setPen(on_ ? look_.onLabel : look_.label);
    if (!look_.leadingLabel) {
        p.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    const QRect inside = rect().adjusted(look_.padding, 0, -look_.padding, 0);
    const QString shown = QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, inside.width());
    // The side is chosen here from the layout direction; AlignAbsolute keeps Qt from mirroring it
    // again.
    p.drawText(inside, Qt::AlignVCenter | Qt::AlignAbsolute | Qt::TextForceLeftToRight
                           | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft),
               shown);
}
