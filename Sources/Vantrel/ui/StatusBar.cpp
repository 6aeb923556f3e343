/*
 * Builds one row of labels and keeps each in step with its source. The constructor creates the
 * widgets, connects the store's change signals to small show methods and then calls those once for
 * the starting values. Each show method reads the store afresh and writes a label, so none depends
 * on the order in which signals arrive. The store is held by reference and must outlive the bar.
 * The hot key's text comes from WindowBridge instead, and the notice is set from outside.
 */
#include "ui/StatusBar.h"

#include "l10n/L10n.h"
#include "service/IndexStore.h"
#include "shell/GlobalHotKey.h"
#include "ui/Theme.h"
#include "ui/WindowBridge.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

// The separator dot: in the plain system font.
QLabel *separator(QWidget *parent)
{
    return makeTextLabel(QStringLiteral("·"), Theme::font(Theme::Type::caption), Theme::stroke, parent);
}

} // namespace

StatusBar::StatusBar(IndexStore &store, QWidget *parent)
    : BarBackground(Theme::panel2, Theme::stroke, BarBackground::Edge::top, parent), store_(store)
{
    setObjectName(QStringLiteral("statusBar"));
    setFixedHeight(26);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(Theme::Space::barEdge, 0, Theme::Space::barEdge, 0);
    row->setSpacing(Theme::Space::xl);

    dot_ = new StatusDot(this);
    dot_->setObjectName(QStringLiteral("statusDot"));
    glows().add(dot_);
    row->addWidget(dot_, 0, Qt::AlignVCenter);

    const QFont small = Theme::font(Theme::Type::caption, QFont::Normal, true);
    state_ = addRowLabel(row, "stateText", small, Theme::textDim, this);
    row->addWidget(separator(this), 0, Qt::AlignVCenter);
    counts_ = addRowLabel(row, "countsText", small, Theme::textDim, this);
    row->addWidget(separator(this), 0, Qt::AlignVCenter);
    latency_ = addRowLabel(row, "latencyText", small, Theme::alpha(Theme::lime, 0.9), this);
    notice_ = addRowLabel(row, "noticeText", small, Theme::amber, this);
    // A hidden label takes no room in the row, so the gap closes until showNotice() gets a text.
    notice_->hide();
    // Takes up the spare width and so pushes the hot key to the far end.
    row->addStretch(1);
    // The global hot key really bound, or "no hot key"; a click opens the
    // settings sheet, where another key can be recorded.
    auto *hotKey = new TextButton(QString(), small, Theme::alpha(Theme::textDim, 0.7), this);
    hotKey->setObjectName(QStringLiteral("hotkeyLabel"));
    // Looks the hot key up in the bridge at each call, so the same code serves the first display
    // and later changes. No hot key object and an empty bound text both show the "none" wording.
    const auto showHotKey = [hotKey] {
        const GlobalHotKey *bound = WindowBridge::shared().hotKey;
        const QString key = bound ? bound->boundText() : QString();
        hotKey->setText(key.isEmpty() ? L10n::t(QStringLiteral("hotkey_none")) : key);
    };
    showHotKey();
    // Connected only if the bridge already holds the hot key, so that must be set before the bar
    // is built for the label to follow it. The button is the context object, so the connection
    // ends with it.
    if (GlobalHotKey *bound = WindowBridge::shared().hotKey)
        connect(bound, &GlobalHotKey::changed, hotKey, showHotKey);
    connect(hotKey, &QAbstractButton::clicked, this, &StatusBar::hotKeyClicked);
    row->addWidget(hotKey, 0, Qt::AlignVCenter);

    connect(&store_, &IndexStore::isIndexingChanged, this, &StatusBar::showState);
    // Either number can change alone, and both signals lead to the method that rewrites the pair.
    connect(&store_, &IndexStore::hitsChanged, this, &StatusBar::showCounts);
    connect(&store_, &IndexStore::totalCountChanged, this, &StatusBar::showCounts);
    connect(&store_, &IndexStore::lastSearchMSChanged, this, &StatusBar::showLatency);
    // The signals report changes only; without these calls the labels would stay empty until the
    // first one.
    showState();
    showCounts();
    showLatency();
}

void StatusBar::showState()
{
    const bool indexing = store_.isIndexing();
    dot_->setColor(indexing ? Theme::amber : Theme::lime);
    state_->setText(L10n::t(indexing ? QStringLiteral("indexing") : QStringLiteral("ready")));
}

void StatusBar::showCounts()
{
    // Plain digits without grouping: 37 hits among 120000 records read "37 / 120000".
    counts_->setText(QString::number(store_.hits().size()) + QStringLiteral(" / ")
                     + QString::number(store_.totalCount()));
}

void StatusBar::showLatency() { latency_->setText(formatMilliseconds(store_.lastSearchMS())); }

void StatusBar::showNotice(const QString &text)
{
    notice_->setText(text);
    notice_->setVisible(!text.isEmpty());
}
