#include "ui/FitText.h"

#include "ui/Glow.h"
#include "ui/Theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <cmath>

// ---- FitText --------------------------------------------------------------------------

namespace {

// The scale is lowered in these steps until the text fits.
constexpr qreal kScaleStep = 0.02;

// The height of one line of the design: 1.2 times the font size. System
// fonts here often ask for more (room for stacked accents), which would make
// every text block taller than the layout it is part of; the glyphs are
// centred in the line and rarely reach the font's extremes.
qreal designLineHeight(const QFont &font)
{
    return 1.2 * Theme::pixelSize(font);
}

// Where the first baseline goes so that the font's natural line box is
// centred on a design line.
qreal baselineOffset(const QFont &font)
{
    const QFontMetricsF m(font);
    return (designLineHeight(font) - (m.ascent() + m.descent())) / 2;
}

} // namespace

FitText::FitText(QWidget *parent) : QWidget(parent)
{
    color_ = Theme::text;
    font_ = Theme::font(Theme::Type::cell);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void FitText::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    invalidate();
}

void FitText::setRuns(const QList<Run> &runs)
{
    runs_ = runs;
    update();
}

void FitText::setColor(const QColor &color)
{
    color_ = color;
    update();
}

void FitText::setTextFont(const QFont &font)
{
    font_ = font;
    invalidate();
}

void FitText::setMaxLines(int lines)
{
    maxLines_ = std::max(0, lines);
    invalidate();
}

void FitText::setMinimumScale(qreal scale)
{
    minimumScale_ = std::clamp<qreal>(scale, 0.1, 1.0);
    invalidate();
}

void FitText::setLineSpacing(qreal delta)
{
    lineSpacing_ = delta;
    invalidate();
}

void FitText::setGlow(const QColor &color, qreal radius)
{
    glowColor_ = color;
    glowRadius_ = radius;
    update();
}

void FitText::setAlignment(Qt::Alignment horizontal)
{
    alignment_ = horizontal;
    update();
}

void FitText::invalidate()
{
    cachedWidth_ = -1;
    updateGeometry();
    update();
}

QFont FitText::scaledFont(qreal scale) const
{
    QFont f = font_;
    if (scale < 1) {
        f.setPointSizeF(font_.pointSizeF() * scale);
        if (font_.letterSpacing() != 0)
            f.setLetterSpacing(QFont::AbsoluteSpacing, font_.letterSpacing() * scale);
    }
    return f;
}

qreal FitText::naturalWidth() const
{
    return QFontMetricsF(font_).horizontalAdvance(text_);
}

int FitText::layOut(QTextLayout &layout, const QString &shown, const QFont &font, qreal width) const
{
    layout.setText(shown);
    layout.setFont(font);
    // Each text runs in its own natural direction (a Latin name stays left
    // to right in a mirrored window) but lines up with the layout's edges.
    QTextOption option;
    option.setTextDirection(shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(QStyle::visualAlignment(layoutDirection(), alignment_) | Qt::AlignAbsolute);
    option.setWrapMode(maxLines_ == 1 ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);

    QList<QTextLayout::FormatRange> formats;
    for (const Run &run : runs_) {
        if (run.start >= shown.size())
            continue;
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(run.start);
        range.length = static_cast<int>(std::min(run.length, shown.size() - run.start));
        range.format.setForeground(run.color);
        formats.append(range);
    }
    layout.setFormats(formats);

    const qreal lineHeight = designLineHeight(font);
    layout.beginLayout();
    qreal y = baselineOffset(font);
    int lines = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += lineHeight + lineSpacing_;
        ++lines;
    }
    layout.endLayout();
    return lines;
}

FitText::Fit FitText::fitFor(qreal width) const
{
    if (width == cachedWidth_)
        return cachedFit_;

    Fit fit;
    fit.shown = text_;
    const auto heightOf = [this](const QFont &font, int lines) {
        const qreal line = designLineHeight(font);
        return lines * line + std::max(0, lines - 1) * lineSpacing_;
    };

    bool fits = false;
    for (qreal scale = 1.0; scale >= minimumScale_ - 1e-9; scale -= kScaleStep) {
        const QFont f = scaledFont(scale);
        if (maxLines_ == 1) {
            fits = QFontMetricsF(f).horizontalAdvance(text_) <= width + 0.01;
            fit.lines = 1;
        } else {
            QTextLayout layout;
            fit.lines = layOut(layout, text_, f, width);
            fits = maxLines_ == 0 || fit.lines <= maxLines_;
        }
        fit.scale = scale;
        if (fits)
            break;
    }

    if (!fits) {
        // Even the smallest size is too big: cut the text with an ellipsis.
        fit.scale = minimumScale_;
        fit.cut = true;
        const QFont f = scaledFont(fit.scale);
        const QFontMetricsF metrics(f);
        if (maxLines_ == 1) {
            fit.shown = metrics.elidedText(text_, Qt::ElideRight, width);
        } else {
            // Keep the first maxLines - 1 lines whole and cut the last.
            QTextLayout layout;
            layOut(layout, text_, f, width);
            const QTextLine last = layout.lineAt(maxLines_ - 1);
            const int start = last.textStart();
            fit.shown = text_.left(start) + metrics.elidedText(text_.mid(start), Qt::ElideRight, width);
        }
        fit.lines = maxLines_;
    }
    fit.height = heightOf(scaledFont(fit.scale), fit.lines);
    cachedWidth_ = width;
    cachedFit_ = fit;
    return fit;
}

