/*
 * Draws the hit rows and their column titles, and turns mouse input into signals and file actions.
 * The model's roles supply each cell's text, font and colours; the delegate places them, and the
 * table then paints the selection bar over the finished rows. Clicks leave as selectRequested, and
 * the table reads the selected id back from the model without ever setting it. The view's hidden
 * vertical scroll bar still holds the scroll range and position, and a thin overlay indicator is
 * kept in step with it.
 */
#include "ui/ResultsTable.h"

#include "ui/Controls.h"
#include "ui/FitText.h"
#include "ui/Glow.h"
#include "l10n/L10n.h"
#include "ui/ResultsModel.h"
#include "ui/Theme.h"
#include "ui/Trace.h"
#include "shell/FileActions.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>

using namespace ResultsLayout;

// Only open uses the context and the callback. The other actions take just the path and report
// nothing back to the caller.
void performRowAction(RowAction action, const SearchHit &hit, QObject *context, std::function<void()> openFailed)
{
    switch (action) {
    case RowAction::open:
        FileActions::open(hit.path, context, std::move(openFailed));
        break;
    case RowAction::reveal:
        FileActions::reveal(hit.path);
        break;
    case RowAction::copyPath:
        FileActions::copyPath(hit.path);
        break;
    case RowAction::trash:
        // The row stays until the next search; the index learns of the
        // change from the file system.
        FileActions::moveToTrash(hit.path);
        break;
    }
}

// ---- Column header ---------------------------------------------------------------------------

ResultsHeaderCell::ResultsHeaderCell(const QString &title, SortColumn column, bool leading, QWidget *parent)
    : QWidget(parent), column_(column)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Theme::Space::xxsPlus);

    title_ = new FitText(this);
    title_->setObjectName(QStringLiteral("headerTitle"));
    title_->setTextFont(Theme::font(Theme::Type::caption, QFont::DemiBold, true));
    title_->setText(title);
    title_->setMaxLines(1);
    title_->setMinimumScale(0.75);
    title_->setColor(Theme::textDim);
    title_->setAlignment(leading ? Qt::AlignLeading : Qt::AlignTrailing);

    chevron_ = new SymbolView(QStringLiteral("chevron.up"), 7, Theme::cyan, QFont::Bold, this);
    chevron_->setObjectName(QStringLiteral("headerChevron"));
    // A hidden widget takes no room in a layout, so an unsorted title sits right at its edge. In a
    // trailing cell the title shifts inwards when the chevron appears.
    chevron_->hide();

    // A trailing cell's label sits at its trailing edge.
    if (!leading)
        row->addStretch(1);
    // The title precedes the chevron in both kinds of cell; only the side of the stretch differs.
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addWidget(chevron_, 0, Qt::AlignVCenter);
    if (leading)
        row->addStretch(1);
}

