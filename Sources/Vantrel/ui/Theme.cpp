#include "ui/Theme.h"

#include <vtl_facts.h>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include <array>
#include <charconv>

namespace Theme {

QColor alpha(const QColor &color, qreal opacity)
{
    QColor c = color;
    c.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return c;
}

namespace {

// Font sizes are given in points of the design, which are pixels here; Qt
// turns a point size into pixels through the screen's logical resolution.
qreal logicalDpi()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchY();
    return 96;
}

qreal pixelsToPointSize(qreal pixels)
{
    return pixels * 72.0 / logicalDpi();
}

} // namespace

QFont font(qreal points, QFont::Weight weight, bool monospaced, qreal letterSpacing)
{
    QFont f = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                         : QGuiApplication::font();
    if (monospaced)
        f.setStyleHint(QFont::Monospace);
    f.setPointSizeF(pixelsToPointSize(points));
    f.setWeight(weight);
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

qreal pixelSize(const QFont &font)
{
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() * logicalDpi() / 72.0;
}

const QFont &mono()
{
    static const QFont f = font(Type::cell, QFont::Normal, true);
    return f;
}

const QFont &monoBold()
{
    static const QFont f = font(Type::cell, QFont::DemiBold, true);
    return f;
}

} // namespace Theme

QString formatFixed(double value, int decimals)
{
    // std::to_chars with a precision prints exactly as printf does in the
    // "C" locale, whatever LC_NUMERIC the process runs under.
    std::array<char, 400> buf{};
    const auto result =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return {};
    return QString::fromLatin1(buf.data(), result.ptr - buf.data());
}

QString humanSize(uint64_t bytes)
{
    // The rule `vtl stats` writes its figures by too.
    return QString::fromStdString(vtlfacts::humanBytes(bytes));
}

QString formatMilliseconds(double ms)
{
    return formatFixed(ms, 2) + QStringLiteral(" ms");
}
