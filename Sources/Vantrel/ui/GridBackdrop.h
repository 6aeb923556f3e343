#pragma once

// The decorative background of the search window: a faint 34-point grid
// starting at the top leading corner, over a soft cyan glow centred on that
// corner. Stateless; it fills whatever it is given. Other views may lie on
// it as its children.

#include <QList>
#include <QPainterPath>
#include <QSizeF>
#include <QWidget>

class GridBackdrop : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal spacing = 34;     // between grid lines
    static constexpr qreal lineWidth = 0.5;
    static constexpr qreal glowRadius = 620; // end radius of the corner glow

    explicit GridBackdrop(QWidget *parent = nullptr);

    // Offsets of the grid lines along a side of `length`: 0, 34, 68, ...
    // while below `length`.
    static QList<qreal> lineOffsets(qreal length);

    // The grid as one path over `size`; mirrored (lines counted from the
    // right edge) for right-to-left layouts.
    static QPainterPath gridPath(QSizeF size, Qt::LayoutDirection direction);

protected:
    void paintEvent(QPaintEvent *event) override;
};
