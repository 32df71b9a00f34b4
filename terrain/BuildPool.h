// BuildPool: a few threads of the program's own that build terrain patches while the render
// thread waits for them, so that a frame that needs many new patches (the first one, or the one
// after a jump) takes a fraction of the time. Jobs touch no OpenGL: they compute; the render
// thread uploads. With no threads every job runs on the calling thread, as before.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class BuildPool {
public:
    explicit BuildPool(int threads);  // threads besides the caller's; 0: none
    ~BuildPool();
    BuildPool(const BuildPool&) = delete;
    BuildPool& operator=(const BuildPool&) = delete;

    // Runs every job, the calling thread taking its share, and returns when all are done.
    void run(const std::vector<std::function<void()>>& jobs);
    int threads() const { return int(workers.size()); }

    // Threads for a pool on this machine: the cores the process may run on, less the render
    // thread's, at most three.
    static int defaultThreads();

private:
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake, finished;
    const std::vector<std::function<void()>>* batch = nullptr;
    size_t next = 0, done = 0;
    unsigned generation = 0;
    bool stopping = false;
    void work();
    bool takeOne(std::unique_lock<std::mutex>& lock);
};
