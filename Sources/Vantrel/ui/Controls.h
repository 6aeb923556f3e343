#pragma once

// The small drawn pieces the search window is made of: the logo badge, statistic pills, symbols,
// plain symbol and text buttons, the status dot and the spinner.
//
// They paint themselves from Theme colours and take no part in the window's
// state: the search window tells them what to show. (Chips: Chip.h.)

#include "ui/RoundedPanel.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

class QBoxLayout;
class QLabel;
class QPainter;
class QTimer;

// A label of one line in `font` and `color`.
QLabel *makeTextLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent);
// An empty label named `name` at the end of `row`, centred vertically: a
// figure of a bar that the bar sets later.
QLabel *addRowLabel(QBoxLayout *row, const char *name, const QFont &font, const QColor &color, QWidget *parent);

// A widget whose glow reaches past its own bounds, so an ancestor that is
// its GlowHost paints the glow, under it.
class Glowing {
public:
    virtual ~Glowing() = default;
    // Paints the glow for the widget lying at `rect` in the painter's
    // coordinates. May paint nothing (a glow that is off).
    virtual void paintGlow(QPainter &painter, const QRectF &rect) const = 0;
};

// Paints the glows of registered descendants; its owner calls paint() from
// its paintEvent, after its own background.
class GlowHost {
public:
    void add(QWidget *glowing);
    void paint(QPainter &painter, QWidget *host) const;

private:
    QList<QWidget *> widgets_;
};

// A widget that draws nothing itself but the glows of the glowing widgets
// inside it (the window's column of rows: the logo badge's and the search
// box's glows reach over the neighbouring rows).
class GlowColumn : public QWidget {
    Q_OBJECT
public:
    explicit GlowColumn(QWidget *parent = nullptr);
    GlowHost &glows() { return glows_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    GlowHost glows_;
};

// A symbol (Symbols.h) as SymbolView and SymbolButton draw it: centred in
// the widget at its size.
struct SymbolLook {
    QString name;
    qreal points;
    QColor color;
    QFont::Weight weight;
    QSize size() const;
    void paintCentred(QPainter &painter, const QWidget &widget) const;
};

// A symbol (Symbols.h) shown at a fixed size in one colour.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const QString &name, qreal points, const QColor &color,
               QFont::Weight weight = QFont::Normal, QWidget *parent = nullptr);
    void setSymbol(const QString &name);
    const QString &symbol() const { return look_.name; }
    void setColor(const QColor &color);
    const QColor &color() const { return look_.color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SymbolLook look_;
};

// A plain button showing only a symbol; takes no keyboard focus.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(const QString &name, qreal points, const QColor &color,
                 QFont::Weight weight = QFont::Normal, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SymbolLook look_;
};

// A plain text button (no frame, no background); takes no keyboard focus.
class TextButton : public QAbstractButton {
    Q_OBJECT
public:
    TextButton(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor color_;
};

// The product's logo: a rounded square in cyan with the two-letter
// monogram, glowing. `side` is 26 in the header.
class LogoBadge : public QWidget, public Glowing {
    Q_OBJECT
public:
    // The two letters, shared with the language picker's badge.
    static const QString monogram;

    explicit LogoBadge(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    void paintGlow(QPainter &painter, const QRectF &rect) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// One statistic of the header: a dim label and a coloured value on a
// tinted rounded rectangle.
class StatPill : public RoundedPanel {
    Q_OBJECT
public:
    StatPill(const QString &label, const QColor &color, QWidget *parent = nullptr);
    void setValue(const QString &value);
    QString value() const;

private:
    QLabel *value_ = nullptr;
};

// The 5 × 5 status dot, glowing in its own colour.
class StatusDot : public QWidget, public Glowing {
    Q_OBJECT
public:
    explicit StatusDot(QWidget *parent = nullptr);
    void setColor(const QColor &color);
    const QColor &color() const { return color_; }
    QSize sizeHint() const override;
    void paintGlow(QPainter &painter, const QRectF &rect) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor color_;
};

// A small indeterminate progress spinner; turns only while visible.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(const QColor &color, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor color_;
    QTimer *timer_ = nullptr;
    int step_ = 0;
};

// A widget that fills itself with one colour and draws a one-pixel line
// along its top or bottom edge: the bars and banners of the window. It
// hosts the glows of the glowing widgets inside it.
class BarBackground : public QWidget {
    Q_OBJECT
public:
    enum class Edge { top, bottom };
    BarBackground(const QColor &fill, const QColor &line, Edge edge, QWidget *parent = nullptr);
    GlowHost &glows() { return glows_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor fill_;
    QColor line_;
    Edge edge_;
    GlowHost glows_;
};
