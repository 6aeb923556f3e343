#pragma once

// The roots an index was built from, and whether they are the configured
// ones. An index answers only for the folders it was scanned from: the
// keep-old rule compares only indexes of the same roots, and an index
// file for other roots is rebuilt at start.

#include <vtl_core.h>

#include <QStringList>

namespace indexroots {

// `roots` as a scan stores them: empty entries left out, trailing "/"
// removed ("/" stays "/").
QStringList asScanned(const QStringList &roots);

// The roots `index` was scanned from, in scan order (its folder entries
// without a parent). Empty for a null index. The caller keeps the index
// from changing meanwhile.
QStringList ofIndex(const vtl_index *index);

// True when both lists name the same folders once scanned (order and
// repeats do not matter).
bool same(const QStringList &a, const QStringList &b);

} // namespace indexroots
