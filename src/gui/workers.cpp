#include "gui/workers.h"

#include <atomic>
#include <utility>

namespace gui {

WorkerThreads::~WorkerThreads() { join_all(); }

void WorkerThreads::collect_ended_locked() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->ended->load(std::memory_order_acquire)) {
      // It has left `fn`; what is left of it is the thread's own return.
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void WorkerThreads::start(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  collect_ended_locked();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  std::thread t([fn = std::move(fn), ended]() mutable {
    // `fn` and what it holds are let go before the thread counts as ended.
    {
      auto run = std::move(fn);
      run();
    }
    ended->store(true, std::memory_order_release);
  });
  workers_.push_back({std::move(t), std::move(ended)});
}

void WorkerThreads::join_all() {
  // Taken out under the lock and joined without it: a worker that starts another one meanwhile
  // must not wait for this thread.
  for (;;) {
    std::list<Worker> taken;
    {
      std::lock_guard lock(mutex_);
      if (workers_.empty()) return;
      taken.swap(workers_);
    }
    for (auto& w : taken) {
      if (w.thread.joinable()) w.thread.join();
    }
  }
}

std::size_t WorkerThreads::size() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

}  // namespace gui