// Restyles the cell for its part in the sort. The symbol is set even for an unsorted cell, where
// it stays hidden and chevron() reports it as empty.
void ResultsHeaderCell::setSorted(bool sorted, bool ascending)
{
    sorted_ = sorted;
    ascending_ = ascending;
    title_->setColor(sorted ? Theme::cyan : Theme::textDim);
    chevron_->setSymbol(ascending ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
    chevron_->setVisible(sorted);
}

QString ResultsHeaderCell::chevron() const
{
    // Answers from sorted_ rather than from the widget's visibility, which would also be false
    // while the window itself is not shown.
    return sorted_ ? chevron_->symbol() : QString();
}

void ResultsHeaderCell::mousePressEvent(QMouseEvent *event)
{
    // Taken here: a press on a header cell never moves the window.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void ResultsHeaderCell::mouseReleaseEvent(QMouseEvent *event)
{
    // The widget that took the press also receives the release, even when the pointer has left it,
    // so the position has to be tested. Dragging out of the cell before letting go cancels the
    // click, and so does pressing another button meanwhile, since that clears pressed_.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click)
        emit clicked(column_);
}

ResultsHeader::ResultsHeader(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(headerHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(inset, 0, inset, 0);
    row->setSpacing(0);

    // Listed in the order of the model's columns, so titles and cells line up. The key serves both
    // as the translation key and as the end of the cell's object name.
    const struct {
        const char *key;
        SortColumn column;
        bool leading;
        int width; // 0: all remaining width
    } columns[4] = {
        {"name", SortColumn::name, true, nameWidth},
        {"path", SortColumn::path, true, 0},
        {"size", SortColumn::size, false, sizeWidth},
        {"mtime", SortColumn::mtime, false, mtimeWidth},
    };
    for (int i = 0; i < 4; ++i) {
        auto *cell = new ResultsHeaderCell(L10n::t(QLatin1String(columns[i].key)), columns[i].column,
                                           columns[i].leading, this);
        cell->setObjectName(QStringLiteral("headerCell_") + QLatin1String(columns[i].key));
        if (columns[i].width > 0) {
            cell->setFixedWidth(columns[i].width);
            row->addWidget(cell);
        } else {
            cell->setMinimumWidth(0);
            // Ignored makes the layout disregard the title's own size, so a long translation
            // cannot widen Path. The cell gets what the fixed columns leave, the same width that
            // placeColumns computes for the rows.
            cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            row->addWidget(cell, 1);
        }
        connect(cell, &ResultsHeaderCell::clicked, this, &ResultsHeader::columnClicked);
        // The header owns the cells as their parent; the array only refers to them.
        cells_[static_cast<size_t>(i)] = cell;
    }
}

void ResultsHeader::setSort(SortColumn sort, bool ascending)
{
    // Each cell is told, not just the new one, so the previously sorted cell drops its colour and
    // chevron.
    for (ResultsHeaderCell *cell : cells_)
        cell->setSorted(cell->column() == sort, ascending);
}

void ResultsHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::panel2);
    // Hairlines along the top and the bottom edge.
    p.fillRect(QRect(0, 0, width(), 1), Theme::stroke);
    p.fillRect(QRect(0, height() - 1, width(), 1), Theme::stroke);
}

// ---- Rows ----------------------------------------------------------------------------------------

void ResultsDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool rtl = option.direction == Qt::RightToLeft;
    const int column = index.column();

    // The view uses one painter for many cells, so the font, pen and render hint set here must not
    // leak into the next one.
    painter->save();
    // The row's background: the selection, or the stripe of odd rows.
    if (const QVariant fill = index.data(Qt::BackgroundRole); fill.isValid())
        painter->fillRect(option.rect, fill.value<QColor>());

    // The cell's area inside the row insets, measured from its leading edge.
    QRect cell = option.rect;
    const int leadingInset = column == ResultsModel::NameColumn ? inset : 0;
    const int trailingInset = column == ResultsModel::MtimeColumn ? inset : 0;
    // Only the outer columns carry an inset, and a mirrored window swaps the sides. The 348-wide
    // Name section becomes 330 here; the icon and its gap then take 22, leaving 308 for the text.
    cell.adjust(rtl ? trailingInset : leadingInset, 0, rtl ? -leadingInset : -trailingInset, 0);

    if (column == ResultsModel::NameColumn) {
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        // QRect::right() is the last pixel inside the rectangle, hence the + 1. For a cell
        // covering 0 to 99, the mirrored icon starts at 85 and also ends at 99.
        const QRect iconRect(rtl ? cell.right() - iconSide + 1 : cell.left(),
                             cell.top() + (cell.height() - iconSide) / 2, iconSide, iconSide);
        // Stretched to fit the square, whatever the icon's own proportions.
        const QPixmap pixmap = icon.pixmap(QSize(iconSide, iconSide), painter->device()->devicePixelRatioF());
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawPixmap(iconRect, pixmap);
        const int used = iconSide + iconGap;
        cell.adjust(rtl ? 0 : used, 0, rtl ? -used : 0, 0);
    }

    const QString text = index.data(Qt::DisplayRole).toString();
    const QFont font = index.data(Qt::FontRole).value<QFont>();
    const bool trailing = index.data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignTrailing;
    painter->setFont(font);
    painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
    // A narrow column can have less width than its inset or icon takes, so the width is held at 0
    // or more.
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideMiddle, std::max(0, cell.width()));
    // Trailing means right in a left-to-right window and left in a mirrored one. The two flags
    // differ exactly when the text belongs on the right.
    const Qt::Alignment side = (trailing != rtl) ? Qt::AlignRight : Qt::AlignLeft;
    // The side is already resolved, so AlignAbsolute stops Qt from mirroring it a second time. The
    // forced direction comes from the text itself, not from the window.
    const int flags = int(Qt::AlignVCenter | Qt::AlignAbsolute | side)
        | (text.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    painter->drawText(cell, flags, shown);
    painter->restore();
}

QSize ResultsDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // Rows have one fixed height; nothing is measured.
    return {0, ResultsLayout::rowHeight};
}

