/*
 * Provides small painted widgets and the means to draw glows that spill past a widget's own
 * rectangle. Painting is clipped to a widget's bounds, so a glowing widget draws only its body in
 * paintEvent and leaves the halo to an ancestor that holds a GlowHost. That ancestor's paintEvent
 * passes its painter to GlowHost::paint, which calls paintGlow on the listed widgets with their
 * rectangles in host coordinates. Parents paint before their children, so the halos lie beneath
 * the bodies.
 */
#include "ui/Controls.h"

#include "ui/Glow.h"
#include "ui/Symbols.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>

// ---- GlowHost -------------------------------------------------------------------------

void GlowHost::add(QWidget *glowing)
{
    // The cast crosses from QWidget to the separate Glowing interface; null and widgets without it
    // are dropped. paint relies on this filter, as it uses its own cast unchecked. A widget added
    // twice glows twice.
    if (glowing && dynamic_cast<Glowing *>(glowing))
        widgets_.append(glowing);
}

void GlowHost::paint(QPainter &painter, QWidget *host) const
{
    // Runs in the order of adding, so a later glow lies over an earlier one. A widget hidden
    // inside the host stays listed but leaves no glow behind.
    for (QWidget *w : widgets_) {
        if (!w->isVisibleTo(host))
            continue;
        // mapTo needs host to be an ancestor of w. A badge at (12, 7) in a row at (0, 40) of the
        // host gets a rectangle starting at (12, 47).
        const QRectF rect(w->mapTo(host, QPoint(0, 0)), w->size());
        dynamic_cast<const Glowing *>(w)->paintGlow(painter, rect);
    }
}

// ---- Labels, GlowColumn -------------------------------------------------------------------

QLabel *makeTextLabel(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

QLabel *addRowLabel(QBoxLayout *row, const char *name, const QFont &font, const QColor &color, QWidget *parent)
{
    QLabel *label = makeTextLabel(QString(), font, color, parent);
    label->setObjectName(QLatin1String(name));
    row->addWidget(label, 0, Qt::AlignVCenter);
    return label;
}

GlowColumn::GlowColumn(QWidget *parent) : QWidget(parent) {}

void GlowColumn::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    glows_.paint(p, this);
}

// ---- SymbolView, SymbolButton, TextButton -------------------------------------------

QSize SymbolLook::size() const
{
    return Symbols::size(points);
}

void SymbolLook::paintCentred(QPainter &painter, const QWidget &widget) const
{
    // The pixmap is asked for at the screen's pixel ratio to stay sharp, while the offsets use the
    // logical size. A 14-wide symbol in a 20-wide widget starts at x = 3.
    const QPixmap pm = Symbols::pixmap(name, points, color, weight, widget.devicePixelRatioF());
    const QSize s = size();
    painter.drawPixmap(QPoint((widget.width() - s.width()) / 2, (widget.height() - s.height()) / 2), pm);
}

SymbolView::SymbolView(const QString &name, qreal points, const QColor &color, QFont::Weight weight,
                       QWidget *parent)
    : QWidget(parent), look_{name, points, color, weight}
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::setSymbol(const QString &name)
{
    if (name == look_.name)
        return;
    look_.name = name;
    update();
}

void SymbolView::setColor(const QColor &color)
{
    if (color == look_.color)
        return;
    look_.color = color;
    update();
}

QSize SymbolView::sizeHint() const
{
    return look_.size();
}

void SymbolView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    look_.paintCentred(p, *this);
}

SymbolButton::SymbolButton(const QString &name, qreal points, const QColor &color, QFont::Weight weight,
                           QWidget *parent)
    : QAbstractButton(parent), look_{name, points, color, weight}
{
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SymbolButton::sizeHint() const
{
    return look_.size();
}

void SymbolButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // A plain button dims while it is held down.
    if (isDown())
        p.setOpacity(0.6);
    look_.paintCentred(p, *this);
}

