/*
 * Keeps the root as text that can be put straight in front of an absolute path. The environment is
 * read at the first rootDir() call that finds no known root, and the mutex covers that step.
 */
#include "platform/Root.h"

#include <cstdlib>
#include <mutex>

namespace quellmar {
namespace {

std::mutex g_RootMutex; // guards g_Root and g_RootKnown
std::string g_Root;
// A flag of its own, because an empty g_Root is a valid root.
bool g_RootKnown = false;

// "/srv/sim//" becomes "/srv/sim" and "/" becomes "", so adding "/dev/x" never doubles the slash.
std::string normalise(std::string dir)
{
    while (!dir.empty() && dir.back() == '/')
        dir.pop_back();
    return dir;
}

} // namespace

std::string rootDir()
{
    std::lock_guard<std::mutex> lock(g_RootMutex);
    if (!g_RootKnown) {
        const char* env = std::getenv("QUELLMAR_ROOT");
        g_Root = normalise(env ? env : "/");
        g_RootKnown = true;
    }
    return g_Root;
}

void setRootDir(const std::string& dir)
{
    std::lock_guard<std::mutex> lock(g_RootMutex);
    g_Root = normalise(dir);
    g_RootKnown = true;
}

void resetRootDir()
{
    std::lock_guard<std::mutex> lock(g_RootMutex);
    g_RootKnown = false;
}

std::string rootPath(const std::string& absolutePath)
{
    if (absolutePath.empty() || absolutePath[0] != '/')
        return absolutePath;
    return rootDir() + absolutePath;
}

} // namespace quellmar