namespace {

// A thin scroll indicator: a rounded thumb on a clear track, no arrows.
QString indicatorStyle()
{
    // The #AARRGGBB form carries the alpha into the style sheet; the plain name would lose it.
    const QString thumb = Theme::alpha(Theme::textDim, 0.45).name(QColor::HexArgb);
    return QStringLiteral("QScrollBar:vertical { background: transparent; width: 9px; margin: 0; border: none; }"
                          "QScrollBar::handle:vertical { background: %1; min-height: 28px; border-radius: 3px;"
                          " margin: 2px 2px 2px 1px; }"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
        .arg(thumb);
}

// Must match the 9px width in the style sheet above.
constexpr int kIndicatorWidth = 9;

} // namespace

ResultsTable::ResultsTable(ResultsModel *model, QWidget *parent) : QTableView(parent), results_(model)
{
    setModel(model);
    // A view does not own its delegate, so the table is passed as the parent that deletes it.
    setItemDelegate(new ResultsDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setShowGrid(false);
    // The search box keeps the keyboard; the table has no selection of its
    // own (the window's selected id is drawn by the delegate).
    setFocusPolicy(Qt::NoFocus);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setAutoScroll(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The view's own bars take width from the rows; an indicator lies over
    // the rows instead, so the cells stay under their titles.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar is only hidden. It still holds the range and value that scroll the rows, and the
    // indicator connects to it below.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(ResultsLayout::rowHeight);
    horizontalHeader()->hide();
    // Without this the style's minimum section size would apply, and Path could not shrink to 0 in
    // a narrow window.
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Stretching the last section would override the widths that placeColumns sets.
    horizontalHeader()->setStretchLastSection(false);
    placeColumns();

    QPalette pal = palette();
    pal.setColor(QPalette::Base, Theme::bg);
    pal.setColor(QPalette::Text, Theme::text);
    setPalette(pal);

    // A child of the table, not of the viewport, so it is placed in the table's coordinates and
    // does not move with the scrolled rows.
    indicator_ = new QScrollBar(Qt::Vertical, this);
    indicator_->setObjectName(QStringLiteral("scrollIndicator"));
    indicator_->setStyleSheet(indicatorStyle());
    indicator_->setFocusPolicy(Qt::NoFocus);
    indicator_->hide();
    QScrollBar *inner = verticalScrollBar();
    // Carries each new range over to the indicator, which shows only when there is something to
    // scroll.
    connect(inner, &QAbstractSlider::rangeChanged, indicator_, [this](int min, int max) {
        indicator_->setRange(min, max);
        indicator_->setPageStep(verticalScrollBar()->pageStep());
        indicator_->setSingleStep(verticalScrollBar()->singleStep());
        indicator_->setVisible(max > min);
        placeIndicator();
    });
    // The two bars drive each other: scrolling the rows moves the thumb, and dragging the thumb
    // scrolls the rows. Setting a value a bar already has emits nothing, which ends the loop.
    connect(inner, &QAbstractSlider::valueChanged, indicator_, &QAbstractSlider::setValue);
    connect(indicator_, &QAbstractSlider::valueChanged, inner, &QAbstractSlider::setValue);

    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (const SearchHit *hit = results_->hitAt(index.row()))
            emit selectRequested(hit->id);
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        const SearchHit *hit = results_->hitAt(index.row());
        if (!hit)
            return;
        // Copied because the slots of selectRequested run first and may lead to a new hit list,
        // which would leave the pointer dangling.
        const SearchHit copy = *hit;
        emit selectRequested(copy.id);
        performRowAction(RowAction::open, copy, this, [this] { emit openFailed(); });
    });
    // The selection's bar glows past its row: a change of the selection
    // repaints the rows around it too.
    connect(model, &QAbstractItemModel::dataChanged, viewport(), qOverload<>(&QWidget::update));
}

void ResultsTable::placeColumns()
{
    // The outer sections include the insets, which the delegate takes off again. The fixed part is
    // 348 + 84 + 130 = 562, so a 900-wide viewport leaves 338 for Path. Below 562, Path is 0.
    const int fixed = (inset + nameWidth) + sizeWidth + (mtimeWidth + inset);
    const int path = std::max(0, viewport()->width() - fixed);
    QHeaderView *header = horizontalHeader();
    header->resizeSection(ResultsModel::NameColumn, inset + nameWidth);
    header->resizeSection(ResultsModel::PathColumn, path);
    header->resizeSection(ResultsModel::SizeColumn, sizeWidth);
    header->resizeSection(ResultsModel::MtimeColumn, mtimeWidth + inset);
}

void ResultsTable::placeIndicator()
{
    const int x = isRightToLeft() ? 0 : width() - kIndicatorWidth;
    indicator_->setGeometry(x, 0, kIndicatorWidth, height());
    // Keeps the indicator above the viewport, which covers the same area.
    indicator_->raise();
}

void ResultsTable::resizeEvent(QResizeEvent *event)
{
    // Path depends on the viewport's width and the indicator on the table's size, so both are
    // placed again on every resize.
    QTableView::resizeEvent(event);
    placeColumns();
    placeIndicator();
}

void ResultsTable::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    // The indicator changes sides with the direction. Other change events must not reach
    // placeIndicator: setting the palette in the constructor can raise one before indicator_
    // exists.
    if (event->type() == QEvent::LayoutDirectionChange)
        placeIndicator();
}

