#include "ContentViewParts.h"

#include "Glow.h"
#include "ResultsModel.h"
#include "Theme.h"
#include "Trace.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace contentview {

// ---- Column -------------------------------------------------------------------------------

Column::Column(QWidget *parent) : QWidget(parent) {}

void Column::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    glows_.paint(p, this);
}

// ---- SearchBarFrame ----------------------------------------------------------------------

namespace {

constexpr qreal kSearchRadius = 10;

QPainterPath searchShape(const QRectF &rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, kSearchRadius, kSearchRadius);
    return path;
}

} // namespace

SearchBarFrame::SearchBarFrame(QWidget *parent) : QWidget(parent) {}

void SearchBarFrame::setFocused(bool focused)
{
    if (focused == focused_)
        return;
    focused_ = focused;
    update();
    // The glow is drawn by the column, around this frame.
    if (parentWidget())
        parentWidget()->update();
}

void SearchBarFrame::paintGlow(QPainter &painter, const QRectF &rect) const
{
    if (focused_)
        Glow::paint(painter, searchShape(rect), Theme::alpha(Theme::cyan, 0.28), 14);
}

void SearchBarFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(searchShape(QRectF(rect())), Theme::panel);
    p.setPen(QPen(focused_ ? Theme::alpha(Theme::cyan, 0.75) : Theme::stroke, 1));
    p.drawPath(searchShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
}

// ---- ModePicker ------------------------------------------------------------------------------

ModePicker::ModePicker(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ModePicker::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath well;
    well.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(well, Theme::bgDeep);
}

// ---- RowDelegate ---------------------------------------------------------------------------

void RowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool selected = index.data(ResultsModel::SelectedRole).toBool();
    const bool rtl = option.direction == Qt::RightToLeft;
    const int lastColumn = index.model()->columnCount() - 1;

    painter->save();
    if (selected)
        painter->fillRect(option.rect, Theme::sel);
    else if (index.row() % 2 == 1)
        painter->fillRect(option.rect, Theme::alpha(Theme::panel, 0.35));

    // The cell's area inside the row insets, measured from its leading edge.
    QRect cell = option.rect;
    const int leadingInset = index.column() == 0 ? inset : 0;
    const int trailingInset = index.column() == lastColumn ? inset : 0;
    cell.adjust(rtl ? trailingInset : leadingInset, 0, rtl ? -leadingInset : -trailingInset, 0);

    if (index.column() == ResultsModel::NameColumn) {
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        const QRect iconRect(rtl ? cell.right() - iconSide + 1 : cell.left(),
                             cell.top() + (cell.height() - iconSide) / 2, iconSide, iconSide);
        icon.paint(painter, iconRect);
        cell.adjust(rtl ? 0 : iconSide + iconGap, 0, rtl ? -(iconSide + iconGap) : 0, 0);
    }

    const QString text = index.data(Qt::DisplayRole).toString();
    const QFont font = index.data(Qt::FontRole).value<QFont>();
    painter->setFont(font);
    painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideMiddle, cell.width());
    const int flags = Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft)
        | (text.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    painter->drawText(cell, flags, shown);
    painter->restore();
}

// ---- ResultsList ---------------------------------------------------------------------------

ResultsList::ResultsList(QWidget *parent) : QTableView(parent) {}

void ResultsList::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    if (fresh_) {
        fresh_ = false;
        Trace::mark("results-painted", QStringLiteral("rows=%1").arg(model() ? model()->rowCount() : 0));
    }
}

// ---- ResultsArea ---------------------------------------------------------------------------

ResultsArea::ResultsArea(QWidget *parent) : QWidget(parent)
{
    // It fills itself: changes inside it never repaint the backdrop behind.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ResultsArea::setPages(QWidget *list, QWidget *empty, QWidget *banner)
{
    list_ = list;
    empty_ = empty;
    banner_ = banner;
    for (QWidget *w : {list_, empty_, banner_})
        w->setParent(this);
    banner_->raise();
    resizeEvent(nullptr);
}

void ResultsArea::showList(bool list)
{
    // The list stays shown (empty when there are no hits) and the empty
    // state lies over it: showing a hidden list again would lay it out anew
    // in the middle of the first keystroke's repaint.
    empty_->setVisible(!list);
    empty_->raise();
    banner_->raise();
}

void ResultsArea::setBannerVisible(bool visible)
{
    banner_->setVisible(visible);
    if (visible) {
        placeBanner();
        banner_->raise();
    }
}

void ResultsArea::placeBanner()
{
    if (banner_)
        banner_->setGeometry(0, 0, width(), banner_->sizeHint().height());
}

void ResultsArea::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::bg);
}

void ResultsArea::resizeEvent(QResizeEvent *)
{
    // The pages fill the area; the banner lies over its top edge.
    if (list_)
        list_->setGeometry(rect());
    if (empty_)
        empty_->setGeometry(rect());
    placeBanner();
}

void ResultsArea::mousePressEvent(QMouseEvent *event)
{
    // The results are not window background: a press here does not move
    // the window.
    event->accept();
}

} // namespace contentview
