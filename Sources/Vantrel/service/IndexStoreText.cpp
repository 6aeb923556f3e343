/*
 * Builds new strings from the arguments alone and keeps no state, so calls may come in any order.
 * fill scans its format once, asking conversionLength how many characters each placeholder spans
 * so that it can step over them. lastPathComponent works by index, backwards from the end.
 */
#include "service/IndexStoreText.h"

#include <cstring>

namespace storetext {

QString rootsList(const QStringList &roots)
{
    QString out = QStringLiteral("[");
    for (qsizetype i = 0; i < roots.size(); ++i) {
        if (i > 0)
            out += QStringLiteral(", ");
        out += u'"';
        for (QChar c : roots[i]) {
            switch (c.unicode()) {
            case u'"': out += QStringLiteral("\\\""); break;
            case u'\\': out += QStringLiteral("\\\\"); break;
            case u'\'': out += QStringLiteral("\\'"); break;
            case u'\t': out += QStringLiteral("\\t"); break;
            case u'\n': out += QStringLiteral("\\n"); break;
            case u'\r': out += QStringLiteral("\\r"); break;
            case 0: out += QStringLiteral("\\0"); break;
            default:
                if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                    out += QStringLiteral("\\u{%1}").arg(static_cast<uint>(c.unicode()), 0, 16);
                else
                    out += c;
            }
        }
        out += u'"';
    }
    out += u']';
    return out;
}

namespace {

// Length of the printf conversion that starts at fmt[at] (a '%'), or 0 when
// none does.
qsizetype conversionLength(const QString &fmt, qsizetype at)
{
    qsizetype i = at + 1;
    auto has = [&](const char *set) {
        // The range check comes before the cast, which would otherwise cut U+0164 down to 0x64 and
        // take it for 'd'.
        return i < fmt.size() && fmt[i].unicode() < 0x80
            && std::strchr(set, static_cast<char>(fmt[i].unicode())) != nullptr;
    };
    while (has("-+ #0'"))
        ++i; // flags
    while (i < fmt.size() && fmt[i].isDigit())
        ++i; // width
    if (i < fmt.size() && fmt[i] == u'.') {
        ++i; // precision
        while (i < fmt.size() && fmt[i].isDigit())
            ++i;
    }
    while (has("hlLqjzt"))
        ++i; // length
    if (!has("diouxXeEfFgGaAcs@"))
        return 0;
    return i + 1 - at;
}

} // namespace

QString fill(const QString &format, const QStringList &args)
{
    QString out;
    out.reserve(format.size() + 16);
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        const qsizetype len = conversionLength(format, i);
        // Only the '%' is written here; the rest follows as ordinary text, so "%d %d" with the
        // single argument "5" gives "5 %d".
        if (len == 0 || next >= args.size()) {
            out += u'%';
            continue;
        }
        // Arguments are not scanned again, so a '%' inside one stays.
        out += args[next++];
        // The loop adds the last step: "%.1f" has length 4, so i moves 3 here.
        i += len - 1;
    }
    return out;
}

QString lastPathComponent(const QString &path)
{
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == u'/')
        --end;
    if (end == 0)
        return path.isEmpty() ? QString() : QStringLiteral("/");
    // Without a slash this is -1, and the component starts at 0. For "/a/b/", end is 4 and slash
    // 2, giving "b".
    const qsizetype slash = path.lastIndexOf(u'/', end - 1);
    return path.mid(slash + 1, end - slash - 1);
}

} // namespace storetext
