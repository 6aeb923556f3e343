/*
 * Draws a soft coloured glow around a silhouette. render() paints the silhouette into an image,
 * takes its alpha, blurs that with three box blurs in each direction and tints the result. The
 * paint() functions put the image at its place and keep it in a cache shared by all callers, keyed
 * by shape, size, colour, radius and pixel ratio but not by position. That cache has no lock, so
 * paint() must not run on two threads at once.
 */
#include "ui/Glow.h"

#include <QCache>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace Glow {

namespace {

// Three box blurs in a row come close to a Gaussian; these are the box
// widths for a standard deviation `sigma` (in pixels).
std::array<int, 3> boxWidths(qreal sigma)
{
    // Box widths must be odd to have a centre pixel, so the ideal width is bracketed by two odd
    // ones and m says how many of the three passes take the smaller. For sigma 2 the ideal is
    // 4.12, lower is 3, upper is 5 and m rounds from 1.5 to 2, giving 3, 3, 5.
    const qreal ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = static_cast<int>(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const qreal m = std::round((12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0)
                               / (-4.0 * lower - 4.0));
    std::array<int, 3> widths{};
    for (int i = 0; i < 3; ++i)
        widths[static_cast<size_t>(i)] = i < m ? lower : upper;
    return widths;
}

// One box blur of half-width `r` along the rows (or, with `vertical`, the
// columns) of an 8-bit plane of w × h values. Values past either end count
// as zero, so the glow fades out into clear.
void boxBlur(std::vector<int> &plane, std::vector<int> &scratch, int w, int h, int r, bool vertical)
{
    if (r <= 0)
        return;
    const int lines = vertical ? w : h;
    const int len = vertical ? h : w;
    // stride steps along a line and lineStep from one line to the next, so one loop serves rows
    // and columns.
    const size_t stride = vertical ? static_cast<size_t>(w) : 1;
    const size_t lineStep = vertical ? 1 : static_cast<size_t>(w);
    const int window = 2 * r + 1;
    for (int line = 0; line < lines; ++line) {
        const size_t base = static_cast<size_t>(line) * lineStep;
        // A running sum makes the cost independent of r. It starts with values 0 to r, the part of
        // the first window inside the line; each step then adds the value entering and drops the
        // one leaving.
        int sum = 0;
        for (int i = 0; i <= r && i < len; ++i)
            sum += plane[base + static_cast<size_t>(i) * stride];
        for (int i = 0; i < len; ++i) {
            scratch[base + static_cast<size_t>(i) * stride] = (sum + window / 2) / window;
            const int add = i + r + 1;
            const int drop = i - r;
            if (add < len)
                sum += plane[base + static_cast<size_t>(add) * stride];
            if (drop >= 0)
                sum -= plane[base + static_cast<size_t>(drop) * stride];
        }
    }
    // Leaves the result in `plane`, ready for the next pass; both vectors must therefore have the
    // same size.
    plane.swap(scratch);
}

struct Cached {
    QImage image;
    QPointF origin;
};

QCache<QString, Cached> &cache()
{
    // Each entry is inserted at cost 1, so this bounds the number of glows, not their memory.
    static QCache<QString, Cached> c(48);
    return c;
}

QString pathKey(const QPainterPath &shape)
{
    // Elements are copied into plain doubles, so that no padding bytes of the struct enter the
    // hash.
    std::vector<double> data;
    data.reserve(static_cast<size_t>(shape.elementCount()) * 3);
    for (int i = 0; i < shape.elementCount(); ++i) {
        const QPainterPath::Element e = shape.elementAt(i);
        data.push_back(static_cast<double>(e.type));
        data.push_back(e.x);
        data.push_back(e.y);
    }
    const size_t seed = qHashBits(data.data(), data.size() * sizeof(double));
    return QStringLiteral("path:%1:%2").arg(seed).arg(shape.elementCount());
}

} // namespace

qreal reach(qreal radius)
{
    // Three standard deviations: past that the glow is under 1 % of its colour.
    return std::ceil(1.5 * radius) + 1;
}

// Returns an image larger than `bounds` by reach(radius) on each side; `origin`, which may be
// null, receives the position of its top left corner in the coordinates of `bounds`.
QImage render(const QRectF &bounds, const std::function<void(QPainter &)> &drawSilhouette,
              const QColor &color, qreal radius, qreal devicePixelRatio, QPointF *origin)
{
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const qreal margin = reach(radius);
    const QRectF area = bounds.adjusted(-margin, -margin, margin, margin);
    if (origin)
        *origin = area.topLeft();

    const int w = std::max(1, static_cast<int>(std::ceil(area.width() * dpr)));
    const int h = std::max(1, static_cast<int>(std::ceil(area.height() * dpr)));

    // The silhouette's alpha.
    QImage mask(w, h, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(dpr, dpr);
        // Moves the corner of the enlarged area to pixel 0, 0, so the callback can draw in its own
        // coordinates.
        p.translate(-area.topLeft());
        drawSilhouette(p);
    }
    std::vector<int> plane(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        for (int x = 0; x < w; ++x)
            plane[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = qAlpha(line[x]);
    }
    std::vector<int> scratch(plane.size());

    // The radius is in logical units and the blur works on pixels, hence the ratio. At the lower
    // limit of 0.5 all three boxes are 1 wide, so a radius of 0 leaves the silhouette unblurred.
    const qreal sigma = std::max<qreal>(0.5, radius * dpr / 2.0);
    for (int box : boxWidths(sigma)) {
        boxBlur(plane, scratch, w, h, (box - 1) / 2, false);
        boxBlur(plane, scratch, w, h, (box - 1) / 2, true);
    }

    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    const QRgb rgb = color.rgb();
    const int colorAlpha = color.alpha();
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Scales the coverage by the colour's own alpha: 128 at alpha 128 gives 64.
            const int a = plane[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)]
                * colorAlpha / 255;
            line[x] = qPremultiply(qRgba(qRed(rgb), qGreen(rgb), qBlue(rgb), std::clamp(a, 0, 255)));
        }
    }
    // Makes drawImage() show the image at its logical size instead of its pixel size.
    out.setDevicePixelRatio(dpr);
    return out;
}

