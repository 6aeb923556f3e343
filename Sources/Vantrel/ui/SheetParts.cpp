/*
 * Draws and sizes the widgets that menus and sheets are assembled from, taking colours, fonts and
 * spacing from Theme and images from Symbols. The buttons have fixed size policies, so sizeHint()
 * has to leave room for what the paint handler draws; a change to one needs a look at the other.
 * RowBox owns its rows and replaces them as a whole. SelectableText keeps the full string apart
 * from the one on show and fits it again after each resize. Sheet wraps a finished view in a
 * dialog that takes its size from that view.
 */
#include "ui/SheetParts.h"

#include "ui/FitText.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QAction>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

// ---- ThemedMenu -------------------------------------------------------------------------------

namespace {

constexpr int kMenuTextInset = 12;   // text from the entry's leading edge
constexpr qreal kMenuCheckPoints = 9; // the trailing checkmark

} // namespace

ThemedMenu::ThemedMenu(QWidget *parent) : QMenu(parent)
{
    setFont(Theme::font(Theme::Type::cell));
    // The entries sit on the panel; the style's frame would draw over it.
    setContentsMargins(0, Theme::Space::xs, 0, Theme::Space::xs);
}

// Replaces QMenu's painting completely, but still takes each entry's place from actionGeometry(),
// so hit testing and drawing agree. Whatever is not drawn here does not appear.
void ThemedMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::panel);
    p.setPen(Theme::stroke);
    // drawRect() with a one-pixel pen covers one pixel more than the rectangle's size, so the
    // right and bottom edges are pulled in by one to stay inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QSize check = Symbols::size(kMenuCheckPoints);
    for (QAction *action : actions()) {
        if (!action->isVisible())
            continue;
        const QRect r = actionGeometry(action);
        if (r.isEmpty())
            continue;
        if (action->isSeparator()) {
            // One pixel is left free at either end so that the separator does not run over the
            // menu's border: an entry 200 wide gets a line of 198.
            p.fillRect(QRect(r.left() + 1, r.center().y(), r.width() - 2, 1), Theme::stroke);
            continue;
        }
        // The active action can be a disabled one, for instance under the pointer; it must not
        // light up as if it could be chosen.
        const bool active = action == activeAction() && action->isEnabled();
        if (active)
            p.fillRect(r.adjusted(1, 0, -1, 0), Theme::alpha(Theme::cyan, 0.12));

        // Text from the leading edge; the checkmark at the trailing edge.
        QRect text = r.adjusted(kMenuTextInset, 0, -kMenuTextInset - check.width() - 6, 0);
        // The rectangle was worked out for left-to-right; visualRect() mirrors it inside the
        // entry. For an entry at 0, 200 wide, with a mark 10 wide, the text spans 12 to 171, or 28
        // to 187 when mirrored.
        text = QStyle::visualRect(layoutDirection(), r, text);
        // Attributes set on the action's own font win; the rest come from the menu's font.
        p.setFont(action->font().resolve(font()));
        p.setPen(action->isEnabled() ? (active ? Theme::cyan : Theme::text) : Theme::textDim);
        // The side is already chosen from the layout direction, and AlignAbsolute keeps Qt from
        // flipping it a second time.
        p.drawText(text, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute,
                   action->text());
        if (action->isCheckable() && action->isChecked()) {
            // Placed by hand to match the room kept free beside the text. In the same 200-wide
            // entry the mark starts at 177, past the text's end at 171; right-to-left it starts at
            // 12, before the text at 28.
            const int x = rtl ? r.left() + kMenuTextInset : r.right() - kMenuTextInset - check.width();
            const QPixmap pm = Symbols::pixmap(QStringLiteral("checkmark"), kMenuCheckPoints,
                                               active ? Theme::cyan : Theme::text, QFont::Normal,
                                               devicePixelRatioF());
            p.drawPixmap(QPoint(x, r.top() + (r.height() - check.height()) / 2), pm);
        }
    }
}

// ---- MenuLabelButton --------------------------------------------------------------------------

