#pragma once

// The window's fixed palette, type scale and spacing steps, and the number
// formats every view shares.
//
// Every colour the window draws is one of the palette colours below,
// possibly at a reduced opacity (Theme::alpha), and every text size and
// spacing step is one of the named steps. Nothing outside this header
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

// The language picker's text colours: text and textDim as the picker was
// drawn from sRGB fractions. They differ from those only past 8 bits per
// channel, which shows in the edges of antialiased letters, so they stay.
inline const QColor pickerText = QColor::fromRgbF(0.902f, 0.941f, 0.980f);
inline const QColor pickerDim = QColor::fromRgbF(0.455f, 0.518f, 0.608f);

// The language picker's scrim (at 72 % over the window).
inline const QColor scrim{0x00, 0x00, 0x00};

// The type scale: every text size of the window, in points. Steps half a
// point or a point apart stay apart: each is the size its text is drawn at.
namespace Type {
inline constexpr qreal fine = 8;      // the language picker's subtitle
inline constexpr qreal tagline = 8.5; // the header's tagline
inline constexpr qreal caption = 9;   // hints, notes, small labels, the status bar
inline constexpr qreal chip = 9.5;    // extension chips
inline constexpr qreal control = 10;  // chips, buttons, bars, labels and values of sheets
inline constexpr qreal tile = 10.5;   // language tiles
inline constexpr qreal body = 11;     // sheet text, the pickers' titles and fields
inline constexpr qreal cell = 12;     // result cells, the product name, menus
inline constexpr qreal title = 13;    // sheet titles, the empty state
inline constexpr qreal headline = 18; // the header's headline
inline constexpr qreal field = 19;    // the search field
} // namespace Type

// The spacing steps: margins and the gaps between the pieces of a row or
// a column, in points. The steps go by two; a "Plus" step is one point
// more, where the design has it.
namespace Space {
inline constexpr int hair = 1; // inside a one-point border, between stacked titles
inline constexpr int xxs = 2;
inline constexpr int xxsPlus = 3;
inline constexpr int xs = 4;
inline constexpr int xsPlus = 5;
inline constexpr int s = 6;
inline constexpr int sPlus = 7;
inline constexpr int m = 8;
inline constexpr int mPlus = 9;
inline constexpr int l = 10;
inline constexpr int xl = 12;
inline constexpr int xxl = 14;
inline constexpr int edge = 16;      // the window's sides: header, search box, settings sheet
inline constexpr int barEdge = 18;   // the filter and status bars' sides, the language card
inline constexpr int sheetEdge = 20; // the disk-access guide
} // namespace Space

// `color` at `opacity` (0...1) of its own alpha.
QColor alpha(const QColor &color, qreal opacity);

// The system font, or with `monospaced` its monospaced design, at `points`
// points and `weight`, with `letterSpacing` points added between letters.
QFont font(qreal points, QFont::Weight weight = QFont::Normal, bool monospaced = false,
           qreal letterSpacing = 0);

// The size in points (pixels) of a font made by font().
qreal pixelSize(const QFont &font);

// The two text styles of the result cells: monospaced, cell size, regular
// (mono) and semibold (monoBold).
const QFont &mono();
const QFont &monoBold();

} // namespace Theme

// A byte count as a short size for display: "0 B" ... "1023 B", then one
// decimal below 100 and none from 100 up, in KB, MB, GB or TB (1024 steps).
QString humanSize(uint64_t bytes);

// `value` with exactly `decimals` decimals, as C's "%.*f" prints it in the
// "C" locale: always a point, no grouping, the C library's rounding.
QString formatFixed(double value, int decimals);

// The latency texts of the header and the status bar: "%.2f ms".
QString formatMilliseconds(double ms);
