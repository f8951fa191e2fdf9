/*
 * Runs tasks on a fixed set of threads that take them from one queue in order. submit wraps each
 * task with its future, work is each worker's loop, and wait lets a caller drain the queue itself
 * while the task it waits for is pending. With one thread no workers start and submit runs the
 * task at once, so its future is ready on return. compressionThreads picks the count from
 * RAR_THREADS or the processor affinity, capped at 8.
 */
#include "worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

namespace rar {

namespace {

// The cap for both RAR_THREADS and the processor count.
constexpr unsigned kMaxThreads = 8;

}  // namespace

WorkerPool::WorkerPool(unsigned threads) : threads_(std::max(1u, threads)) {
    if (threads_ > 1) {
        workers_.reserve(threads_);
        for (unsigned i = 0; i < threads_; ++i) {
            workers_.emplace_back([this] { work(); });
        }
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

std::future<void> WorkerPool::submit(std::function<void()> task) {
    std::packaged_task<void()> job(std::move(task));
    std::future<void> done = job.get_future();
    // No workers: the task runs now, and the packaged task keeps any exception in the future
    // rather than letting it escape here.
    if (workers_.empty()) {
        job();
        return done;
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
    return done;
}

void WorkerPool::wait(std::future<void>& done) {
    while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        // The task run here may be any queued one, not the awaited one; once the queue is empty
        // the awaited task has already been taken by some thread, so blocking is all that is left.
        if (!runOneQueued()) {
            done.wait();
            return;
        }
    }
}

bool WorkerPool::runOneQueued() {
    std::packaged_task<void()> job;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) {
            return false;
        }
        job = std::move(queue_.front());
        queue_.pop_front();
    }
    job();
    return true;
}

void WorkerPool::work() {
    for (;;) {
        std::packaged_task<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Tasks still queued when the pool is taken down belong to a run that has failed.
            if (stopping_) {
                return;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        job();
    }
}

unsigned compressionThreads() {
    if (const char* value = std::getenv("RAR_THREADS"); value != nullptr && *value != '\0') {
        char* end = nullptr;
        const long wanted = std::strtol(value, &end, 10);
        // Only a whole number with nothing after it counts: "3x", "0" or "-2" fall through to the
        // processor count, and "20" gives 8.
        if (*end == '\0' && wanted >= 1) {
            return static_cast<unsigned>(std::min<long>(wanted, kMaxThreads));
        }
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    unsigned cores = 0;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        cores = static_cast<unsigned>(CPU_COUNT(&set));
    }
    // A failed affinity call, or one reporting no processors, falls back to hardware_concurrency,
    // which may itself be 0, hence the clamp to at least 1.
    if (cores == 0) {
        cores = std::thread::hardware_concurrency();
    }
    return std::clamp(cores, 1u, kMaxThreads);
}

}  // namespace rar
