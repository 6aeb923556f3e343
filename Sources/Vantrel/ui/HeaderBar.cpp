/*
 * Lays out the header row once in the constructor and afterwards changes only the values of the
 * three pills. Each store signal leads to a method that reads the current value back from the
 * store, so the same methods also supply the first values. The store is held by reference and not
 * owned. Button clicks and menu choices leave as signals, and nothing here acts on them.
 * Translated texts are read only during construction.
 */
#include "ui/HeaderBar.h"

#include "l10n/L10n.h"
#include "service/IndexStore.h"
#include "ui/Controls.h"
#include "ui/FitText.h"
#include "ui/LanguageMenu.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

HeaderBar::HeaderBar(IndexStore &store, GlowHost &glows, QWidget *parent)
    : QWidget(parent), store_(store)
{
    setObjectName(QStringLiteral("header"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(Theme::Space::edge, Theme::Space::l, Theme::Space::edge, Theme::Space::m);
    row->setSpacing(Theme::Space::xxl);

    auto *badge = new LogoBadge(this);
    glows.add(badge);
    row->addWidget(badge, 0, Qt::AlignVCenter);

    // Title block: product name, the three-colour headline, the subline.
    auto *title = new QWidget(this);
    title->setObjectName(QStringLiteral("titleBlock"));
    title->setMinimumHeight(52);
    auto *titleRows = new QVBoxLayout(title);
    titleRows->setContentsMargins(0, 0, 0, 0);
    titleRows->setSpacing(Theme::Space::xxs);
    // This stretch and the one after the subline share the spare height equally, which keeps the
    // text rows centred when the block is taller than they are.
    titleRows->addStretch();
    auto *product = new FitText(title);
    product->setObjectName(QStringLiteral("productName"));
    product->setTextFont(Theme::font(Theme::Type::cell, QFont::Bold, true, 1.6));
    product->setText(QStringLiteral("VANTREL"));
    titleRows->addWidget(product);

    const QString a = L10n::t(QStringLiteral("hero_a"));
    const QString b = L10n::t(QStringLiteral("hero_b"));
    const QString c = L10n::t(QStringLiteral("hero_c"));
    auto *hero = new FitText(title);
    hero->setObjectName(QStringLiteral("heroLine"));
    hero->setTextFont(Theme::font(Theme::Type::headline, QFont::ExtraBold, false, -0.1));
    // The parts are joined with nothing between them, so any space between the words has to come
    // from the translations.
    hero->setText(a + b + c);
    // Each run is start, length and colour over the joined text. Parts of 4, 6 and 5 characters
    // give runs starting at 0, 4 and 10; the order must stay that of the joined parts.
    hero->setRuns({{0, a.size(), Theme::text}, {a.size(), b.size(), Theme::cyan},
                   {a.size() + b.size(), c.size(), Theme::pink}});
    hero->setMaxLines(1);
    hero->setMinimumScale(0.6);
    hero->setGlow(Theme::alpha(Theme::cyan, 0.14), 8);
    titleRows->addWidget(hero);

    auto *sub = new FitText(title);
    sub->setObjectName(QStringLiteral("heroSub"));
    sub->setTextFont(Theme::font(Theme::Type::tagline));
    sub->setColor(Theme::textDim);
    sub->setText(L10n::t(QStringLiteral("hero_sub")));
    sub->setMaxLines(2);
    sub->setMinimumScale(0.9);
    sub->setLineSpacing(-1);
    titleRows->addWidget(sub);
    titleRows->addStretch();
    row->addWidget(title, 0, Qt::AlignVCenter);

    // The row's only stretch takes the surplus width and pushes the pills, the menu and the button
    // to the trailing edge.
    row->addStretch(1);

    indexPill_ = new StatPill(L10n::t(QStringLiteral("index")), Theme::cyan, this);
    memoryPill_ = new StatPill(L10n::t(QStringLiteral("memory")), Theme::violet, this);
    latencyPill_ = new StatPill(L10n::t(QStringLiteral("latency")), Theme::lime, this);
    indexPill_->setObjectName(QStringLiteral("indexPill"));
    memoryPill_->setObjectName(QStringLiteral("memoryPill"));
    latencyPill_->setObjectName(QStringLiteral("latencyPill"));
    for (StatPill *pill : {indexPill_, memoryPill_, latencyPill_})
        row->addWidget(pill, 0, Qt::AlignVCenter);

    auto *languages = new LanguageMenu(this);
    // Signal to signal: the chosen code passes through unchanged.
    connect(languages, &LanguageMenu::languageChosen, this, &HeaderBar::languageChosen);
    connect(languages, &LanguageMenu::pickerRequested, this, &HeaderBar::pickerRequested);
    row->addWidget(languages, 0, Qt::AlignVCenter);

    auto *settings = new SymbolButton(QStringLiteral("slider.horizontal.3"), 12, Theme::textDim,
                                      QFont::DemiBold, this);
    settings->setObjectName(QStringLiteral("settingsButton"));
    settings->setToolTip(L10n::t(QStringLiteral("settings")));
    connect(settings, &QAbstractButton::clicked, this, &HeaderBar::settingsClicked);
    row->addWidget(settings, 0, Qt::AlignVCenter);

    connect(&store_, &IndexStore::totalCountChanged, this, &HeaderBar::showCount);
    connect(&store_, &IndexStore::indexBytesChanged, this, &HeaderBar::showBytes);
    connect(&store_, &IndexStore::lastSearchMSChanged, this, &HeaderBar::showLatency);
    // The signals report later changes only, so the present values are fetched here. The pills
    // must exist by now, as these methods use them unchecked.
    showCount();
    showBytes();
    showLatency();
}

// Plain digits without group separators: 12345 is shown as "12345".
void HeaderBar::showCount() { indexPill_->setValue(QString::number(store_.totalCount())); }

void HeaderBar::showBytes() { memoryPill_->setValue(humanSize(store_.indexBytes())); }

void HeaderBar::showLatency() { latencyPill_->setValue(formatMilliseconds(store_.lastSearchMS())); }
