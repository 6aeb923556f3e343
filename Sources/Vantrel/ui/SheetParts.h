#pragma once

// Pieces shared by the filter bar, the settings sheet, the disk-access
// guide and the language menus: the dark menu, the sheet window, buttons in
// their three looks, boxes with separated rows, hairlines, and texts that
// keep a path readable (shortened in the middle, selectable).
//
// Like Controls.h, they paint themselves from Theme colours and know
// nothing of the window's state.

#include "ui/RoundedPanel.h"

#include <QAbstractButton>
#include <QColor>
#include <QDialog>
#include <QFont>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

// A menu drawn in the window's palette: `panel` behind the entries, the
// entry under the pointer on `cyan` at 12 %, and a trailing checkmark on
// checked entries (instead of the style's leading check box).
class ThemedMenu : public QMenu {
    Q_OBJECT
public:
    explicit ThemedMenu(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A button that opens its menu on press and shows a row of its own making
// (a symbol and a text); no frame and no menu arrow.
class MenuLabelButton : public QToolButton {
    Q_OBJECT
public:
    MenuLabelButton(QMenu *menu, QWidget *parent = nullptr);
    // The label: `symbol` at `symbolPoints`, then `text` in `font`,
    // `spacing` apart, all in `color`.
    void setLabel(const QString &symbol, qreal symbolPoints, const QString &text, const QFont &font,
                  const QColor &color, int spacing);
    const QString &labelText() const { return labelText_; }
    const QColor &labelColor() const { return color_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString symbol_;
    qreal symbolPoints_ = 9;
    QString labelText_;
    QColor color_;
    int spacing_ = 4;
};

// A push button in one of the sheets' looks, its title at `font`:
//  - prominent: filled with the tint, the title in bgDeep;
//  - bordered: filled with stroke, a hairline border, the title in text;
//  - plain: only the title, in the tint.
// Disabled buttons are drawn at 40 %.
class SheetButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { prominent, bordered, plain };
    SheetButton(const QString &title, Look look, const QFont &font, const QColor &tint,
                QWidget *parent = nullptr);
    QSize sizeHint() const override;
    Look look() const { return look_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look look_;
    QColor tint_;
};

// A rounded box on `bgDeep` with a 1-point `stroke` border (corner radius
// 6) holding rows stacked without spacing; a full-width hairline of
// `stroke` at `separatorOpacity` goes below every row, or below every row
// but the last.
class RowBox : public RoundedPanel {
    Q_OBJECT
public:
    enum class Separators { betweenRows, belowEveryRow };
    RowBox(Separators separators, qreal separatorOpacity, QWidget *parent = nullptr);
    // Replaces the rows; the box takes ownership.
    void setRows(const QList<QWidget *> &rows);
    int rowCount() const { return rows_.size(); }
    QWidget *row(int index) const { return rows_.value(index); }

private:
    Separators separators_;
    qreal separatorOpacity_;
    QVBoxLayout *layout_;
    QList<QWidget *> rows_;
};

// A line of one colour: full width and 1 high, or (vertical) 1 wide and
// `length` high.
class Hairline : public QWidget {
    Q_OBJECT
public:
    Hairline(const QColor &color, Qt::Orientation orientation, int length = 0, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor color_;
};

// Selectable text on at most `maxLines` lines, wrapping anywhere (paths
// have no spaces to wrap at); with `elideMiddle`, a text too long for them
// is shortened in its middle, else cut at the end. No frame, no background.
class SelectableText : public QPlainTextEdit {
    Q_OBJECT
public:
    SelectableText(const QFont &font, const QColor &color, int maxLines, bool elideMiddle,
                   QWidget *parent = nullptr);
    void setFullText(const QString &text);
    const QString &fullText() const { return full_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refit();
    int lineHeight() const;
    int linesFor(const QString &text, int width) const;

    QString full_;
    int maxLines_;
    bool elideMiddle_;
    int shownLines_ = 1;
};

// A vertical scroll area on a clear background with a thin scroll
// indicator, shown whenever there is something to scroll. It takes no
// keyboard focus itself.
QScrollArea *makeScrollArea(QWidget *parent);

// Puts `content` into `area` and keeps it clear (the area would have it
// fill itself with the window colour).
void setScrollContent(QScrollArea *area, QWidget *content);

// A sheet: a window-modal dialog over the search window holding one view,
// sized to it, on `panel`. It reports its closing (by the view's own
// controls through close(), by the Escape key or by the window manager)
// with closed().
class Sheet : public QDialog {
    Q_OBJECT
public:
    // `view` becomes the sheet's only child; `window` is the window the
    // sheet lies over (its parent).
    Sheet(QWidget *view, QWidget *window);
    QWidget *view() const { return view_; }

signals:
    void closed();

protected:
    // A hairline round the sheet sets it off from the window under it.
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> view_;
};
