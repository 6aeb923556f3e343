#pragma once

// Timing marks for measuring the window, on when the environment variable
// VTL_TRACE is set (to anything): one line on standard error per mark,
//
//   vtl-trace <event> epoch_ns=<wall clock> since_exec_ms=<since the process started> <detail>
//
// The wall clock lets a script that ran the program compare the marks with
// its own clock (for example the moment it sent a key); "since_exec" counts
// from the process's start as the kernel recorded it (10 ms resolution).

#include <QString>

class QObject;

namespace Trace {

bool enabled();
void mark(const char *event, const QString &detail = {});

// With tracing on, marks every paint of a widget of the application
// ("paint <class> <object name>"), so a script can count the redraws one
// keystroke causes. `app` is the application object.
void markPaints(QObject *app);

} // namespace Trace
