#pragma once
// Threads kept for the life of the process, one per core it may use, that run a batch of
// independent jobs (the gauges of a window rendered side by side) and return when all are done,
// so that no batch pays for starting threads.
#include <cstddef>
#include <functional>

namespace bench::cli {

// Runs job(0) to job(count - 1), each once, on the crew's threads and the calling one; returns
// when every job has ended, rethrowing the first exception one threw. One batch at a time: a
// second caller waits for the first's batch to end.
void run_side_by_side(size_t count, const std::function<void(size_t)>& job);

}  // namespace bench::cli