qreal FitText::currentScale() const
{
    return fitFor(width()).scale;
}

bool FitText::isCut() const
{
    return fitFor(width()).cut;
}

QSize FitText::sizeHint() const
{
    const qreal w = std::ceil(naturalWidth());
    const qreal line = designLineHeight(font_);
    return {static_cast<int>(w), static_cast<int>(std::ceil(line))};
}

QSize FitText::minimumSizeHint() const
{
    // The text can give up all of its width: it shrinks, then it is cut.
    const qreal line = designLineHeight(font_);
    return {std::min(sizeHint().width(), 24), static_cast<int>(std::ceil(line))};
}

bool FitText::hasHeightForWidth() const
{
    return maxLines_ != 1;
}

int FitText::heightForWidth(int width) const
{
    if (maxLines_ == 1)
        return sizeHint().height();
    return static_cast<int>(std::ceil(fitFor(width).height));
}

void FitText::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::FontChange)
        invalidate();
    QWidget::changeEvent(event);
}

void FitText::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (maxLines_ != 1)
        updateGeometry(); // the height follows the width
}

void FitText::paintEvent(QPaintEvent *)
{
    const Fit fit = fitFor(width());
    QTextLayout layout;
    layOut(layout, fit.shown, scaledFont(fit.scale), width());
    // Centred vertically, like a label whose text was made smaller.
    const QPointF origin(0, std::round((height() - fit.height) / 2));

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (glowRadius_ > 0 && glowColor_.alpha() > 0) {
        const QString key = QStringLiteral("fit:%1:%2:%3:%4")
                                .arg(fit.shown)
                                .arg(fit.scale)
                                .arg(width())
                                .arg(layoutDirection() == Qt::RightToLeft ? 1 : 0);
        Glow::paint(
            p, QRectF(origin, QSizeF(width(), fit.height)), key,
            [&](QPainter &g) {
                g.setPen(QColor(0, 0, 0));
                layout.draw(&g, origin);
            },
            glowColor_, glowRadius_);
    }
    p.setPen(color_);
    layout.draw(&p, origin);
}

// ---- MiddleText -----------------------------------------------------------------------------------

MiddleText::MiddleText(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : QWidget(parent), text_(text), color_(color)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MiddleText::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    updateGeometry();
    update();
}

void MiddleText::setColor(const QColor &color)
{
    color_ = color;
    update();
}

QString MiddleText::shownText() const
{
    return QFontMetricsF(font()).elidedText(text_, Qt::ElideMiddle, width());
}

QSize MiddleText::sizeHint() const
{
    const QFontMetricsF m(font());
    return {static_cast<int>(std::ceil(m.horizontalAdvance(text_))), static_cast<int>(std::ceil(m.height()))};
}

QSize MiddleText::minimumSizeHint() const
{
    // It can give up its width: the middle of the text goes first.
    return {std::min(sizeHint().width(), 40), sizeHint().height()};
}

void MiddleText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(color_);
    const QString shown = shownText();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    p.drawText(rect(),
               Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft)
                   | (shown.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight),
               shown);
}

// ---- Wrapped lines, middle ellipsis ------------------------------------------------------------------

int wrappedLineCount(const QString &text, const QFont &font, qreal width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return std::max(lines, 1);
}

QString elideMiddleToLines(const QString &text, const QFont &font, qreal width, int lines)
{
    if (width <= 0 || wrappedLineCount(text, font, width) <= lines)
        return text;
    // The longest text with an ellipsis in place of its middle that still
    // fits: binary search on how many characters are kept.
    const QString ellipsis = QStringLiteral("…");
    qsizetype low = 0, high = text.size();
    QString best = ellipsis;
    while (low <= high) {
        const qsizetype keep = (low + high) / 2;
        const qsizetype head = (keep + 1) / 2;
        const QString candidate = text.left(head) + ellipsis + text.right(keep - head);
        if (wrappedLineCount(candidate, font, width) <= lines) {
            best = candidate;
            low = keep + 1;
        } else {
            high = keep - 1;
        }
    }
    return best;
}