// `key` must identify the silhouette relative to the corner of `bounds`: callers with the same
// key, size, colour, radius and ratio get the same image without their callback being run.
void paint(QPainter &painter, const QRectF &bounds, const QString &key,
           const std::function<void(QPainter &)> &drawSilhouette, const QColor &color, qreal radius)
{
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QString fullKey = key + u'|' + QString::number(bounds.width()) + u'x'
        + QString::number(bounds.height()) + u'|' + QString::number(color.rgba(), 16) + u'|'
        + QString::number(radius) + u'|' + QString::number(dpr);
    // Cached relative to the bounds, so a glow that only moves is reused.
    if (const Cached *hit = cache().object(fullKey)) {
        painter.drawImage(bounds.topLeft() + hit->origin, hit->image);
        return;
    }
    auto *made = new Cached;
    const QRectF local(QPointF(0, 0), bounds.size());
    made->image = render(
        local,
        [&](QPainter &p) {
            // The callback draws at the caller's position, while the image is made for bounds
            // starting at 0, 0.
            p.translate(-bounds.topLeft());
            drawSilhouette(p);
        },
        color, radius, dpr, &made->origin);
    // Drawn before the insert, which hands ownership of the entry to the cache.
    painter.drawImage(bounds.topLeft() + made->origin, made->image);
    cache().insert(fullKey, made, 1);
}

void paint(QPainter &painter, const QPainterPath &shape, const QColor &color, qreal radius)
{
    const QRectF bounds = shape.boundingRect();
    // Hashed after moving it to the origin, so the same path elsewhere can find the cached glow.
    // The callback still fills the unmoved shape, because the other overload shifts the painter by
    // the bounds' corner; its black is irrelevant, as only alpha is read.
    const QPainterPath local = shape.translated(-bounds.topLeft());
    paint(
        painter, bounds, pathKey(local),
        [&](QPainter &p) { p.fillPath(shape, QColor(0, 0, 0)); }, color, radius);
}

} // namespace Glow
