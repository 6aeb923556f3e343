/*
 * Builds a one-row tinted bar from a Look: symbol, text and, if asked for, a button at the far
 * end. The bar keeps no copy of the warning's state: the store's flag is read at construction and
 * again at each change signal, and the answer sets the visibility.
 */
#include "ui/WarningBar.h"

#include "l10n/L10n.h"
#include "service/IndexStore.h"
#include "ui/FitText.h"
#include "ui/Theme.h"

#include <QHBoxLayout>

namespace {

constexpr qreal kSymbolPoints = 10;

} // namespace

WarningBar::WarningBar(const Look &look, IndexStore &store, Flag flag, FlagChanged changed, QWidget *parent)
    : BarBackground(Theme::alpha(look.color, look.fill), Theme::alpha(look.color, look.line), Edge::bottom, parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(Theme::Space::xxl, Theme::Space::s, Theme::Space::xxl, Theme::Space::s);
    row->setSpacing(Theme::Space::sPlus);
    row->addWidget(new SymbolView(QLatin1String(look.symbol), kSymbolPoints, look.color, QFont::Normal, this), 0,
                   Qt::AlignVCenter);
    auto *text = new FitText(this);
    text->setObjectName(QStringLiteral("barText"));
    text->setTextFont(Theme::font(Theme::Type::control, QFont::Medium, true));
    text->setColor(look.color);
    text->setText(L10n::t(QLatin1String(look.textKey)));
    text->setMaxLines(look.maxLines);
    text->setMinimumScale(look.minimumScale);
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addStretch(1);
    if (look.opensGuide) {
        auto *open = new TextButton(L10n::t(QStringLiteral("open_system")),
                                    Theme::font(Theme::Type::control, QFont::Normal, true), Theme::cyan, this);
        open->setObjectName(QStringLiteral("openSettings"));
        // The bar only passes the click on; opening the guide is left to whoever is connected to
        // guideRequested.
        connect(open, &QAbstractButton::clicked, this, &WarningBar::guideRequested);
        row->addWidget(open, 0, Qt::AlignVCenter);
    }

    // Shown while the store's flag is set.
    setVisible((store.*flag)());
    // With the bar as context the connection ends when the bar is destroyed, so the lambda cannot
    // run on a dead one.
    connect(&store, changed, this, [this, &store, flag] { setVisible((store.*flag)()); });
}
