#include "terrain/BuildPool.h"

#include <algorithm>
#include <sched.h>
#include <system_error>

BuildPool::BuildPool(int threads) {
    // A thread the system cannot give (its stack beyond a memory limit, say) is one helper less:
    // what no worker takes, the caller builds itself.
    workers.reserve(size_t(std::max(threads, 0)));
    try {
        for (int i = 0; i < threads; i++) workers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    }
}

BuildPool::~BuildPool() {
    finish();
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : workers) t.join();
}

int BuildPool::defaultThreads() {
    cpu_set_t set;
    // With 8 usable cores this leads to min(7, 3) = 3 threads; a single core, or a failed query,
    // leads to 0.
    int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::max(0, std::min(cores - 1, 3));
}

// Runs the batch's next job without the lock held; the caller has seen that there is one.
void BuildPool::runNext(std::unique_lock<std::mutex>& lock) {
    size_t i = next++;
    lock.unlock();
    batch[i]();
    lock.lock();
    done[i] = true;
    remaining--;
    finished.notify_all();
}

void BuildPool::work() {
    std::unique_lock<std::mutex> lock(mutex);
    unsigned seen = generation;
    for (;;) {
        wake.wait(lock, [&] { return stopping || generation != seen; });
        if (stopping) return;
        seen = generation;
        while (next < batch.size()) runNext(lock);
    }
}

void BuildPool::start(std::vector<std::function<void()>>& jobs) {
    finish();
    std::lock_guard<std::mutex> lock(mutex);
    batch.swap(jobs);
    done.assign(batch.size(), false);
    next = 0;
    remaining = batch.size();
    generation++;
    if (!workers.empty() && !batch.empty()) wake.notify_all();
}

void BuildPool::waitFor(size_t i) {
    std::unique_lock<std::mutex> lock(mutex);
    if (i >= batch.size()) return;
    // Waiting, the caller builds the next job itself: the batch ends sooner.
    while (!done[i]) {
        if (next < batch.size())
            runNext(lock);
        else
            finished.wait(lock);
    }
}

void BuildPool::finish() {
    std::unique_lock<std::mutex> lock(mutex);
    while (next < batch.size()) runNext(lock);
    // Having no job left to take is not enough: workers may still be inside jobs they took
    // earlier.
    finished.wait(lock, [&] { return remaining == 0; });
    batch.clear();
    done.clear();
    next = 0;
}
