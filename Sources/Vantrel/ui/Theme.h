#pragma once

// The window's fixed palette and type, and the number formats every view
// shares.
//
// Every colour the window draws is one of the palette colours below,
// possibly at a reduced opacity (Theme::alpha). Nothing outside this header
// spells out a colour value.
//
// Sizes: one point of the design is one device-independent pixel, for
// widget geometry and for type alike (Theme::font converts a size in points
// into the font size that gives that many pixels).

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>

namespace Theme {

inline const QColor bg{0x05, 0x07, 0x0C};     // window background, results area
inline const QColor bgDeep{0x03, 0x05, 0x0A}; // inset wells; text on cyan
inline const QColor panel{0x0B, 0x0F, 0x17};  // search box, chips, sheets, odd rows
inline const QColor panel2{0x10, 0x15, 0x1F}; // column header, status bar, banners
inline const QColor stroke{0x1A, 0x23, 0x31}; // hairlines, borders, grid lines
inline const QColor text{0xE6, 0xF0, 0xFA};   // primary text
inline const QColor textDim{0x74, 0x84, 0x9B}; // secondary text, inactive controls
inline const QColor cyan{0x22, 0xE4, 0xFF};   // accent
inline const QColor violet{0x8B, 0x5C, 0xF6}; // memory statistic
inline const QColor lime{0x9B, 0xFF, 0x6B};   // ready, latency
inline const QColor amber{0xFF, 0xB3, 0x47};  // indexing, waiting-for-permission bar
inline const QColor red{0xFF, 0x6B, 0x7A};    // revoked-access bar
inline const QColor pink{0xFF, 0x5E, 0x9C};   // third part of the headline
inline const QColor sel{0x0E, 0x2A, 0x38};    // selected result row

// The language picker's scrim (at 72 % over the window).
inline const QColor scrim{0x00, 0x00, 0x00};

// The window background as the window itself is given it (sRGB 0.02,
// 0.027, 0.047): the colour behind everything before the content is drawn.
inline const QColor windowBackground = QColor::fromRgbF(0.02f, 0.027f, 0.047f);

// `color` at `opacity` (0...1) of its own alpha.
QColor alpha(const QColor &color, qreal opacity);

// The system font, or with `monospaced` its monospaced design, at `points`
// points and `weight`, with `letterSpacing` points added between letters.
QFont font(qreal points, QFont::Weight weight = QFont::Normal, bool monospaced = false,
           qreal letterSpacing = 0);

// The size in points (pixels) of a font made by font().
qreal pixelSize(const QFont &font);

// The two text styles of the result cells: monospaced, 12 points, regular
// (mono) and semibold (monoBold).
const QFont &mono();
const QFont &monoBold();

} // namespace Theme

// The language picker's own palette, given in sRGB components (it matches
// the window's: panel, bgDeep, stroke, text, textDim, cyan).
namespace PK {
inline const QColor panel = QColor::fromRgbF(0.043f, 0.059f, 0.090f);
inline const QColor bgDeep = QColor::fromRgbF(0.012f, 0.020f, 0.039f);
inline const QColor stroke = QColor::fromRgbF(0.102f, 0.137f, 0.192f);
inline const QColor text = QColor::fromRgbF(0.902f, 0.941f, 0.980f);
inline const QColor dim = QColor::fromRgbF(0.455f, 0.518f, 0.608f);
inline const QColor cyan = QColor::fromRgbF(0.133f, 0.894f, 1.000f);
} // namespace PK

// A byte count as a short size for display: "0 B" ... "1023 B", then one
// decimal below 100 and none from 100 up, in KB, MB, GB or TB (1024 steps).
QString humanSize(uint64_t bytes);

// `value` with exactly `decimals` decimals, as C's "%.*f" prints it in the
// "C" locale: always a point, no grouping, the C library's rounding.
QString formatFixed(double value, int decimals);

// The latency texts of the header and the status bar: "%.2f ms".
QString formatMilliseconds(double ms);
