// The malloc arenas as quellmar bounds them, in a child process made before
// any thread of its own, so that the arenas it counts are the child's: the
// start's threads each get an arena other than the main thread's, and many
// threads at once share the bounded number.
#include "platform/MallocArenas.h"

#include <QTest>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The threads the program's start makes before its first live frame.
constexpr int c_StartThreads = 12;

struct Started {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    bool release = false;
};

struct Thread {
    pthread_t id{};
    Started* started = nullptr;
    void* block = nullptr;
    std::atomic<bool> allocated{false};
};

// Allocates on its first call (which attaches the thread to its arena),
// then stays until released: the start's threads run side by side.
void* allocateAndWait(void* argument)
{
    auto* thread = static_cast<Thread*>(argument);
    thread->block = std::malloc(64);
    thread->allocated = true;
    pthread_mutex_lock(&thread->started->mutex);
    while (!thread->started->release)
        pthread_cond_wait(&thread->started->changed, &thread->started->mutex);
    pthread_mutex_unlock(&thread->started->mutex);
    return nullptr;
}

// The main arena's heap, the program break's segment: [begin, end).
bool breakHeap(uintptr_t& begin, uintptr_t& end)
{
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps)
        return false;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, maps)) {
        unsigned long from = 0, to = 0;
        found = std::strstr(line, "[heap]") && std::sscanf(line, "%lx-%lx", &from, &to) == 2;
        if (found) {
            begin = from;
            end = to;
        }
    }
    std::fclose(maps);
    return found;
}

// The arenas malloc_info reports.
int arenaCount()
{
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&text, &size);
    if (!stream)
        return -1;
    malloc_info(0, stream);
    std::fclose(stream);
    int count = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")); at += 9)
        ++count;
    std::free(text);
    return count;
}

// In the child: the bound set, then count threads made one after another,
// each allocating once and staying. Exits with the number of them whose
// block came from the main thread's heap, or 100 + the number of arenas
// when countArenas; 255 when something failed.
[[noreturn]] void runChild(int count, bool countArenas)
{
    if (!quellmar::boundMallocArenas())
        _exit(255);
    Started started;
    auto* threads = new Thread[size_t(count)];
    for (int i = 0; i < count; ++i) {
        threads[i].started = &started;
        if (pthread_create(&threads[i].id, nullptr, allocateAndWait, &threads[i]) != 0)
            _exit(255);
        // One after another, as the start makes them.
        while (!threads[i].allocated)
            usleep(100);
    }
    int result = 0;
    if (countArenas) {
        result = 100 + arenaCount();
    } else {
        uintptr_t begin = 0, end = 0;
        if (!breakHeap(begin, end))
            _exit(255);
        for (int i = 0; i < count; ++i) {
            const auto at = reinterpret_cast<uintptr_t>(threads[i].block);
            result += at >= begin && at < end;
        }
    }
    pthread_mutex_lock(&started.mutex);
    started.release = true;
    pthread_cond_broadcast(&started.changed);
    pthread_mutex_unlock(&started.mutex);
    for (int i = 0; i < count; ++i)
        pthread_join(threads[i].id, nullptr);
    _exit(result);
}

int inChild(int count, bool countArenas)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
        runChild(count, countArenas);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

class tst_MallocArenas : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("The address sanitizer's allocator has no arenas");
#endif
        if (qEnvironmentVariableIsSet("MALLOC_ARENA_MAX"))
            QSKIP("MALLOC_ARENA_MAX sets the bound here");
    }

    // The start's threads take arenas of their own: none waits on the GUI
    // thread's lock, nor it on theirs.
    void startThreadsKeepOffTheMainArena()
    {
        QCOMPARE(inChild(c_StartThreads, false), 0);
    }

    // Many threads at once (a clip's streaming threads beside the rest)
    // share the bounded number of arenas, the main thread's with them.
    void manyThreadsShareTheBoundedArenas()
    {
        QCOMPARE(inChild(3 * quellmar::c_MallocArenas, true), 100 + quellmar::c_MallocArenas);
    }
};

QTEST_GUILESS_MAIN(tst_MallocArenas)
#include "tst_mallocarenas.moc"
