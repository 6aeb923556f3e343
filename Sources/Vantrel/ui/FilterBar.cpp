/*
 * Builds the row of search filters and keeps its look in step with a SearchOptions. Control runs
 * in a loop: a click on a chip, the format button or a time entry is only sent on as a signal, and
 * showOptions() later brings the resulting request back to set chips, count and time label. The
 * bar keeps no copy of the options, so whoever handles the signals has to call showOptions() for a
 * choice to be shown here. FormatButton measures and paints itself from its count.
 */
#include "ui/FilterBar.h"

#include "ui/Chip.h"
#include "l10n/L10n.h"
#include "ui/FitText.h"
#include "ui/SheetParts.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QAction>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

QFont chipFont()
{
    return Theme::font(Theme::Type::control, QFont::Medium, true);
}

constexpr qreal kChipRadius = 4;
constexpr qreal kSymbolPoints = 9;
constexpr int kLabelSpacing = 4;

// A kind chip: its title, cyan on a cyan tint while on.
ChipLook kindChipLook()
{
    ChipLook look;
    // One font for both states keeps the title's width the same when the chip is switched.
    look.font = look.onFont = chipFont();
    look.panel = {Theme::panel, Theme::stroke, 0.8, kChipRadius};
    look.onPanel = {Theme::alpha(Theme::cyan, 0.12), Theme::alpha(Theme::cyan, 0.45), 0.8, kChipRadius};
    look.label = Theme::textDim;
    look.onLabel = Theme::cyan;
    look.padding = Theme::Space::m;
    look.verticalPadding = Theme::Space::xxsPlus;
    look.dimsWhenDown = true;
    return look;
}

} // namespace

// ---- FormatButton ------------------------------------------------------------------------------------

FormatButton::FormatButton(QWidget *parent) : QAbstractButton(parent)
{
    setFont(chipFont());
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Gives the button its text from the start, since sizeHint() measures text().
    setCount(0);
}

void FormatButton::setCount(qsizetype count)
{
    count_ = count;
    // The translated pattern must take exactly one int; the cast matches it, as a variadic call
    // does not convert a qsizetype.
    setText(count == 0 ? L10n::t(QStringLiteral("format"))
                       : QString::asprintf(L10n::t(QStringLiteral("format_selected")).toUtf8().constData(),
                                           int(count)));
    updateGeometry();
    update();
}

QColor FormatButton::labelColor() const
{
    return isActive() ? Theme::cyan : Theme::textDim;
}

// Adds 7 pixels left and right and 3 above and below, the margins paintEvent() takes off again, so
// the two must change together. The text width is rounded up so its last glyph fits: a symbol 10
// wide and a text of 40.2 give 10 + 4 + 41 + 14 = 69.
QSize FormatButton::sizeHint() const
{
    const QFontMetricsF m(font());
    const QSize symbol = Symbols::size(kSymbolPoints);
    const int w = symbol.width() + kLabelSpacing + static_cast<int>(std::ceil(m.horizontalAdvance(text())));
    const int h = std::max(symbol.height(), static_cast<int>(std::ceil(m.height())));
    return {w + 14, h + 6};
}

void FormatButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so tint, symbol and text all fade while the button is pressed.
    if (isDown())
        p.setOpacity(0.7);
    if (isActive()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kChipRadius, kChipRadius);
        p.fillPath(shape, Theme::alpha(Theme::cyan, 0.12));
    }
    const QColor color = labelColor();
    const QSize symbol = Symbols::size(kSymbolPoints);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QRect inside = rect().adjusted(7, 3, -7, -3);
    // QRect::right() is the last pixel inside, hence the + 1: with right() at 61 and a symbol 10
    // wide, it starts at 52 and covers 52 to 61.
    const QRect symbolRect(rtl ? inside.right() - symbol.width() + 1 : inside.left(),
                           (height() - symbol.height()) / 2, symbol.width(), symbol.height());
    p.drawPixmap(symbolRect.topLeft(), Symbols::pixmap(QStringLiteral("doc.text.magnifyingglass"), kSymbolPoints,
                                                       color, QFont::Normal, devicePixelRatioF()));
    // The text gets what the symbol leaves, so the space comes off the left here and off the right
    // in a mirrored layout.
    QRect textRect = inside.adjusted(symbol.width() + kLabelSpacing, 0, 0, 0);
    if (rtl)
        textRect = inside.adjusted(0, 0, -(symbol.width() + kLabelSpacing), 0);
    p.setPen(color);
    p.drawText(textRect, Qt::AlignCenter, text());
}

// ---- FilterBar ---------------------------------------------------------------------------------------

const QList<FilterBar::TimeChoice> &FilterBar::timeChoices()
{
    static const QList<TimeChoice> choices = {
        {"time_any", 0}, {"time_day", 1}, {"time_week", 7}, {"time_month", 30}, {"time_year", 365},
    };
    return choices;
}

