// BuildPool: a few threads of the program's own that build terrain patches while the render
// thread draws, so that a frame that needs many new patches (the first one, or the one after a
// jump) takes a fraction of the time. Jobs touch no OpenGL: they compute; the render thread
// uploads. With no threads every job runs on the calling thread when it is waited for.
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

    // Hands the threads a batch, taken in order, and returns at once; a batch still running is
    // finished first. The vector is swapped with the last batch's, so that a caller who clears
    // and fills the same one each time allocates nothing once it has grown.
    void start(std::vector<std::function<void()>>& jobs);
    void start(std::vector<std::function<void()>>&& jobs) { start(jobs); }
    // Returns when job i of the batch has run; the calling thread runs it when no thread has
    // taken it yet.
    void waitFor(size_t i);
    // Returns when the whole batch has run, the calling thread taking its share.
    void finish();
    void run(std::vector<std::function<void()>> jobs) {
        start(jobs);
        finish();
    }
    int threads() const { return int(workers.size()); }

    // Threads for a pool on this machine: the cores the process may run on, less the render
    // thread's, at most three.
    static int defaultThreads();

private:
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake, finished;
    std::vector<std::function<void()>> batch;
    std::vector<bool> done;
    size_t next = 0, remaining = 0;
    unsigned generation = 0;
    bool stopping = false;
    void work();
    void runNext(std::unique_lock<std::mutex>& lock);
};
