/*
 * Makes named pipes and checks that a job finishes without a writer. It runs the job on its own
 * thread and waits up to 20 s. If the job is still running, it is freed by opening the FIFO for
 * writing until it ends.
 */
#include "support/FifoFixture.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace cue::test
{
bool makeFifo (const juce::File& file)
{
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

bool returnsWhileNoWriterOpens (const juce::File& fifo, const std::function<void()>& work)
{
    using namespace std::chrono_literals;
    std::atomic<bool> done { false };
    std::thread worker ([&] { work(); done = true; });

    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (! done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (5ms);

    const bool returned = done;
    while (! done)
    {
        // A non-blocking write open fails while no reader has the FIFO open, so the loop retries
        // every 5 ms.
        if (const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
            ::close (fd);
        std::this_thread::sleep_for (5ms);
    }
    worker.join();
    return returned;
}
} // namespace cue::test
