#include "ui/ContentViewParts.h"

#include "ui/Glow.h"
#include "ui/Theme.h"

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
    if (banner_->isVisibleTo(this) == visible)
        return;
    banner_->setVisible(visible);
    resizeEvent(nullptr);
    if (visible)
        banner_->raise();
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
    // The banner takes the top edge while it shows and the pages fill the
    // rest, so no row lies under it.
    placeBanner();
    QRect pages = rect();
    if (banner_ && banner_->isVisibleTo(this))
        pages.setTop(banner_->height());
    if (list_)
        list_->setGeometry(pages);
    if (empty_)
        empty_->setGeometry(pages);
}

void ResultsArea::mousePressEvent(QMouseEvent *event)
{
    // The results are not window background: a press here does not move
    // the window.
    event->accept();
}

} // namespace contentview
