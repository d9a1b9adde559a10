// The threads the window's workers run on, kept so that they can be waited for: a worker reaches
// App, and App must not go before the last of them has ended.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace gui {

class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  // Waits for the workers still running: a thread object must never be destroyed while joinable.
  ~WorkerThreads();

  // Runs `fn` on a thread of its own. Threads that have ended are collected on the way, so that a
  // program open for weeks does not pile up the handles of every worker it ever started.
  void start(std::function<void()> fn);
  // Waits until every worker started so far has returned. Not from a worker.
  void join_all();
  // How many have been started and not yet waited for (ended ones included until collected).
  std::size_t size() const;

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  void collect_ended_locked();

  mutable std::mutex mutex_;
  std::list<Worker> workers_;
};

}  // namespace gui