void ResultsTable::updateGeometries()
{
    // The base class sets a range that ends at the last row, so it has to run before the range is
    // widened here.
    QTableView::updateGeometries();
    // 8 points of empty space below the last row, reached by scrolling.
    // (Also called while the model is set, before the indicator exists.)
    const int content = verticalHeader()->length();
    if (content > 0 && indicator_) {
        QScrollBar *bar = verticalScrollBar();
        // The range is in pixels, which relies on ScrollPerPixel. Twenty rows in a 400-high
        // viewport give 600 + 8 - 400 = 208; ten rows give a negative number, held at 0, so
        // nothing scrolls.
        bar->setRange(0, std::max(0, content + bottomSpace - viewport()->height()));
        // rangeChanged is not emitted when the range stays the same, so a changed page step is
        // copied here as well.
        indicator_->setPageStep(bar->pageStep());
    }
}

void ResultsTable::paintEvent(QPaintEvent *event)
{
    // The rows go first, because the bar and its glow lie over them and reach past the selected
    // row.
    QTableView::paintEvent(event);
    QPainter painter(viewport());
    paintSelectionBar(painter);
    // Cleared on the first paint after markFresh, so later repaints of the same results leave no
    // mark.
    if (fresh_) {
        fresh_ = false;
        // Where the first row starts in the window, for scripts that click rows.
        Trace::mark("results-painted", QStringLiteral("rows=%1 top=%2")
                                           .arg(model() ? model()->rowCount() : 0)
                                           .arg(viewport()->mapTo(window(), QPoint(0, 0)).y()));
    }
}

void ResultsTable::paintSelectionBar(QPainter &painter) const
{
    const std::optional<quint32> selected = results_->selectedId();
    const int row = selected ? results_->rowOf(*selected) : -1;
    // A selected id can be missing from the current hits; then no bar is drawn.
    if (row < 0)
        return;
    const int y = rowViewportPosition(row);
    // The position is relative to the viewport and can lie outside it. Scrolled by 100, row 3
    // starts at -10 and is still partly visible, while row 0 ends at -70 and is skipped.
    if (y + ResultsLayout::rowHeight < 0 || y > viewport()->height())
        return;
    // Over the row's leading edge, full height, glowing.
    const int x = isRightToLeft() ? viewport()->width() - barWidth : 0;
    const QRectF bar(x, y, barWidth, ResultsLayout::rowHeight);
    QPainterPath shape;
    shape.addRect(bar);
    painter.setRenderHint(QPainter::Antialiasing);
    // The glow goes below and the solid bar on top, so the bar keeps its crisp edge.
    Glow::paint(painter, shape, Theme::cyan, barGlowRadius);
    painter.fillRect(bar, Theme::cyan);
}

void ResultsTable::contextMenuEvent(QContextMenuEvent *event)
{
    // Below the last row indexAt gives an invalid index whose row is -1. hitAt answers null for
    // it, and no menu opens.
    const SearchHit *hit = results_->hitAt(indexAt(event->pos()).row());
    if (!hit)
        return;
    // The menu acts on this row's hit; the selection stays where it is.
    contextMenu(*hit)->popup(event->globalPos());
    event->accept();
}

// Builds a new menu for each request. The table is its parent, so an open menu goes away with the
// table.
QMenu *ResultsTable::contextMenu(const SearchHit &hit)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [&](const char *key, const char *name, RowAction action) {
        QAction *item = menu->addAction(L10n::t(QLatin1String(key)));
        item->setObjectName(QLatin1String(name));
        // The hit is captured by value: popup returns at once, and the list behind the reference
        // may be replaced while the menu is open. With the table as context, the entry does
        // nothing once the table is gone.
        connect(item, &QAction::triggered, this,
                [this, hit, action] { performRowAction(action, hit, this, [this] { emit openFailed(); }); });
    };
    add("open", "rowOpen", RowAction::open);
    add("reveal", "rowReveal", RowAction::reveal);
    add("copy_path", "rowCopyPath", RowAction::copyPath);
    menu->addSeparator();
    add("trash", "rowTrash", RowAction::trash);
    return menu;
}