MenuLabelButton::MenuLabelButton(QMenu *menu, QWidget *parent) : QToolButton(parent)
{
    // QToolButton does not take ownership of the menu, so the caller must keep it alive and see to
    // its deletion.
    setMenu(menu);
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    // Opening the menu by mouse leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void MenuLabelButton::setLabel(const QString &symbol, qreal symbolPoints, const QString &text, const QFont &font,
                               const QColor &color, int spacing)
{
    symbol_ = symbol;
    symbolPoints_ = symbolPoints;
    labelText_ = text;
    color_ = color;
    spacing_ = spacing;
    setFont(font);
    // The size hint depends on the symbol, text, font and spacing just stored, so the layout has
    // to ask again. update() is still needed for a change that leaves the size alone, such as a
    // new colour.
    updateGeometry();
    update();
}

QSize MenuLabelButton::sizeHint() const
{
    const QSize s = Symbols::size(symbolPoints_);
    const QFontMetricsF m(font());
    // The text's fractional width is rounded up so its last glyph is not cut: a symbol 11 wide,
    // spacing 4 and text of 30.2 give 11 + 4 + 31 = 46.
    const int w = s.width() + spacing_ + static_cast<int>(std::ceil(m.horizontalAdvance(labelText_)));
    return {w, std::max(s.height(), static_cast<int>(std::ceil(m.height())))};
}

QSize MenuLabelButton::minimumSizeHint() const
{
    return sizeHint();
}

void MenuLabelButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (isDown())
        p.setOpacity(0.6);
    const QSize s = Symbols::size(symbolPoints_);
    const QSize hint = sizeHint();
    // The row is centred in the button, symbol first (at the leading edge).
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Centres the whole row when the button is wider than its hint. With width 60 and hint 46,
    // left is 7: the symbol (11 wide) stands at 7 and the text at 22; right-to-left the text
    // stands at 7 and the symbol at 42.
    const int left = (width() - hint.width()) / 2;
    const QRect symbolRect(rtl ? left + hint.width() - s.width() : left, (height() - s.height()) / 2, s.width(),
                           s.height());
    p.drawPixmap(symbolRect.topLeft(),
                 Symbols::pixmap(symbol_, symbolPoints_, color_, QFont::Normal, devicePixelRatioF()));
    const int textWidth = hint.width() - s.width() - spacing_;
    const QRect textRect(rtl ? left : left + s.width() + spacing_, 0, textWidth, height());
    p.setPen(color_);
    // The label keeps its left-to-right order even in a right-to-left interface; only its place in
    // the row is mirrored.
    p.drawText(textRect, Qt::AlignCenter | Qt::TextForceLeftToRight, labelText_);
}

// ---- SheetButton ------------------------------------------------------------------------------

namespace {

constexpr qreal kButtonRadius = 5;
constexpr int kButtonPadH = 10;
constexpr int kButtonPadV = 4;

} // namespace

