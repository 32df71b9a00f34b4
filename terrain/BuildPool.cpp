#include "terrain/BuildPool.h"

#include <algorithm>
#include <sched.h>

BuildPool::BuildPool(int threads) {
    for (int i = 0; i < threads; i++) workers.emplace_back([this] { work(); });
}

BuildPool::~BuildPool() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    for (std::thread& t : workers) t.join();
}

int BuildPool::defaultThreads() {
    cpu_set_t set;
    int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    return std::max(0, std::min(cores - 1, 3));
}

// Runs the next job of the batch, if any, without the lock; true when it ran one.
bool BuildPool::takeOne(std::unique_lock<std::mutex>& lock) {
    if (!batch || next >= batch->size()) return false;
    const std::function<void()>& job = (*batch)[next++];
    lock.unlock();
    job();
    lock.lock();
    if (++done == batch->size()) finished.notify_all();
    return true;
}

void BuildPool::work() {
    std::unique_lock<std::mutex> lock(mutex);
    unsigned seen = generation;
    for (;;) {
        wake.wait(lock, [&] { return stopping || generation != seen; });
        if (stopping) return;
        seen = generation;
        while (takeOne(lock)) {
        }
    }
}

void BuildPool::run(const std::vector<std::function<void()>>& jobs) {
    if (jobs.empty()) return;
    if (workers.empty()) {
        for (const auto& job : jobs) job();
        return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    batch = &jobs;
    next = done = 0;
    generation++;
    wake.notify_all();
    while (takeOne(lock)) {
    }
    finished.wait(lock, [&] { return done == jobs.size(); });
    batch = nullptr;
}
