// The service tests' entry point: one QCoreApplication for every test, and a
// private home, data and configuration folder, so nothing touches the real
// user's index, scan log or settings.

#include "PrivateHome.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer reads these at start-up, before main().
//
// Qt and glibc come from the distribution, not built with the tool. Their
// own hand-offs between threads (futex-based QMutex, posted events, the
// D-Bus connection thread, glibc's time-zone lock) are invisible to it, so
// memory they allocate on one thread and free on another looks like a race.
// Ignoring the interceptors when Qt itself calls them, and glibc's tzset,
// removes that noise; every access our instrumented code makes is still
// checked.
extern "C" const char *__tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6DBus.so.6\n"
           "race:tzset_internal\n";
}
#endif

int main(int argc, char **argv)
{
    if (testsupport::usePrivateHome("vantrel-service-tests").empty())
        return 2;

    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