SheetButton::SheetButton(const QString &title, Look look, const QFont &font, const QColor &tint, QWidget *parent)
    : QAbstractButton(parent), look_(look), tint_(tint)
{
    setText(title);
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Plain buttons are texts; the framed ones take the keyboard focus.
    setFocusPolicy(look == Look::plain ? Qt::NoFocus : Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

// The framed looks add padding on both sides, so a title of 40 by 15 gives a button of 60 by 23. A
// plain button is exactly as large as its title and lines up with neighbouring text.
QSize SheetButton::sizeHint() const
{
    const QFontMetricsF m(font());
    const int w = static_cast<int>(std::ceil(m.horizontalAdvance(text())));
    const int h = static_cast<int>(std::ceil(m.height()));
    if (look_ == Look::plain)
        return {w, h};
    return {w + 2 * kButtonPadH, h + 2 * kButtonPadV};
}

void SheetButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Disabled is tested first, so it wins over pressed. The opacity applies to everything drawn
    // below, title included.
    if (!isEnabled())
        p.setOpacity(0.4);
    else if (isDown())
        p.setOpacity(0.7);

    QColor label = tint_;
    if (look_ != Look::plain) {
        QPainterPath shape;
        // The half-pixel inset puts the centre of the one-pixel border on pixel centres; on whole
        // coordinates antialiasing would smear it over two rows and clip the outer half.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kButtonRadius, kButtonRadius);
        if (look_ == Look::prominent) {
            p.fillPath(shape, tint_);
            label = Theme::bgDeep;
        } else {
            p.fillPath(shape, Theme::stroke);
            p.setPen(QPen(Theme::alpha(Theme::textDim, 0.35), 1));
            p.drawPath(shape);
            label = Theme::text;
        }
        // The focus ring is drawn last, over fill and border. It sits inside the framed branch, as
        // plain buttons refuse focus.
        if (hasFocus()) {
            p.setPen(QPen(Theme::alpha(Theme::cyan, 0.8), 1.5));
            p.drawPath(shape);
        }
    }
    p.setPen(label);
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- RowBox, Hairline -----------------------------------------------------------------------

RowBox::RowBox(Separators separators, qreal separatorOpacity, QWidget *parent)
    : RoundedPanel({Theme::bgDeep, Theme::stroke, 1, 6}, parent), separators_(separators), separatorOpacity_(separatorOpacity)
{
    layout_ = new QVBoxLayout(this);
    // The border is drawn inside the box: the rows start 1 point in.
    layout_->setContentsMargins(Theme::Space::hair, Theme::Space::hair, Theme::Space::hair, Theme::Space::hair);
    layout_->setSpacing(0);
}

void RowBox::setRows(const QList<QWidget *> &rows)
{
    // Empties the layout, separators included. The old widgets are hidden at once but deleted
    // later, because a button inside one of the rows may be what led to this call. takeAt() hands
    // over the item itself, which is therefore deleted here. Pass new widgets: a row used before
    // would still be deleted.
    while (QLayoutItem *item = layout_->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    rows_ = rows;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Adding to the layout makes the box the row's parent. Children added to a parent already
        // on screen stay hidden until shown, hence the show() calls.
        layout_->addWidget(rows[i]);
        rows[i]->show();
        const bool last = i + 1 == rows.size();
        // Three rows get two hairlines with betweenRows and three with belowEveryRow; an empty
        // list gets none.
        if (!last || separators_ == Separators::belowEveryRow) {
            auto *line = new Hairline(Theme::alpha(Theme::stroke, separatorOpacity_), Qt::Horizontal, 0, this);
            line->setObjectName(QStringLiteral("rowSeparator"));
            layout_->addWidget(line);
            line->show();
        }
    }
}

// The length counts for vertical lines only; a horizontal one stretches to the width its layout
// gives it.
Hairline::Hairline(const QColor &color, Qt::Orientation orientation, int length, QWidget *parent)
    : QWidget(parent), color_(color)
{
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedSize(1, length);
    }
}

void Hairline::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), color_);
}

// ---- SelectableText ---------------------------------------------------------------------------------

SelectableText::SelectableText(const QFont &font, const QColor &color, int maxLines, bool elideMiddle,
                               QWidget *parent)
    : QPlainTextEdit(parent), maxLines_(std::max(1, maxLines)), elideMiddle_(elideMiddle)
{
    setFont(font);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    // Both scroll bars stay off, as the widget grows to its line count and shortens the text
    // instead of scrolling.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // The default document margin would take width from the text, and lines would wrap earlier
    // than counted for the viewport's width.
    document()->setDocumentMargin(0);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Theme::alpha(Theme::panel, 0));
    pal.setColor(QPalette::Text, color);
    pal.setColor(QPalette::Highlight, Theme::alpha(Theme::cyan, 0.35));
    pal.setColor(QPalette::HighlightedText, Theme::text);
    setPalette(pal);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // One line to begin with, in step with the initial shownLines_, until refit() knows a width
    // and a text.
    setFixedHeight(lineHeight());
}

// Rounded up so that several lines are not clipped at the bottom: a spacing of 15.4 gives 16, and
// three lines get 48 pixels.
int SelectableText::lineHeight() const
{
    return static_cast<int>(std::ceil(QFontMetricsF(font()).lineSpacing()));
}

