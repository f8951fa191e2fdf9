// A fixed set of worker threads that run tasks in the order they were handed in. With one thread the
// tasks run at once on the caller's thread, so that an archiver held to one thread uses exactly one.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace rar {

class WorkerPool {
  public:
    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues a task. Its future becomes ready when it has run and hands over anything it threw.
    std::future<void> submit(std::function<void()> task);

    // Waits for a task handed in earlier. Meanwhile the caller runs queued tasks itself rather than sleep,
    // so that the waiting thread keeps compressing when the workers are behind.
    void wait(std::future<void>& done);

    // The number of threads that run tasks (1 when they run on the caller's thread).
    unsigned threads() const { return threads_; }

  private:
    void work();
    bool runOneQueued();

    unsigned threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// How many threads compress: the processors this process may run on, at most 8, or the number in the
// environment variable RAR_THREADS (1 to 8) when it is set.
unsigned compressionThreads();

}  // namespace rar
