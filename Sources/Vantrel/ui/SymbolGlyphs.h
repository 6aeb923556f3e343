#pragma once

// The symbols of the filter bar, the format picker, the sheets and the
// language menus ("calendar", "globe", "folder", ...), drawn on the same
// 24 × 24 grid as the rest of Symbols. Symbols::pixmap() looks here for the
// names its own table does not hold.

#include <QPainterPath>
#include <QString>

namespace Symbols {

// Whether `name` is one of the glyphs here.
bool hasSheetGlyph(const QString &name);

// The glyph `name` on the 24 × 24 grid with outlines `line` wide; an empty
// path for a name that is not here.
QPainterPath sheetGlyph(const QString &name, qreal line);

} // namespace Symbols