TextButton::TextButton(const QString &text, const QFont &font, const QColor &color, QWidget *parent)
    : QAbstractButton(parent), color_(color)
{
    setText(text);
    setFont(font);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextButton::sizeHint() const
{
    const QFontMetricsF m(font());
    // Rounded up, since a text 41.2 wide would lose part of its last letter in a 41-wide widget;
    // 42 holds it.
    return {static_cast<int>(std::ceil(m.horizontalAdvance(text()))), static_cast<int>(std::ceil(m.height()))};
}

void TextButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (isDown())
        p.setOpacity(0.6);
    p.setPen(color_);
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- LogoBadge --------------------------------------------------------------------------

const QString LogoBadge::monogram = QStringLiteral("VT");

namespace {

constexpr qreal kBadgeSide = 26;
constexpr qreal kBadgeRadius = 7;

QPainterPath badgeShape(const QRectF &rect)
{
    QPainterPath path;
    path.addRoundedRect(rect, kBadgeRadius, kBadgeRadius);
    return path;
}

} // namespace

LogoBadge::LogoBadge(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(static_cast<int>(kBadgeSide), static_cast<int>(kBadgeSide));
}

QSize LogoBadge::sizeHint() const
{
    return {static_cast<int>(kBadgeSide), static_cast<int>(kBadgeSide)};
}

namespace {

// Shared by paintEvent, at the badge's own origin, and by paintGlow, at its place in the host, so
// the glow is cast from the very shape that is shown.
void drawBadge(QPainter &p, const QRectF &rect)
{
    p.fillPath(badgeShape(rect), Theme::alpha(Theme::cyan, 0.13));
    // The border is centred on the edge of the square.
    p.setPen(QPen(Theme::alpha(Theme::cyan, 0.55), 1));
    // Inset by half the pen width: on the 26-wide badge the path runs from 0.5 to 25.5 and the
    // 1-wide stroke covers 0 to 1 and 25 to 26, so the widget's bounds cut none of it.
    p.drawPath(badgeShape(rect.adjusted(0.5, 0.5, -0.5, -0.5)));
    p.setFont(Theme::font(Theme::Type::body, QFont::Black, true));
    p.setPen(Theme::cyan);
    p.drawText(rect, Qt::AlignCenter, LogoBadge::monogram);
}

} // namespace

void LogoBadge::paintGlow(QPainter &painter, const QRectF &rect) const
{
    // The glow follows the badge as drawn: strongest under the border and
    // the letters, faint under the translucent fill.
    Glow::paint(
        painter, rect, QStringLiteral("logo-badge"),
        [&](QPainter &g) {
            g.setRenderHint(QPainter::Antialiasing);
            drawBadge(g, rect);
        },
        Theme::alpha(Theme::cyan, 0.45), 6);
}

void LogoBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    drawBadge(p, QRectF(0, 0, kBadgeSide, kBadgeSide));
}

// ---- StatPill -----------------------------------------------------------------------------

StatPill::StatPill(const QString &label, const QColor &color, QWidget *parent)
    : RoundedPanel({Theme::alpha(color, 0.08), Theme::alpha(color, 0.22), 0.8, 5}, parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(Theme::Space::m, Theme::Space::xs, Theme::Space::m, Theme::Space::xs);
    row->setSpacing(Theme::Space::xsPlus);

    auto *name = new QLabel(label, this);
    name->setFont(Theme::font(Theme::Type::caption, QFont::Normal, true));
    QPalette dim = name->palette();
    dim.setColor(QPalette::WindowText, Theme::textDim);
    name->setPalette(dim);

    value_ = new QLabel(this);
    value_->setObjectName(QStringLiteral("value"));
    value_->setFont(Theme::font(Theme::Type::control, QFont::DemiBold, true));
    QPalette tinted = value_->palette();
    tinted.setColor(QPalette::WindowText, color);
    value_->setPalette(tinted);

    row->addWidget(name, 0, Qt::AlignVCenter);
    row->addWidget(value_, 0, Qt::AlignVCenter);
}

void StatPill::setValue(const QString &value)
{
    value_->setText(value);
}

QString StatPill::value() const
{
    return value_->text();
}


// ---- StatusDot -------------------------------------------------------------------------------

