/*
 * Dims the window area it covers and shows a card where a language is picked from a filterable
 * grid of three columns. A change of the field's text runs showTiles(), which replaces the tiles
 * with new ones for the codes filtered() returns. Key presses in the field and on the tiles pass
 * through one event filter to handleKey(), which takes a tile's index in tiles_ as its place in
 * the grid. A choice or a cancel leaves through the two callbacks; the view neither switches the
 * language nor closes itself.
 */
#include "ui/LanguagePickerView.h"

#include "ui/FitText.h"
#include "ui/KeyMonitor.h"

#include "ui/Controls.h"
#include "ui/Glow.h"
#include "l10n/L10n.h"
#include "ui/RoundedPanel.h"
#include "ui/SheetParts.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

const QString LanguagePickerView::subtitle =
    QStringLiteral("语言 · Sprache · Langue · 言語 · 언어 · Язык · Idioma · اللغة · भाषा · ไทย");

namespace {

constexpr int kTileHeight = 34;
constexpr int kTilePad = 9;
constexpr int kTileSpacing = 7;
constexpr qreal kTileRadius = 6;
constexpr qreal kFlagPoints = 13;
constexpr qreal kCheckPoints = 8;
constexpr qreal kLabelMinimumScale = 0.7;
constexpr qreal kCardRadius = 14;

QFont labelFont(qreal scale = 1)
{
    return Theme::font(Theme::Type::tile * scale, QFont::DemiBold, true);
}

QFont flagFont()
{
    return Theme::font(kFlagPoints);
}

// Falls back to the code, so a language without a label still gets a readable tile.
QString tileLabel(const QString &code)
{
    const QString label = L10n::label(code);
    return label.isEmpty() ? code : label;
}

// Removes white space but line breaks from both ends.
QString trimBlanks(const QString &text)
{
    const auto blank = [](QChar c) {
        // isSpace() is true for line breaks as well, so they are excepted one by one. A line break
        // followed by " de " loses only its last space, because the break stops the scan from the
        // front.
        const bool lineBreak = c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85)
            || c == QChar(0x2028) || c == QChar(0x2029);
        return c.isSpace() && !lineBreak;
    };
    qsizetype start = 0, end = text.size();
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// The product badge of the card: 24 × 24, the monogram at 10 points.
class Badge : public QWidget {
public:
    explicit Badge(QWidget *parent) : QWidget(parent) { setFixedSize(24, 24); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintPanel(p, QRectF(rect()), {Theme::alpha(Theme::cyan, 0.14), Theme::alpha(Theme::cyan, 0.60), 1, 7});
        p.setFont(Theme::font(Theme::Type::control, QFont::Black, true));
        p.setPen(Theme::cyan);
        p.drawText(rect(), Qt::AlignCenter, LogoBadge::monogram);
    }
};

} // namespace

// ---- LanguageTile -------------------------------------------------------------------------------

