#include "ui/ResultsArea.h"

#include "l10n/L10n.h"
#include "service/IndexStore.h"
#include "ui/Controls.h"
#include "ui/ResultsModel.h"
#include "ui/ResultsTable.h"
#include "ui/Theme.h"
#include "ui/Trace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The empty state's symbol starts this far below the column titles.
constexpr int kEmptyStateTop = 70;

} // namespace

ResultsArea::ResultsArea(IndexStore &store, ResultsModel *model, QWidget *parent)
    : QWidget(parent), store_(store), model_(model)
{
    setObjectName(QStringLiteral("results"));
    // It fills itself: changes inside it never repaint the backdrop behind.
    setAttribute(Qt::WA_OpaquePaintEvent);

    // The rows of the hits.
    list_ = new ResultsTable(model_, this);
    list_->setObjectName(QStringLiteral("resultsList"));
    connect(list_, &ResultsTable::selectRequested, this, &ResultsArea::selectRequested);
    connect(list_, &ResultsTable::openFailed, this, &ResultsArea::openFailed);

    // The empty state.
    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("emptyState"));
    auto *emptyRows = new QVBoxLayout(empty_);
    emptyRows->setContentsMargins(0, 0, 0, 0);
    emptyRows->setSpacing(Theme::Space::xl);
    emptyRows->addSpacing(kEmptyStateTop);
    emptySymbol_ = new SymbolView(QStringLiteral("bolt.horizontal.circle"), 34, Theme::alpha(Theme::cyan, 0.5),
                                  QFont::Thin, empty_);
    emptySymbol_->setObjectName(QStringLiteral("emptySymbol"));
    emptyRows->addWidget(emptySymbol_, 0, Qt::AlignHCenter);
    emptyText_ = makeTextLabel(QString(), Theme::font(Theme::Type::title, QFont::Medium, true), Theme::textDim, empty_);
    emptyText_->setObjectName(QStringLiteral("emptyText"));
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyRows->addWidget(emptyText_, 0, Qt::AlignHCenter);
    emptyTip_ = makeTextLabel(L10n::t(QStringLiteral("empty_tip")), Theme::font(Theme::Type::control, QFont::Normal, true),
                          Theme::alpha(Theme::textDim, 0.6), empty_);
    emptyTip_->setObjectName(QStringLiteral("emptyTip"));
    emptyTip_->setAlignment(Qt::AlignCenter);
    emptyRows->addWidget(emptyTip_, 0, Qt::AlignHCenter);
    emptyRows->addStretch(1);

    // The banner over the top edge while a rebuild runs.
    auto *banner = new BarBackground(Theme::panel2, Theme::alpha(Theme::cyan, 0.25), BarBackground::Edge::bottom, this);
    banner->setObjectName(QStringLiteral("indexingBanner"));
    auto *bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(Theme::Space::xxl, Theme::Space::sPlus, Theme::Space::xxl, Theme::Space::sPlus);
    bannerRow->setSpacing(Theme::Space::m);
    bannerRow->addWidget(new Spinner(Theme::cyan, banner), 0, Qt::AlignVCenter);
    const QFont bannerFont = Theme::font(Theme::Type::control, QFont::Normal, true);
    progress_ = addRowLabel(bannerRow, "progressText", bannerFont, Theme::cyan, banner);
    bannerRow->addStretch(1);
    scanned_ = addRowLabel(bannerRow, "scannedCount", bannerFont, Theme::cyan, banner);
    banner_ = banner;
    banner_->raise();

    // After the model has taken the hits, whatever the order the
    // service's listeners were connected in.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] {
        Trace::mark("hits", QStringLiteral("rows=%1").arg(model_->rowCount()));
        showHits();
        if (model_->rowCount() == 0)
            Trace::mark("results-empty");
    });
    connect(&store_, &IndexStore::isIndexingChanged, this, &ResultsArea::showIndexing);
    connect(&store_, &IndexStore::progressTextChanged, this, &ResultsArea::showIndexing);
    connect(&store_, &IndexStore::scannedCountChanged, this, &ResultsArea::showIndexing);
    showIndexing();
    showHits();
}

void ResultsArea::showHits()
{
    const bool any = model_->rowCount() > 0;
    if (any)
        list_->markFresh();
    // The list stays shown (empty when there are no hits) and the empty
    // state lies over it: showing a hidden list again would lay it out anew
    // in the middle of the first keystroke's repaint.
    empty_->setVisible(!any);
    empty_->raise();
    banner_->raise();
}

void ResultsArea::showEmptyText(bool empty)
{
    emptySymbol_->setSymbol(empty ? QStringLiteral("bolt.horizontal.circle") : QStringLiteral("magnifyingglass"));
    emptyText_->setText(L10n::t(empty ? QStringLiteral("empty_typing") : QStringLiteral("empty_none")));
    emptyTip_->setVisible(empty);
}

void ResultsArea::showIndexing()
{
    progress_->setText(store_.progressText());
    // The records seen so far, whatever the progress line says.
    const quint64 seen = store_.scannedCount();
    scanned_->setText(seen > 0 ? QString::number(seen) : QString());
    const bool visible = store_.isIndexing();
    if (banner_->isVisibleTo(this) == visible)
        return;
    banner_->setVisible(visible);
    resizeEvent(nullptr);
    if (visible)
        banner_->raise();
}

void ResultsArea::placeBanner()
{
    banner_->setGeometry(0, 0, width(), banner_->sizeHint().height());
}

void ResultsArea::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::bg);
}

void ResultsArea::resizeEvent(QResizeEvent *)
{
    // The banner takes the top edge while it shows and the pages fill the
    // rest, so no row lies under it.
    placeBanner();
    QRect pages = rect();
    if (banner_->isVisibleTo(this))
        pages.setTop(banner_->height());
    list_->setGeometry(pages);
    empty_->setGeometry(pages);
}

void ResultsArea::mousePressEvent(QMouseEvent *event)
{
    // The results are not window background: a press here does not move
    // the window.
    event->accept();
}