namespace {

constexpr int kDotSide = 5;

QPainterPath dotShape(const QRectF &rect)
{
    QPainterPath path;
    // Placed around the centre of rect, so the dot keeps its diameter of 5 in a larger rectangle
    // too. For a 9 by 9 one at the origin, the circle starts at (2, 2).
    path.addEllipse(QRectF(rect.center() - QPointF(kDotSide / 2.0, kDotSide / 2.0), QSizeF(kDotSide, kDotSide)));
    return path;
}

} // namespace

StatusDot::StatusDot(QWidget *parent) : QWidget(parent), color_(Theme::lime)
{
    setFixedSize(kDotSide, kDotSide);
}

void StatusDot::setColor(const QColor &color)
{
    if (color == color_)
        return;
    color_ = color;
    // This covers only the dot's own 5 by 5 area, not the halo around it.
    update();
    // The glow lives in the host's painting.
    if (parentWidget())
        parentWidget()->update();
}

QSize StatusDot::sizeHint() const
{
    return {kDotSide, kDotSide};
}

void StatusDot::paintGlow(QPainter &painter, const QRectF &rect) const
{
    Glow::paint(painter, dotShape(rect), color_, 4);
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(dotShape(QRectF(rect())), color_);
}

// ---- Spinner ----------------------------------------------------------------------------------

namespace {

constexpr int kSpinnerSide = 14;
constexpr int kSpokes = 12;
constexpr int kSpinnerTickMs = 83; // a full turn a second

} // namespace

Spinner::Spinner(const QColor &color, QWidget *parent) : QWidget(parent), color_(color)
{
    setFixedSize(kSpinnerSide, kSpinnerSide);
    timer_ = new QTimer(this);
    timer_->setInterval(kSpinnerTickMs);
    connect(timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
}

QSize Spinner::sizeHint() const
{
    return {kSpinnerSide, kSpinnerSide};
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The timer runs from show to hide, so a hidden spinner causes no wake-ups. step_ is kept, and
    // the turn resumes where it stopped.
    timer_->start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    timer_->stop();
}

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    // 0.8 is half the pen width of 1.6, so the round caps end at the widget's edge: 14 / 2 - 0.8 =
    // 6.2, and the cap adds 0.8 to reach 7.
    const qreal outer = kSpinnerSide / 2.0 - 0.8;
    const qreal inner = outer * 0.5;
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is the brightest; the ones behind it fade.
        const int age = (step_ - i + kSpokes) % kSpokes;
        // age counts the steps since a spoke was the bright one; adding kSpokes keeps the
        // difference from going negative. At step 2, spoke 0 has age 2 and opacity 0.85, while
        // spoke 3 has age 11 and opacity 0.175, the lowest.
        QPen pen(Theme::alpha(color_, 1.0 - age * 0.075), 1.6, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        // Angle 0 points up because y grows downward and the cosine is negated. Spoke 3 is a
        // quarter turn on and points right, so the bright spoke runs clockwise.
        const qreal angle = i * 2 * M_PI / kSpokes;
        p.drawLine(QPointF(std::sin(angle) * inner, -std::cos(angle) * inner),
                   QPointF(std::sin(angle) * outer, -std::cos(angle) * outer));
    }
}

// ---- BarBackground ------------------------------------------------------------------------------

BarBackground::BarBackground(const QColor &fill, const QColor &line, Edge edge, QWidget *parent)
    : QWidget(parent), fill_(fill), line_(line), edge_(edge)
{
    // An opaque bar hides what is behind it, so its repaints stop here.
    setAttribute(Qt::WA_OpaquePaintEvent, fill.alpha() == 255 && line.alpha() == 255);
}

void BarBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Fills the whole rectangle, which WA_OpaquePaintEvent demands: with it set, Qt does not clear
    // the background first.
    p.fillRect(rect(), fill_);
    // The bottom line of a 30-high bar is at y = 29, the last row inside the widget. It goes over
    // the fill, so a translucent line mixes with the fill there.
    const int y = edge_ == Edge::top ? 0 : height() - 1;
    p.fillRect(QRect(0, y, width(), 1), line_);
    p.setRenderHint(QPainter::Antialiasing);
    // Comes last, so that the glows lie over the fill and the line, yet beneath the bar's child
    // widgets.
    glows_.paint(p, this);
}
