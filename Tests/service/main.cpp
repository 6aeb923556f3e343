// The service tests' entry point: one QCoreApplication for every test, and a
// private home, data and configuration folder, so nothing touches the real
// user's index, scan log or settings.

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

namespace {

char g_root[] = "/tmp/vantrel-service-tests-XXXXXX";

// Runs after every settings object has been destroyed and written back
// (some live until the thread-local and static destructors at exit).
void removeRoot()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_root, ignored);
}

} // namespace

int main(int argc, char **argv)
{
    // Before Qt reads any of them: QSettings and QStandardPaths take their
    // folders from these variables.
    const char *root = mkdtemp(g_root);
    if (!root)
        return 2;
    std::atexit(removeRoot);
    const std::string home = std::string(root) + "/home";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    QDir().mkpath(QString::fromStdString(home));

    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
