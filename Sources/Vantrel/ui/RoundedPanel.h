#pragma once

// RoundedPanel: a widget that draws a rounded rectangle behind its
// children: the language picker's card and field well, the blocked-folder
// box, the mode chips' well, the access guide's badge, the rows of a sheet.
// paintPanel() draws the same shape for widgets that add to it (chips,
// buttons, pills).

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

// A rounded rectangle's fill and border. The border is drawn on a line
// half its width inside the edge, so it is whole at any position; the fill
// takes the same shape. A colour left invalid draws nothing.
struct PanelLook {
    QColor fill;
    QColor border;
    qreal borderWidth = 0;
    qreal radius = 0;
};

// Draws `look` over `rect`, antialiased.
void paintPanel(QPainter &painter, const QRectF &rect, const PanelLook &look);

class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    explicit RoundedPanel(const PanelLook &look, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PanelLook look_;
};
