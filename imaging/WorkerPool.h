#pragma once
// A small pool of threads for the resampling passes and the four encodes.
// Work is split so that every piece writes its own bytes from the same
// inputs: the results are identical at any thread count.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qv {

class TWorkerPool {
 public:
  // The one pool of the process: one thread less than the processors, the
  // caller of Wait being the last.
  static TWorkerPool& Shared();
  explicit TWorkerPool(int threads);
  ~TWorkerPool();
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  // Threads that take part, the waiting caller included (at least 1).
  int Threads() const { return static_cast<int>(Workers.size()) + 1; }
  // Restarts the pool with this many threads (tests compare thread counts).
  void SetThreads(int threads);

  // Tasks started together and waited for together.  Wait runs queued tasks
  // itself while it waits, so a task may start and wait for its own group.
  class TGroup {
   public:
    explicit TGroup(TWorkerPool& pool) : Pool(pool) {}
    ~TGroup();
    TGroup(const TGroup&) = delete;
    TGroup& operator=(const TGroup&) = delete;
    void Run(std::function<void()> task);
    // Rethrows the first exception of a task.
    void Wait();

   private:
    friend class TWorkerPool;
    TWorkerPool& Pool;
    int Pending = 0;
    std::exception_ptr Error;
  };

  // fn(first, last) over [0, count) in pieces of at least grain items.
  void ParallelFor(int count, int grain, const std::function<void(int, int)>& fn);

 private:
  struct TTask {
    std::function<void()> Fn;
    TGroup* Group;
  };
  void Start(int threads);
  void Stop();
  void WorkerLoop();
  void Execute(TTask& task);

  std::mutex Mutex;
  std::condition_variable Wake;  // workers: a task or the stop request
  std::condition_variable Done;  // waiters: a group finished a task
  std::deque<TTask> Queue;
  std::vector<std::thread> Workers;
  bool Stopping = false;
};

}  // namespace qv