LanguageTile::LanguageTile(const QString &code, bool current, QWidget *parent)
    : QAbstractButton(parent), code_(code), current_(current)
{
    setText(tileLabel(code));
    setFixedHeight(kTileHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Tab focus only: a mouse click on a tile does not take the focus from the search field.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize LanguageTile::sizeHint() const
{
    const qreal flag = QFontMetricsF(flagFont()).horizontalAdvance(L10n::flagEmoji(L10n::flag(code_)));
    const qreal label = QFontMetricsF(labelFont()).horizontalAdvance(text());
    // Measured at full label size and rounded up, so that a fraction of a pixel does not force the
    // name to shrink.
    return {static_cast<int>(std::ceil(2 * kTilePad + flag + kTileSpacing + label)), kTileHeight};
}

QSize LanguageTile::minimumSizeHint() const
{
    // The small width lets the layout squeeze the columns into the card; paintEvent() then shrinks
    // or cuts the name.
    return {10, kTileHeight};
}

void LanguageTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        p.setOpacity(0.7);

    QPainterPath shape;
    // The inset is half the normal 0.8 border, which keeps that stroke inside the widget.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.4, 0.4, -0.4, -0.4), kTileRadius, kTileRadius);
    p.fillPath(shape, current_ ? Theme::alpha(Theme::cyan, 0.12) : Theme::bgDeep);
    const bool focusRing = hasFocus();
    // Focus takes precedence over the current language, so the ring stays visible on the current
    // tile too.
    p.setPen(QPen(focusRing ? Theme::cyan : current_ ? Theme::alpha(Theme::cyan, 0.55) : Theme::stroke,
                  focusRing ? 1.2 : 0.8));
    p.drawPath(shape);

    // The row from the leading edge: flag, name, space, checkmark.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Turns a distance from the leading edge into a rectangle. In a tile 200 wide, an item 20 wide
    // at 9 starts at x = 9 left to right, and at 171 right to left.
    const auto place = [&](int from, int w) {
        return rtl ? QRect(width() - from - w, 0, w, height()) : QRect(from, 0, w, height());
    };
    int x = kTilePad;
    const QString flag = L10n::flagEmoji(L10n::flag(code_));
    p.setFont(flagFont());
    const int flagWidth = static_cast<int>(std::ceil(QFontMetricsF(flagFont()).horizontalAdvance(flag)));
    p.setPen(Theme::pickerText);
    p.drawText(place(x, flagWidth), Qt::AlignCenter, flag);
    x += flagWidth + kTileSpacing;

    const QSize check = Symbols::size(kCheckPoints);
    const int checkRoom = current_ ? check.width() + kTileSpacing : 0;
    // What remains between flag and trailing padding. With width 180 and a flag of 18, x is 34 and
    // the label gets 137; a checkmark 10 wide takes 17 of that. Very narrow tiles give 0 rather
    // than a negative width.
    const int labelRoom = std::max(0, width() - x - kTilePad - checkRoom);

    // The name shrinks down to 70 % before it is cut.
    qreal scale = 1;
    while (scale > kLabelMinimumScale
           && QFontMetricsF(labelFont(scale)).horizontalAdvance(text()) > labelRoom)
        scale = std::max(kLabelMinimumScale, scale - 0.02);
    const QFont font = labelFont(scale);
    // Returns the name unchanged when it fits, so only a name still too wide at the smallest scale
    // ends in an ellipsis.
    const QString shown = QFontMetricsF(font).elidedText(text(), Qt::ElideRight, labelRoom);
    p.setFont(font);
    p.setPen(current_ ? Theme::cyan : Theme::pickerText);
    // The side is already chosen from the layout, and AlignAbsolute stops Qt from flipping it
    // again. The text direction follows the name itself, so an Arabic name in a left-to-right
    // window reads correctly yet stays beside its flag.
    p.drawText(place(x, labelRoom),
               Qt::AlignVCenter | Qt::AlignAbsolute | (rtl ? Qt::AlignRight : Qt::AlignLeft)
                   | (shown.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight),
               shown);

    if (current_) {
        // In a right-to-left layout this offset works out to a left edge of 9, the same padding
        // mirrored.
        const QRect r = place(width() - kTilePad - check.width(), check.width());
        p.drawPixmap(QPoint(r.left(), (height() - check.height()) / 2),
                     Symbols::pixmap(QStringLiteral("checkmark"), kCheckPoints, Theme::cyan, QFont::Bold,
                                     devicePixelRatioF()));
    }
}

// ---- LanguagePickerView ----------------------------------------------------------------------------

LanguagePickerView::LanguagePickerView(std::function<void(const QString &)> onPick, std::function<void()> onCancel,
                                       QWidget *parent)
    : QWidget(parent), onPick_(std::move(onPick)), onCancel_(std::move(onCancel))
{
    setObjectName(QStringLiteral("languagePicker"));
    // The layer covers the results: the window's key commands stay out of
    // it, so Return on a tile never opens a result hidden underneath.
    setProperty(KeyMonitor::kOwnsKeys, true);

    auto *center = new QVBoxLayout(this);
    center->setContentsMargins(0, 0, 0, 0);
    // The card: its rounded panel and border. The glow around it is the
    // layer's.
    card_ = new RoundedPanel({Theme::panel, Theme::alpha(Theme::cyan, 0.35), 1, kCardRadius}, this);
    card_->setObjectName(QStringLiteral("languageCard"));
    card_->setFixedWidth(cardWidth);
    center->addWidget(card_, 0, Qt::AlignCenter);

    auto *column = new QVBoxLayout(card_);
    column->setContentsMargins(Theme::Space::barEdge, Theme::Space::barEdge, Theme::Space::barEdge, Theme::Space::barEdge);
    column->setSpacing(Theme::Space::xl);

    // 1. Badge, title, subtitle, close button.
    auto *header = new QHBoxLayout;
    header->setSpacing(Theme::Space::l);
    header->addWidget(new Badge(card_), 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(Theme::Space::hair);
    auto *title = new FitText(card_);
    title->setObjectName(QStringLiteral("pickerTitle"));
    title->setTextFont(Theme::font(Theme::Type::body, QFont::Bold, true, 1.8));
    title->setColor(Theme::pickerText);
    title->setText(L10n::t(QStringLiteral("language")).toUpper() + QStringLiteral(" · ")
                   + QString::number(L10n::langs().size()));
    titles->addWidget(title);
    auto *sub = new FitText(card_);
    sub->setObjectName(QStringLiteral("pickerSubtitle"));
    sub->setTextFont(Theme::font(Theme::Type::fine, QFont::Normal, true));
    sub->setColor(Theme::pickerDim);
    sub->setText(subtitle);
    sub->setMaxLines(1);
    sub->setMinimumScale(0.55);
    titles->addWidget(sub);
    header->addLayout(titles, 1);
    // Without a cancel callback there is no close button, and handleKey() leaves Escape unused.
    if (onCancel_) {
        auto *close = new SymbolButton(QStringLiteral("xmark"), 11, Theme::pickerDim, QFont::Bold, card_);
        close->setObjectName(QStringLiteral("pickerClose"));
        close->setFocusPolicy(Qt::TabFocus);
        connect(close, &QAbstractButton::clicked, this, [this] { onCancel_(); });
        close_ = close;
        header->addWidget(close, 0, Qt::AlignVCenter);
    }
    column->addLayout(header);

    // 2. The search field.
    // The search field's well.
    auto *well = new RoundedPanel({Theme::bgDeep, Theme::stroke, 0.8, 6}, card_);
    well->setFixedHeight(28);
    auto *fieldRow = new QHBoxLayout(well);
    fieldRow->setContentsMargins(Theme::Space::mPlus, 0, Theme::Space::mPlus, 0);
    fieldRow->setSpacing(Theme::Space::s);
    fieldRow->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 10, Theme::pickerDim, QFont::Normal, well), 0,
                        Qt::AlignVCenter);
    field_ = new QLineEdit(well);
    field_->setObjectName(QStringLiteral("languageSearch"));
    field_->setFrame(false);
    field_->setFont(Theme::font(Theme::Type::body, QFont::Normal, true));
    field_->setPlaceholderText(L10n::t(QStringLiteral("search_lang")));
    QPalette pal = field_->palette();
    // A fully transparent base lets the well's own panel show through the field.
    pal.setColor(QPalette::Base, Theme::alpha(Theme::bgDeep, 0));
    pal.setColor(QPalette::Text, Theme::pickerText);
    pal.setColor(QPalette::PlaceholderText, Theme::pickerDim);
    pal.setColor(QPalette::Highlight, Theme::alpha(Theme::cyan, 0.35));
    field_->setPalette(pal);
    // textChanged also follows setText(), so setQuery() refilters just as typing does.
    connect(field_, &QLineEdit::textChanged, this, &LanguagePickerView::showTiles);
    // Lets handleKey() see Return, Escape and the arrows before the line edit does.
    field_->installEventFilter(this);
    fieldRow->addWidget(field_, 1, Qt::AlignVCenter);
    column->addWidget(well);

    // 3. Hairline.
    column->addWidget(new Hairline(Theme::stroke, Qt::Horizontal, 0, card_));

    // 4. The tiles.
    QScrollArea *scroll = makeScrollArea(card_);
    scroll->setObjectName(QStringLiteral("languageGrid"));
    scroll->setFixedHeight(302);
    grid_ = new QWidget(scroll);
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(0, Theme::Space::hair, 0, Theme::Space::hair);
    gridLayout_->setHorizontalSpacing(Theme::Space::m);
    gridLayout_->setVerticalSpacing(Theme::Space::m);
    // The three columns here must match the divisor in showTiles() and kColumns in handleKey();
    // equal stretch shares the width among them.
    for (int c = 0; c < 3; ++c)
        gridLayout_->setColumnStretch(c, 1);
    // Keeps a short result at the top instead of spreading its rows over the height.
    gridLayout_->setAlignment(Qt::AlignTop);
    setScrollContent(scroll, grid_);
    column->addWidget(scroll);

    // 5. The hint.
    auto *hint = new FitText(card_);
    hint->setObjectName(QStringLiteral("pickerHint"));
    hint->setTextFont(Theme::font(Theme::Type::caption, QFont::Normal, true));
    hint->setColor(Theme::alpha(Theme::pickerDim, 0.75));
    hint->setText(L10n::t(QStringLiteral("lang_hint")));
    hint->setMaxLines(1);
    hint->setMinimumScale(0.7);
    column->addWidget(hint);

    // The first fill, since no text change has happened yet. It needs the field and the grid
    // layout, so it comes last.
    showTiles();
}