// Shows a day count where the menu has words: the "time_week" entry leads to the "time_days"
// pattern filled with 7.
QString FilterBar::timeLabel(qint64 days)
{
    if (days == 0)
        return L10n::t(QStringLiteral("time_any"));
    return QString::asprintf(L10n::t(QStringLiteral("time_days")).toUtf8().constData(), int(days));
}

FilterBar::FilterBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("filterBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(Theme::Space::barEdge, Theme::Space::l, Theme::Space::barEdge, Theme::Space::m);
    row->setSpacing(Theme::Space::m);

    // 1. Kind chips.
    const struct {
        // The order here fixes the indices in chips_, which kindChip() relies on.
        const char *key;
        KindFilter kind;
    } kinds[3] = {{"all", KindFilter::all}, {"files", KindFilter::files}, {"dirs", KindFilter::dirs}};
    for (int i = 0; i < 3; ++i) {
        auto *chip = new Chip(kindChipLook(), L10n::t(QLatin1String(kinds[i].key)), this);
        chip->setObjectName(QStringLiteral("kindChip_") + QLatin1String(kinds[i].key));
        // Copied for the lambda, which runs long after the loop and its local table are gone.
        const KindFilter kind = kinds[i].kind;
        connect(chip, &QAbstractButton::clicked, this, [this, kind] { emit kindChosen(kind); });
        row->addWidget(chip, 0, Qt::AlignVCenter);
        chips_[i] = chip;
    }

    // 2.-4. Separator, format button, separator.
    row->addWidget(new Hairline(Theme::stroke, Qt::Vertical, 14, this), 0, Qt::AlignVCenter);
    format_ = new FormatButton(this);
    format_->setObjectName(QStringLiteral("formatButton"));
    connect(format_, &QAbstractButton::clicked, this, &FilterBar::formatClicked);
    row->addWidget(format_, 0, Qt::AlignVCenter);
    row->addWidget(new Hairline(Theme::stroke, Qt::Vertical, 14, this), 0, Qt::AlignVCenter);

    // 5. Time menu.
    timeMenu_ = new ThemedMenu(this);
    timeMenu_->setObjectName(QStringLiteral("timeMenu"));
    for (const TimeChoice &choice : timeChoices()) {
        QAction *action = timeMenu_->addAction(L10n::t(QLatin1String(choice.key)));
        action->setObjectName(QLatin1String(choice.key));
        const qint64 days = choice.days;
        connect(action, &QAction::triggered, this, [this, days] { emit sinceDaysChosen(days); });
    }
    time_ = new MenuLabelButton(timeMenu_, this);
    time_->setObjectName(QStringLiteral("timeButton"));
    row->addWidget(time_, 0, Qt::AlignVCenter);

    // 6. Flexible space.
    row->addStretch(1);

    // 7. The hint: the first to give up space in a narrow window.
    hint_ = new FitText(this);
    hint_->setObjectName(QStringLiteral("keyboardHint"));
    hint_->setTextFont(Theme::font(Theme::Type::caption, QFont::Normal, true));
    hint_->setColor(Theme::alpha(Theme::textDim, 0.75));
    hint_->setText(L10n::t(QStringLiteral("kb_hint")));
    hint_->setMaxLines(1);
    // FitText shrinks the hint in small steps down to 80 % and only then cuts it with an ellipsis.
    hint_->setMinimumScale(0.8);
    // Trailing follows the layout direction: right normally, left when mirrored.
    hint_->setAlignment(Qt::AlignTrailing);
    // Zero sets no explicit minimum, so the layout falls back on FitText::minimumSizeHint(), at
    // most 24 pixels wide.
    hint_->setMinimumWidth(0);
    hint_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(hint_, 0, Qt::AlignVCenter);

    // Must come last: it uses the chips, the format button and the time button made above.
    showOptions(SearchOptions{});
}

Chip *FilterBar::kindChip(KindFilter kind) const
{
    switch (kind) {
    case KindFilter::all:
        return chips_[0];
    case KindFilter::files:
        return chips_[1];
    case KindFilter::dirs:
        return chips_[2];
    }
    // Reached only by a value without a case; showOptions() uses the result unchecked, so each
    // kind it loops over needs one.
    return nullptr;
}

// Sets every part anew from `options`, so it can be called at any time and in any state. Comparing
// each chip's kind with the request leaves at most one chip on.
void FilterBar::showOptions(const SearchOptions &options)
{
    for (KindFilter kind : {KindFilter::all, KindFilter::files, KindFilter::dirs})
        kindChip(kind)->setOn(options.kind == kind);
    format_->setCount(options.extFilter.size());
    time_->setLabel(QStringLiteral("calendar"), kSymbolPoints, timeLabel(options.sinceDays), chipFont(),
                    options.sinceDays != 0 ? Theme::amber : Theme::textDim, kLabelSpacing);
}
