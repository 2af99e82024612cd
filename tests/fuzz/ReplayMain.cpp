// The regular build's main for a fuzz harness: replays every kept input of
// the folders (or files) given, so that CI runs each harness as a test
// without a second build. The fuzz preset links libFuzzer's main instead.
//
// An input that hangs the code it reaches must fail here in seconds, with
// its name, not when ctest gives up on the whole replay: a watchdog thread
// ends the process when one input runs longer than c_InputLimit. 8 s is
// some hundred times what the slowest kept input takes on a loaded
// two-core machine, and still far below ctest's limit. The watchdog counts
// the time in steps of at most c_MaxStep: a machine that leaves the whole
// process unscheduled for seconds (the watchdog with it) adds one step,
// not a false hang.
//
// An input that makes the code allocate what the input only claims (a
// chunk length of 2 GiB in a file of a few KiB) must fail here too, even
// where the claim is never touched and so costs the machine nothing it
// would notice: malloc and its kin are counted, and a replay whose live
// heap passes c_HeapLimit ends with the input's name. 512 MiB is some fifteen
// times what the largest kept input has live at once (33 MiB). Under a sanitizer,
// which brings its own allocator, its max_allocation_size_mb stands in
// for the count.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUELLMAR_REPLAY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUELLMAR_REPLAY_SANITIZED 1
#endif
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

constexpr long long c_HeapLimit = 512LL << 20;

// The input being replayed, for the heap count's message (set before the
// input runs, while no other thread allocates on its behalf).
std::atomic<const char*> g_Input{"(before the first input)"};

constexpr std::chrono::seconds c_InputLimit(8);
constexpr std::chrono::milliseconds c_Tick(100);
constexpr std::chrono::milliseconds c_MaxStep(250);

// Watches one input at a time: started() arms it with the input's name,
// finished() disarms it.
class Watchdog {
public:
    Watchdog()
        : m_Thread([this] { watch(); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stop = true;
        }
        m_Changed.notify_all();
        m_Thread.join();
    }
    void started(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Name = name;
        m_Ran = std::chrono::steady_clock::duration::zero();
        m_Last = std::chrono::steady_clock::now();
        m_Armed = true;
        m_Changed.notify_all();
    }
    void finished()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Armed = false;
        m_Changed.notify_all();
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        while (!m_Stop) {
            if (!m_Armed) {
                m_Changed.wait(lock);
                continue;
            }
            m_Changed.wait_for(lock, c_Tick);
            if (!m_Armed)
                continue;
            const auto now = std::chrono::steady_clock::now();
            m_Ran += std::min<std::chrono::steady_clock::duration>(now - m_Last, c_MaxStep);
            m_Last = now;
            if (m_Ran >= c_InputLimit) {
                std::fprintf(stderr, "input %s ran longer than %lld s\n", m_Name.c_str(),
                             static_cast<long long>(c_InputLimit.count()));
                std::fflush(stderr);
                // The harness's thread is stuck in the code: no destructors.
                _exit(2);
            }
        }
    }

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::string m_Name;
    std::chrono::steady_clock::duration m_Ran{};
    std::chrono::steady_clock::time_point m_Last;
    bool m_Armed = false;
    bool m_Stop = false;
    std::thread m_Thread;
};

} // namespace

#ifdef QUELLMAR_REPLAY_SANITIZED
extern "C" const char* __asan_default_options()
{
    return "max_allocation_size_mb=512";
}
#else
// glibc's own allocator under the names a replacement may call it by; the
// count is of the bytes each live block holds.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<long long> g_Heap{0};

void tooMuchHeap(long long live)
{
    char line[512];
    const int length = std::snprintf(line, sizeof line, "input %s has more than %lld MiB of heap live (%lld MiB)\n",
                                     g_Input.load(), c_HeapLimit >> 20, live >> 20);
    if (length > 0)
        (void)!write(2, line, std::min(size_t(length), sizeof line - 1));
    _exit(3);
}

void* counted(void* block)
{
    if (block) {
        const long long live = g_Heap.fetch_add(static_cast<long long>(malloc_usable_size(block))) +
            static_cast<long long>(malloc_usable_size(block));
        if (live > c_HeapLimit)
            tooMuchHeap(live);
    }
    return block;
}

void uncount(void* block)
{
    if (block)
        g_Heap.fetch_sub(static_cast<long long>(malloc_usable_size(block)));
}

// What a request asks before it is made: the 2 GiB of a claim is refused
// unmade, so that the replay fails with its name rather than with the
// machine's memory.
bool fits(size_t size)
{
    return size <= size_t(c_HeapLimit) && g_Heap.load() + static_cast<long long>(size) <= c_HeapLimit;
}

} // namespace

extern "C" {

void* malloc(size_t size) noexcept
{
    if (!fits(size))
        tooMuchHeap(g_Heap.load() + static_cast<long long>(std::min(size, size_t(1) << 62)));
    return counted(__libc_malloc(size));
}

void free(void* block) noexcept
{
    uncount(block);
    __libc_free(block);
}

void* calloc(size_t count, size_t size) noexcept
{
    if (size != 0 && count > (size_t(1) << 62) / size)
        return nullptr;
    if (!fits(count * size))
        tooMuchHeap(g_Heap.load() + static_cast<long long>(count * size));
    return counted(__libc_calloc(count, size));
}

void* realloc(void* block, size_t size) noexcept
{
    const long long old = block ? static_cast<long long>(malloc_usable_size(block)) : 0;
    if (size > size_t(old) && !fits(size - size_t(old)))
        tooMuchHeap(g_Heap.load() + static_cast<long long>(std::min(size, size_t(1) << 62)));
    void* grown = __libc_realloc(block, size);
    if (!grown && size != 0)
        return nullptr; // the old block stands, counted
    g_Heap.fetch_sub(old);
    return counted(grown);
}

void* memalign(size_t alignment, size_t size) noexcept
{
    if (!fits(size))
        tooMuchHeap(g_Heap.load() + static_cast<long long>(std::min(size, size_t(1) << 62)));
    return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* block = memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}

void* valloc(size_t size) noexcept
{
    return memalign(size_t(sysconf(_SC_PAGESIZE)), size);
}

void* pvalloc(size_t size) noexcept
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return memalign(page, (size + page - 1) / page * page);
}

} // extern "C"
#endif

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path given(argv[i]);
        if (std::filesystem::is_directory(given)) {
            for (const auto& entry : std::filesystem::directory_iterator(given))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else {
            inputs.push_back(given);
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "no kept inputs\n");
        return 1;
    }
    Watchdog watchdog;
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string name = path.string();
        g_Input.store(name.c_str());
        watchdog.started(name);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        watchdog.finished();
        g_Input.store("(between inputs)");
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