QStringList LanguagePickerView::filtered(const QString &query)
{
    // Upper and lower case do not matter: " DE " becomes "de" and finds each language whose code
    // or label contains it. A query of blanks alone gives the full list.
    const QString q = trimBlanks(query).toLower();
    if (q.isEmpty())
        return L10n::langs();
    QStringList codes;
    for (const QString &code : L10n::langs()) {
        if (code.toLower().contains(q) || L10n::label(code).toLower().contains(q))
            codes.append(code);
    }
    return codes;
}

QString LanguagePickerView::query() const
{
    return field_->text();
}

void LanguagePickerView::setQuery(const QString &query)
{
    field_->setText(query);
}

QList<LanguageTile *> LanguagePickerView::tiles() const
{
    return tiles_;
}

void LanguagePickerView::focusField()
{
    field_->setFocus(Qt::OtherFocusReason);
}

LanguageTile *LanguagePickerView::languageButton(const QString &code)
{
    auto *tile = new LanguageTile(code, code == L10n::current(), grid_);
    tile->setObjectName(QStringLiteral("tile_") + code);
    // Without this filter the arrow keys and Return on a tile would not reach handleKey().
    tile->installEventFilter(this);
    // Covers mouse clicks and the Space key, which the button base class turns into clicked();
    // Return goes through handleKey() instead. The code is captured by value and does not depend
    // on the tile.
    connect(tile, &QAbstractButton::clicked, this, [this, code] {
        if (onPick_)
            onPick_(code);
    });
    return tile;
}

