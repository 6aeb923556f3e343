#pragma once

// Text helpers of the index service: how roots appear in the logs, how the
// localised progress texts get their numbers, and the last component of a
// path.

#include <QString>
#include <QStringList>

namespace storetext {

// The roots as the logs show them: ["/a", "/b c"], each root in double
// quotes with string-literal escapes (\" \\ \' \t \n \r \0, other control
// characters as \u{hex}); everything else, "%" included, as it is.
QString rootsList(const QStringList &roots);

// Puts `args`, already formatted, in place of the printf-style placeholders
// of a localised text ("%d", "%.1f", "%llu", ...), in order; "%%" gives "%".
// The text is never handed to printf, so a damaged translation cannot do
// more than show a placeholder.
QString fill(const QString &format, const QStringList &args);

// The last component of a path: "/a/b/Downloads" -> "Downloads",
// "/a/b/" -> "b", "/" -> "/", "" -> "".
QString lastPathComponent(const QString &path);

} // namespace storetext
