#pragma once

// Text that fits the room it is given: FitText shrinks a text before it
// cuts it with an ellipsis; MiddleText and elideMiddleToLines shorten a
// path in its middle, where it says least.

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

class QTextLayout;

// A text drawn in one font with coloured runs, on at most `maxLines` lines
// (0: as many as needed). When it does not fit the width it is shrunk, down
// to `minimumScale` of its size, and only then cut with an ellipsis.
// Aligned to the leading edge of the layout direction (or as set); the text
// itself runs in its own natural direction.
class FitText : public QWidget {
    Q_OBJECT
public:
    struct Run {
        qsizetype start = 0;
        qsizetype length = 0;
        QColor color;
    };

    explicit FitText(QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return text_; }
    // Colours of parts of the text; the rest is drawn in color().
    void setRuns(const QList<Run> &runs);
    void setColor(const QColor &color);
    const QColor &color() const { return color_; }
    void setTextFont(const QFont &font);
    void setMaxLines(int lines);
    void setMinimumScale(qreal scale);
    // Added to the font's line spacing (negative draws lines closer).
    void setLineSpacing(qreal delta);
    // A glow of the text's shape in `color`, radius `radius`.
    void setGlow(const QColor &color, qreal radius);
    void setAlignment(Qt::Alignment horizontal);

    // The scale the text is drawn at for the current width (tests).
    qreal currentScale() const;
    // Whether the text had to be cut at the current width (tests).
    bool isCut() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Fit {
        qreal scale = 1;
        bool cut = false;
        QString shown;   // the text as drawn (cut texts end in an ellipsis)
        int lines = 1;
        qreal height = 0;
    };
    Fit fitFor(qreal width) const;
    QFont scaledFont(qreal scale) const;
    // Lays `shown` out at `font` in `width`; returns the line count.
    int layOut(QTextLayout &layout, const QString &shown, const QFont &font, qreal width) const;
    qreal naturalWidth() const;
    void invalidate();

    QString text_;
    QList<Run> runs_;
    QColor color_;
    QFont font_;
    int maxLines_ = 1;
    qreal minimumScale_ = 1;
    qreal lineSpacing_ = 0;
    QColor glowColor_;
    qreal glowRadius_ = 0;
    Qt::Alignment alignment_ = Qt::AlignLeading;
    mutable qreal cachedWidth_ = -1;
    mutable Fit cachedFit_;
};

// One line of text shortened in the middle when it does not fit ("/home/…
// /report.pdf"), at the leading edge of the layout direction; a path keeps
// its own (left-to-right) order in a mirrored window.
class MiddleText : public QWidget {
    Q_OBJECT
public:
    MiddleText(const QString &text, const QFont &font, const QColor &color, QWidget *parent = nullptr);
    void setText(const QString &text);
    const QString &text() const { return text_; }
    void setColor(const QColor &color);
    const QColor &color() const { return color_; }
    // The text as drawn at the current width.
    QString shownText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    QColor color_;
};

// The number of lines `text` takes in `font` at `width`, wrapping at word
// boundaries or anywhere; at least 1.
int wrappedLineCount(const QString &text, const QFont &font, qreal width);

// `text` shortened in its middle until it fits on `lines` lines of `width`
// (wrapping anywhere); unchanged when it fits already.
QString elideMiddleToLines(const QString &text, const QFont &font, qreal width, int lines);
