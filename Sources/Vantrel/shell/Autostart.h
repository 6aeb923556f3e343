#pragma once

// Autostart: the XDG autostart entry that starts Vantrel at login,
// "org.vantrel.Vantrel.desktop" in $XDG_CONFIG_HOME/autostart
// (~/.config/autostart). The entry starts the program hidden
// (`vantrel --hidden`): only the tray icon and the hot key, with the index
// loaded, so the first hot key press after login is instant.
//
// The entry names the program by the path it runs from now, so a build
// folder works as well as an installed copy.

#include <QString>

namespace Autostart {

// The entry's path.
QString entryPath();
bool enabled();
// Writes or removes the entry; false when the file could not be written or
// removed.
bool setEnabled(bool on, const QString &program);
// The entry's text for `program`.
QString entryText(const QString &program);

} // namespace Autostart
