#include "PrivateHome.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace testsupport {

namespace {

// The folder to remove at exit. Made before std::atexit is called, so it
// outlives the handler.
std::string &privateRoot()
{
    static std::string root;
    return root;
}

// Settings objects that live until the static destructors at exit were
// made during the run, after this handler was registered, so they are
// written back before it runs.
void removePrivateRoot()
{
    std::error_code ignored;
    std::filesystem::remove_all(privateRoot(), ignored);
}

} // namespace

std::string usePrivateHome(const char *name)
{
    std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return {};
    privateRoot() = pattern;
    std::atexit(removePrivateRoot);

    const std::string home = pattern + "/home";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    std::error_code error;
    std::filesystem::create_directories(home, error);
    return error ? std::string() : pattern;
}

} // namespace testsupport
