#include "graphics/workers.hpp"

#include <atomic>
#include <semaphore>
#include <thread>
#include <vector>

#include "graphics/graphics_state.hpp"

namespace kesto::graphics {

namespace {

// Three signals per worker, each consumed by the one wait it wakes: go (the main thread has
// written the record), taken (the worker has read it, so the record may be written again), done.
// Counting semaphores, so the final done after the stop request cannot overflow a binary one.
struct Worker {
    WorkerJob job;
    std::counting_semaphore<> go { 0 };
    std::counting_semaphore<> taken { 0 };
    std::counting_semaphore<> done { 1 };
    std::thread thread;
};

} // namespace

class WorkerPool {
public:
    explicit WorkerPool(int count)
        : workers_(static_cast<size_t>(count))
    {
        // A thread that cannot start (no memory for its stack) stops the ones already running
        // before the failure reaches the caller.
        try {
            for (int index = 0; index < count; ++index) {
                workers_[static_cast<size_t>(index)].thread
                    = std::thread([this, index] { WorkerMain(index); });
            }
        } catch (...) {
            Stop();
            throw;
        }
    }

    ~WorkerPool() { Stop(); }

    int Count() const { return static_cast<int>(workers_.size()); }

    void Run(int32_t kind, int32_t firstRow, int32_t endRow, BandFunction run, const void* parameters)
    {
        const int count = Count();
        for (int index = 0; index < count; ++index) {
            auto& worker = workers_[static_cast<size_t>(index)];
            const Band band = BandOf(index, count, firstRow, endRow);
            worker.job = WorkerJob { kind, band.firstRow, band.endRow, run, parameters };
            worker.go.release();
            worker.taken.acquire();
        }
        for (auto& worker : workers_) {
            worker.done.acquire();
        }
    }

    void Stop()
    {
        if (stopping_.exchange(true)) {
            return;
        }
        for (auto& worker : workers_) {
            worker.go.release();
        }
        for (auto& worker : workers_) {
            if (worker.thread.joinable()) {
                worker.thread.join();
            }
        }
    }

private:
    void WorkerMain(int index)
    {
        auto& worker = workers_[static_cast<size_t>(index)];
        for (;;) {
            worker.go.acquire();
            (void)worker.done.try_acquire();
            const WorkerJob job = worker.job;
            worker.taken.release();
            if (stopping_.load()) {
                break;
            }
            if (job.run != nullptr && job.firstRow < job.endRow) {
                job.run(job.parameters, job.firstRow, job.endRow);
            }
            worker.done.release();
        }
        worker.done.release();
    }

    std::vector<Worker> workers_;
    std::atomic<bool> stopping_ { false };
};

Band BandOf(int32_t worker, int32_t workerCount, int32_t firstRow, int32_t endRow)
{
    const int32_t rows = endRow - firstRow;
    const int32_t band = rows / workerCount;
    Band result;
    result.firstRow = firstRow + worker * band;
    result.endRow = worker == workerCount - 1 ? endRow : firstRow + (worker + 1) * band;
    return result;
}

void StartWorkers(GraphicsState& state, int workerCount)
{
    StopWorkers(state);
    state.workers = std::make_shared<WorkerPool>(workerCount < 1 ? 1 : workerCount);
}

void StopWorkers(GraphicsState& state)
{
    if (state.workers) {
        state.workers->Stop();
        state.workers.reset();
    }
}

int WorkerCount(const GraphicsState& state)
{
    return state.workers ? state.workers->Count() : 1;
}

void RunJob(GraphicsState& state, int32_t kind, int32_t firstRow, int32_t endRow, BandFunction run,
    const void* parameters)
{
    if (endRow <= firstRow) {
        return;
    }
    if (state.workers) {
        state.workers->Run(kind, firstRow, endRow, run, parameters);
        return;
    }
    run(parameters, firstRow, endRow);
}

} // namespace kesto::graphics
