#pragma once

// Chip: a short label on a rounded shape that is on or off. The search
// box's match modes, the filter bar's kinds and the format picker's
// extensions are all chips; they differ only in their look (ChipLook),
// which each part that shows chips defines.

#include "ui/RoundedPanel.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QString>

// How a chip is drawn, off and on.
struct ChipLook {
    QFont font;   // the label's font while off
    QFont onFont; // and while on
    PanelLook panel, onPanel;
    QColor label, onLabel;
    int padding = 0;         // left and right of the label
    int verticalPadding = 0; // above and below it, when the height follows the font
    int height = 0;          // a fixed height; 0: the font's height and the padding
    bool dimsWhenDown = false;
    // The label at the leading edge, always left to right and cut with an
    // ellipsis when it does not fit (an extension); otherwise centred.
    bool leadingLabel = false;
};

class Chip : public QAbstractButton {
    Q_OBJECT
public:
    Chip(const ChipLook &look, const QString &label, QWidget *parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return on_; }
    // What the chip stands for (an extension), for its owner to find it by.
    void setKey(const QString &key) { key_ = key; }
    const QString &key() const { return key_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ChipLook look_;
    QString key_;
    bool on_ = false;
};
