#pragma once

// A private home for a test program, so nothing it runs touches the real
// user's index, scan log or settings.

#include <string>

namespace testsupport {

// Makes a fresh folder /tmp/NAME-XXXXXX and points HOME at its "home"
// (created) and XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME at the
// usual folders inside it. Call it first thing in main(), before Qt reads
// any of them: QSettings and QStandardPaths take their folders from these
// variables. The folder is removed when the program exits, after every
// settings object made during the run has been written back. Returns the
// folder, or an empty string when it could not be made.
std::string usePrivateHome(const char *name);

} // namespace testsupport
