/*
 * Runs tasks on a fixed set of threads that share one queue under one mutex. TGroup::Run queues a
 * task tagged with its group and wakes a worker. Workers and any thread inside TGroup::Wait all
 * pop from the front of the queue and pass the task to Execute. Execute records the group's first
 * exception, lowers its pending count under the lock, then signals Done. ParallelFor splits a
 * range into contiguous pieces run as one group.
 */
#include "WorkerPool.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace qv {

TWorkerPool& TWorkerPool::Shared() {
  static TWorkerPool pool(
      static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency()))));
  return pool;
}

TWorkerPool::TWorkerPool(int threads) {
  Start(threads);
}

TWorkerPool::~TWorkerPool() {
  Stop();
}

void TWorkerPool::SetThreads(int threads) {
  Stop();
  Start(threads);
}

void TWorkerPool::Start(int threads) {
  Stopping = false;
  // Starts at 1 because the thread calling Wait is the last one, so threads == 1 starts no worker.
  for (int i = 1; i < threads; ++i) Workers.emplace_back([this] { WorkerLoop(); });
}

void TWorkerPool::Stop() {
  {
    std::lock_guard lock(Mutex);
    Stopping = true;
  }
  Wake.notify_all();
  for (auto& t : Workers) t.join();
  Workers.clear();
}

void TWorkerPool::Execute(TTask& task) {
  std::exception_ptr error;
  try {
    task.Fn();
  } catch (...) {
    error = std::current_exception();
  }
  {
    std::lock_guard lock(Mutex);
    if (error && !task.Group->Error) task.Group->Error = error;
    --task.Group->Pending;
  }
  Done.notify_all();
}

void TWorkerPool::WorkerLoop() {
  for (;;) {
    TTask task;
    {
      std::unique_lock lock(Mutex);
      Wake.wait(lock, [this] { return Stopping || !Queue.empty(); });
      // A worker leaves only once stopping is set and the queue is empty, so queued tasks still
      // run.
      if (Queue.empty()) return;
      task = std::move(Queue.front());
      Queue.pop_front();
    }
    Execute(task);
  }
}

void TWorkerPool::TGroup::Run(std::function<void()> task) {
  {
    std::lock_guard lock(Pool.Mutex);
    ++Pending;
    Pool.Queue.push_back({std::move(task), this});
  }
  Pool.Wake.notify_one();
}

void TWorkerPool::TGroup::Wait() {
  for (;;) {
    TTask task;
    {
      std::unique_lock lock(Pool.Mutex);
      if (Pending == 0) break;
      if (Pool.Queue.empty()) {
        Pool.Done.wait(lock, [this] { return Pending == 0 || !Pool.Queue.empty(); });
        continue;
      }
      task = std::move(Pool.Queue.front());
      Pool.Queue.pop_front();
    }
    Pool.Execute(task);
  }
  if (Error) {
    std::exception_ptr e = std::exchange(Error, nullptr);
    std::rethrow_exception(e);
  }
}

TWorkerPool::TGroup::~TGroup() {
  // A group left by an exception still waits: its tasks use the caller's data.
  try {
    Wait();
  } catch (...) {
  }
}

void TWorkerPool::ParallelFor(int count, int grain, const std::function<void(int, int)>& fn) {
  if (count <= 0) return;
  // Example: count 1000, grain 100 and 4 threads give 10 pieces, within the cap of 16. The pieces
  // are [0,100), [100,200) and so on.
  const int pieces = std::clamp(count / std::max(1, grain), 1, Threads() * 4);
  if (pieces == 1) {
    fn(0, count);
    return;
  }
  TGroup group(*this);
  for (int p = 0; p < pieces; ++p) {
    // The product goes through int64_t so that count * p cannot overflow int.
    const int first = static_cast<int>(static_cast<int64_t>(count) * p / pieces);
    const int last = static_cast<int>(static_cast<int64_t>(count) * (p + 1) / pieces);
    // fn is captured by reference, which holds because Wait, or ~TGroup, returns only after every
    // piece has ended.
    group.Run([&fn, first, last] { fn(first, last); });
  }
  group.Wait();
}

}  // namespace qv
