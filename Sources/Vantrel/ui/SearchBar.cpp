/*
 * Lays out the search row and turns the user's actions into signals, while the show functions
 * bring outside state back into the widgets. Text travels both ways: an edit goes out as
 * textEdited(), and showText() writes to the field only if it differs, which stops the two from
 * chasing each other. Focus is picked up by an event filter on the field and kept in focused_,
 * which the border and the glow both read when they paint. Choosing a mode only emits a signal;
 * the lit chip is set by showMode().
 */
#include "ui/SearchBar.h"

#include "l10n/L10n.h"
#include "ui/Chip.h"
#include "ui/Controls.h"
#include "ui/Glow.h"
#include "ui/RoundedPanel.h"
#include "ui/Theme.h"
#include "ui/Trace.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal kSearchRadius = 10;

// The glow, the fill and the border all take their outline from here, so their corners share one
// radius.
QPainterPath searchShape(const QRectF &rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, kSearchRadius, kSearchRadius);
    return path;
}

// A mode chip: its label, on cyan while it is the active mode.
ChipLook modeChipLook()
{
    ChipLook look;
    look.font = look.onFont = Theme::font(Theme::Type::control, QFont::DemiBold, true);
    look.panel = {QColor(), QColor(), 0, 4};
    look.onPanel = {Theme::cyan, QColor(), 0, 4};
    look.label = Theme::textDim;
    look.onLabel = Theme::bgDeep;
    look.padding = Theme::Space::m;
    look.verticalPadding = Theme::Space::xs;
    return look;
}

// Parallel to kModeKeys and to chips_: index i means the same mode in all three. A new mode needs
// an entry in both arrays, a larger chips_ and new bounds in the loops that run to 3.
constexpr MatchMode kModes[3] = {MatchMode::substring, MatchMode::wildcard, MatchMode::fuzzy};
constexpr const char *kModeKeys[3] = {"substring", "wildcard", "fuzzy"};

} // namespace

SearchBar::SearchBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("searchBar"));
    setFixedHeight(52);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(Theme::Space::xxl, 0, Theme::Space::xxl, 0);
    row->setSpacing(Theme::Space::l);

    bolt_ = new SymbolView(QStringLiteral("bolt.fill"), 13, Theme::textDim, QFont::Normal, this);
    row->addWidget(bolt_, 0, Qt::AlignVCenter);

    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("searchField"));
    field_->setFrame(false);
    field_->setFont(Theme::font(Theme::Type::field, QFont::Medium, true));
    field_->setPlaceholderText(L10n::t(QStringLiteral("search_ph")));
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette pal = field_->palette();
    // A fully transparent base lets the panel painted by paintEvent() show through the field.
    pal.setColor(QPalette::Base, Theme::alpha(Theme::panel, 0));
    pal.setColor(QPalette::Text, Theme::text);
    pal.setColor(QPalette::PlaceholderText, Theme::textDim);
    pal.setColor(QPalette::Highlight, Theme::alpha(Theme::cyan, 0.35));
    pal.setColor(QPalette::HighlightedText, Theme::text);
    field_->setPalette(pal);
    // textChanged also fires for setText(), so a showText() call that really changes the field
    // emits textEdited() too.
    connect(field_, &QLineEdit::textChanged, this, &SearchBar::textEdited);
    connect(field_, &QLineEdit::returnPressed, this, &SearchBar::returnPressed);
    // The text starts at the leading edge whatever its own direction, and
    // so does the caret of the empty box.
    field_->setAlignment(Qt::AlignVCenter | Qt::AlignAbsolute
                         | (L10n::isRTL(L10n::current()) ? Qt::AlignRight : Qt::AlignLeft));
    // Lets the bar see the field's focus and key events without subclassing QLineEdit.
    field_->installEventFilter(this);
    row->addWidget(field_, 1, Qt::AlignVCenter);

    clear_ = new SymbolButton(QStringLiteral("xmark.circle.fill"), 13, Theme::textDim, QFont::Normal, this);
    clear_->setObjectName(QStringLiteral("clearButton"));
    clear_->setVisible(false);
    connect(clear_, &QAbstractButton::clicked, this, &SearchBar::clearClicked);
    row->addWidget(clear_, 0, Qt::AlignVCenter);

    // The well that holds the three mode chips.
    auto *picker = new RoundedPanel({Theme::bgDeep, QColor(), 0, 6}, this);
    picker->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    picker->setObjectName(QStringLiteral("modePicker"));
    auto *chips = new QHBoxLayout(picker);
    chips->setContentsMargins(Theme::Space::xxs, Theme::Space::xxs, Theme::Space::xxs, Theme::Space::xxs);
    chips->setSpacing(Theme::Space::xxs);
    for (int i = 0; i < 3; ++i) {
        auto *chip = new Chip(modeChipLook(), L10n::t(QLatin1String(kModeKeys[i])), picker);
        chip->setObjectName(QStringLiteral("modeChip_") + QLatin1String(kModeKeys[i]));
        const MatchMode mode = kModes[i];
        // The mode is captured by value, since the loop's variables are gone by the time a chip is
        // clicked.
        connect(chip, &QAbstractButton::clicked, this, [this, mode] { emit modeChosen(mode); });
        chips->addWidget(chip);
        chips_[i] = chip;
    }
    row->addWidget(picker, 0, Qt::AlignVCenter);
}

// Writing equal text would still move the caret to the end and drop the undo history. If an owner
// answers textEdited("ab") with showText("ab"), the field is left alone and the user's caret stays
// in place.
void SearchBar::showText(const QString &text)
{
    // The text may have been set from elsewhere than the field.
    if (field_->text() != text)
        field_->setText(text);
    clear_->setVisible(!text.isEmpty());
}

void SearchBar::showMode(MatchMode mode)
{
    for (int i = 0; i < 3; ++i)
        chips_[i]->setOn(mode == kModes[i]);
}

void SearchBar::showFocused(bool focused)
{
    bolt_->setColor(focused ? Theme::cyan : Theme::textDim);
    // Without a change of state neither this bar nor its parent is repainted.
    if (focused == focused_)
        return;
    focused_ = focused;
    update();
    // The glow is drawn by the column, around this bar.
    if (parentWidget())
        parentWidget()->update();
}

bool SearchBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == field_) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // showFocused() runs first, so focused_ already holds the new state when the signal
            // carries it. After an early showFocused(true), the real FocusIn repaints nothing but
            // still emits focusChanged(true).
            showFocused(event->type() == QEvent::FocusIn);
            emit focusChanged(focused_);
            break;
        case QEvent::KeyPress:
            // Where the time from a key to its painted results starts.
            Trace::mark("key");
            break;
        default:
            break;
        }
    }
    // The events handled above are only observed: they go on to the field as usual.
    return QWidget::eventFilter(watched, event);
}

void SearchBar::paintGlow(QPainter &painter, const QRectF &rect) const
{
    if (focused_)
        Glow::paint(painter, searchShape(rect), Theme::alpha(Theme::cyan, 0.28), 14);
}

void SearchBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(searchShape(QRectF(rect())), Theme::panel);
    p.setPen(QPen(focused_ ? Theme::alpha(Theme::cyan, 0.75) : Theme::stroke, 1));
    // The half-pixel inset keeps the 1-wide pen whole: on the 52-high bar the path runs from 0.5
    // to 51.5, and the stroke fills 0 to 52.
    p.drawPath(searchShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
}
