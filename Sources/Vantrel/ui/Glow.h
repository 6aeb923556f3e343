#pragma once

// Soft coloured glows around shapes: the search box's focus glow, the logo
// badge's, the headline's and the status dot's.
//
// A glow of radius r is the shape's silhouette blurred with a Gaussian of
// standard deviation r/2, filled with the glow colour (its alpha scaling the
// silhouette's), and drawn under the shape, centred on it (no offset). The
// blurred images are cached, so repainting a glow costs one image draw.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

namespace Glow {

// How far past the shape's bounds a glow of `radius` visibly reaches.
qreal reach(qreal radius);

// Paints the glow of `shape` (in the painter's coordinates).
void paint(QPainter &painter, const QPainterPath &shape, const QColor &color, qreal radius);

// Paints the glow of whatever `drawSilhouette` paints inside `bounds` (its
// alpha is the silhouette; colours are ignored). `key` names the silhouette
// for the cache: equal keys must mean equal drawings.
void paint(QPainter &painter, const QRectF &bounds, const QString &key,
           const std::function<void(QPainter &)> &drawSilhouette, const QColor &color, qreal radius);

// The blurred, coloured image of a silhouette and the top left corner where
// it goes. Uncached; exposed for tests.
QImage render(const QRectF &bounds, const std::function<void(QPainter &)> &drawSilhouette,
              const QColor &color, qreal radius, qreal devicePixelRatio, QPointF *origin);

} // namespace Glow
