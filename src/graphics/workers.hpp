// The pixel worker threads. One job (a composition of one layer, or one scaling call) is split
// into bands of rows, one band per worker; the main thread waits until every band is done
// before it starts the next job, so the workers never overlap and each writes only its rows.
#pragma once

#include <cstdint>
#include <memory>

namespace kesto::graphics {

struct GraphicsState;

enum JobKind : int32_t {
    kJobNearestScale = 11,
    kJobBilinearScale = 21,
    kJobBoxReduction = 41,
    kJobComposeOpaque = 101,
    kJobComposeMasked = 102,
    kJobComposeSourceAlpha = 103,
    kJobComposeMaskedAlpha = 104,
    // Several layers of one group drawn together over bands of rows (composition.cpp).
    kJobComposeLayers = 105,
};

// Computes the output rows [firstRow, endRow) of a job from its parameters.
using BandFunction = void (*)(const void* parameters, int32_t firstRow, int32_t endRow);

// One record per worker, written by the main thread only while that worker waits for its go
// signal.
struct WorkerJob {
    int32_t kind = 0;
    int32_t firstRow = 0;
    int32_t endRow = 0;
    BandFunction run = nullptr;
    const void* parameters = nullptr;
};

struct Band {
    int32_t firstRow = 0;
    int32_t endRow = 0;
};

// Worker m of n gets rows / n rows from first + m * (rows / n); the last one also takes the
// remainder, so 5 rows over 2 workers are 0 ... 1 and 2 ... 4.
Band BandOf(int32_t worker, int32_t workerCount, int32_t firstRow, int32_t endRow);

class WorkerPool;

// Starts workerCount threads (at least 1) into state.workers. Starting again replaces a
// running pool after stopping it.
void StartWorkers(GraphicsState& state, int workerCount);
// Wakes every worker with the stop request and joins it; harmless when none run.
void StopWorkers(GraphicsState& state);
// The number of bands a job is split into: the running workers, or 1 when none were started
// (then jobs run on the calling thread, as tests and tools do).
int WorkerCount(const GraphicsState& state);

// Fills every worker's job record with its band of [firstRow, endRow), wakes the workers one
// after the other, and returns when all of them are done. Without started workers the job
// runs on the calling thread.
void RunJob(GraphicsState& state, int32_t kind, int32_t firstRow, int32_t endRow, BandFunction run,
    const void* parameters);

} // namespace kesto::graphics