int SelectableText::linesFor(const QString &text, int width) const
{
    return std::min(maxLines_, wrappedLineCount(text, font(), width));
}

void SelectableText::setFullText(const QString &text)
{
    // An unchanged text is left alone unless nothing is on show yet.
    if (text == full_ && !toPlainText().isEmpty())
        return;
    full_ = text;
    refit();
}

// Chooses what to show for the present width, starting from full_ each time, so a text shortened
// while narrow grows back when there is room.
void SelectableText::refit()
{
    const int w = viewport()->width() > 0 ? viewport()->width() : width();
    QString shown = full_;
    if (w > 0 && wrappedLineCount(full_, font(), w) > maxLines_) {
        // The end-cut measures the text as one long run across the lines and holds back 5 % for
        // space lost at line breaks: 200 wide and 3 lines allow 570, not 600.
        shown = elideMiddle_ ? elideMiddleToLines(full_, font(), w, maxLines_)
                             : QFontMetricsF(font()).elidedText(full_, Qt::ElideRight, w * maxLines_ * 0.95);
    }
    // setPlainText() drops the selection and moves the cursor, so it runs only when the visible
    // string really differs.
    if (toPlainText() != shown)
        setPlainText(shown);
    const int lines = w > 0 ? linesFor(shown, w) : 1;
    // Setting the height causes another resize event and so another refit(). At an unchanged width
    // that pass finds the same text and height and ends there.
    if (lines != shownLines_ || height() != lines * lineHeight()) {
        shownLines_ = lines;
        setFixedHeight(lines * lineHeight());
    }
}

// Asks for the width of the full text on one line, not of the shortened one; otherwise a layout
// would have no cause to widen it again.
QSize SelectableText::sizeHint() const
{
    const QFontMetricsF m(font());
    return {static_cast<int>(std::ceil(m.horizontalAdvance(full_))) + 2, shownLines_ * lineHeight()};
}

QSize SelectableText::minimumSizeHint() const
{
    // The small minimum width lets a layout squeeze long paths, which refit() then shortens.
    return {40, shownLines_ * lineHeight()};
}

void SelectableText::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    refit();
}

// ---- Scroll area -------------------------------------------------------------------------

QScrollArea *makeScrollArea(QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    // The content follows the area's width, which matters because there is no horizontal scroll
    // bar.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setFocusPolicy(Qt::NoFocus);
    area->viewport()->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    // HexArgb keeps the alpha in the style sheet colour; the default name() would drop it and give
    // an opaque thumb.
    const QString thumb = Theme::alpha(Theme::textDim, 0.45).name(QColor::HexArgb);
    // Set on the bar alone so the rules do not cascade into the content. The thumb is 9 - 2 - 1 =
    // 6 pixels wide, so its radius of 3 rounds the ends fully.
    area->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 9px; margin: 0; border: none; }"
                       "QScrollBar::handle:vertical { background: %1; min-height: 28px; border-radius: 3px;"
                       " margin: 2px 2px 2px 1px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
            .arg(thumb));
    return area;
}

void setScrollContent(QScrollArea *area, QWidget *content)
{
    // The area takes ownership and deletes any content it held before. Background filling is
    // turned off after this call because setWidget() turns it on.
    area->setWidget(content);
    content->setAutoFillBackground(false);
}

// ---- Sheet ---------------------------------------------------------------------------------------------

Sheet::Sheet(QWidget *view, QWidget *window) : QDialog(window), view_(view)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(view->windowTitle());
    setModal(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::panel);
    setPalette(pal);
    setAutoFillBackground(true);
    // The view at its own size inside a one-point frame.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::Space::hair, Theme::Space::hair, Theme::Space::hair, Theme::Space::hair);
    layout->setSpacing(0);
    // Holds the dialog at its layout's size hint: the user cannot resize it, and it follows when
    // the view's own size changes.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    view->setParent(this);
    layout->addWidget(view);
    // close() and Escape on an open dialog both end in reject(), which emits finished(), so this
    // one connection covers them along with accept().
    connect(this, &QDialog::finished, this, &Sheet::closed);
}

void Sheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::panel);
    p.setPen(Theme::stroke);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