void LanguagePickerView::showTiles()
{
    for (LanguageTile *tile : std::as_const(tiles_)) {
        gridLayout_->removeWidget(tile);
        // Deletion waits for the event loop, so the old tile is hidden at once to keep it from
        // showing among the new ones. The delay also keeps a tile alive if the rebuild starts from
        // its own signal.
        tile->hide();
        tile->deleteLater();
    }
    tiles_.clear();
    const QStringList codes = filtered(field_->text());
    for (qsizetype i = 0; i < codes.size(); ++i) {
        LanguageTile *tile = languageButton(codes[i]);
        // Filled row by row: index 4 goes to row 1, column 1.
        gridLayout_->addWidget(tile, static_cast<int>(i / 3), static_cast<int>(i % 3));
        tile->show();
        tiles_.append(tile);
    }
}

bool LanguagePickerView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *press = static_cast<QKeyEvent *>(event);
    // Leaves combinations such as Ctrl+A to the focused widget. Shift and the keypad flag are not
    // tested, so the keypad's Enter still works.
    if (press->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (watched == field_)
        return handleKey(press->key(), -1);
    // An object that is not a listed tile gives -1, and its press is passed on.
    const qsizetype at = tiles_.indexOf(qobject_cast<LanguageTile *>(watched));
    return at >= 0 && handleKey(press->key(), at);
}

