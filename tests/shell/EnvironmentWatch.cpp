// Preloaded into a program under test: each change of the environment
// (setenv, unsetenv, putenv) made while the process has more than one
// thread is written, with the process's id and the variable's name, to the
// file ENVIRONMENT_WATCH_FILE names. Another thread's getenv may be reading
// the array such a change frees.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int threadCount()
{
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return 0;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks))
        count += entry->d_name[0] != '.';
    ::closedir(tasks);
    return count;
}

void note(const char* change, const char* name)
{
    const char* file = std::getenv("ENVIRONMENT_WATCH_FILE");
    if (!file || !*file)
        return;
    const int threads = threadCount();
    if (threads <= 1)
        return;
    if (FILE* out = std::fopen(file, "a")) {
        const size_t length = std::strcspn(name, "=");
        std::fprintf(out, "%d %s %.*s threads=%d\n", int(::getpid()), change, int(length), name, threads);
        std::fclose(out);
    }
}

template <typename Function>
Function next(const char* symbol)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, symbol));
}

} // namespace

extern "C" {

int setenv(const char* name, const char* value, int overwrite)
{
    note("setenv", name);
    return next<int (*)(const char*, const char*, int)>("setenv")(name, value, overwrite);
}

int unsetenv(const char* name)
{
    note("unsetenv", name);
    return next<int (*)(const char*)>("unsetenv")(name);
}

int putenv(char* string)
{
    note("putenv", string);
    return next<int (*)(char*)>("putenv")(string);
}

} // extern "C"
