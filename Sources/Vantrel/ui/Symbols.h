#pragma once

// The small symbols of the window ("bolt.fill", "magnifyingglass", ...),
// named as the design names them and drawn in one colour.
//
// A symbol comes from the icon theme when the theme has a fitting
// monochrome icon (recoloured to the requested colour), otherwise from a
// glyph of the one table in Symbols.cpp, drawn on a 24 × 24 grid with
// outlines as heavy as the weight asks. A symbol at n points fills a square
// of about 1.15 n.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace Symbols {

// The square a symbol at `points` occupies.
QSize size(qreal points);

// Whether `name` is a symbol this table knows.
bool known(const QString &name);

// The symbol `name` at `points` in `color`; outlines are drawn heavier for
// heavier weights. An unknown name gives an empty (transparent) pixmap.
QPixmap pixmap(const QString &name, qreal points, const QColor &color,
               QFont::Weight weight = QFont::Normal, qreal devicePixelRatio = 1.0);

} // namespace Symbols