// `tile` is an index into tiles_, or -1 for the search field. True means the press is used up and
// the focused widget never sees it; false lets it act as usual.
bool LanguagePickerView::handleKey(int key, qsizetype tile)
{
    constexpr int kColumns = 3;
    const qsizetype count = tiles_.size();
    const auto focusTile = [this](qsizetype i) { tiles_[i]->setFocus(Qt::TabFocusReason); };
    const bool rtl = layoutDirection() == Qt::RightToLeft;

    switch (key) {
    case Qt::Key_Escape:
        if (!onCancel_)
            return false;
        onCancel_();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The field chooses the first language the filter leaves.
        if (tile < 0 && count == 0)
            return true;
        // The check above guarantees a first tile when the press came from the field.
        if (onPick_)
            onPick_(tiles_[tile < 0 ? 0 : tile]->code());
        return true;
    case Qt::Key_Down:
        if (count == 0)
            return true;
        // From the field, Down enters at the first tile. Among 7 tiles, 2 leads to 5, and 5 would
        // lead to 8 but stops at the last index, 6.
        focusTile(tile < 0 ? 0 : std::min(count - 1, tile + kColumns));
        return true;
    case Qt::Key_Up:
        if (tile < 0)
            return false;
        // Up from the top row returns to the field; from tile 5 it goes to tile 2.
        if (tile < kColumns)
            focusField();
        else
            focusTile(tile - kColumns);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (tile < 0)
            return false; // the cursor moves in the field
        // The grid is mirrored right to left.
        const qsizetype step = (key == Qt::Key_Right) != rtl ? 1 : -1;
        // Steps run on across rows, so 2 is followed by 3, and stop at both ends. Right to left,
        // the Right key gives -1.
        focusTile(std::clamp<qsizetype>(tile + step, 0, count - 1));
        return true;
    }
    default:
        return false;
    }
}

// Keeps Tab inside the layer: the focus cycles through the field, the close button if there is
// one, and the tiles. The answer is true in every case, so Qt does not move on to a widget
// outside.
bool LanguagePickerView::focusNextPrevChild(bool next)
{
    QList<QWidget *> ring{field_};
    if (close_)
        ring.append(close_);
    for (LanguageTile *tile : std::as_const(tiles_))
        ring.append(tile);
    const qsizetype at = ring.indexOf(QApplication::focusWidget());
    const qsizetype n = ring.size();
    // Adding n - 1 steps back without a negative remainder: with 5 entries, back from 0 gives 4
    // and forward from 4 gives 0. Focus outside the ring starts at the field, which is always in
    // it.
    const qsizetype to = at < 0 ? 0 : (at + (next ? 1 : n - 1)) % n;
    ring[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void LanguagePickerView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Scrim first, then the glow on top of it; the card is a child widget and is painted after
    // both.
    p.fillRect(rect(), Theme::alpha(Theme::scrim, 0.72));
    // The card's glow, under the card.
    const QRectF cardRect(card_->geometry());
    QPainterPath shape;
    // The same radius as the card's panel, so the glow follows its corners. The card is a direct
    // child, so its geometry is already in this painter's coordinates.
    shape.addRoundedRect(cardRect, kCardRadius, kCardRadius);
    Glow::paint(p, shape, Theme::alpha(Theme::cyan, 0.25), 28);
}

// Presses that child widgets leave unaccepted travel up and end here too. A press beside the card
// does not cancel.
void LanguagePickerView::mousePressEvent(QMouseEvent *event)
{
    // The scrim takes every press: nothing under the layer is reachable
    // until a language is chosen.
    event->accept();
}
