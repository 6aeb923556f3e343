#pragma once

// The system log (syslog). Each line is handed over as data, never as a
// format, so a path holding "%" is logged as it is. Callers write the
// "Vantrel: " prefix themselves, as part of the line.

#include <QString>

namespace SystemLog {

// Writes one line at notice level. Any thread.
void write(const QString &line);

// Tests observe the lines through this hook: when set, it is called with
// each line (UTF-8) after it went to syslog, on the writing thread. Set it
// before the code under test runs and clear it (null) afterwards.
using Observer = void (*)(const char *line);
void setObserverForTesting(Observer observer);

} // namespace SystemLog
