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
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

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
        watchdog.started(path.string());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        watchdog.finished();
    }
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
