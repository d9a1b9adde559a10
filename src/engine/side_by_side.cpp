#include "engine/side_by_side.h"

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace engine {

namespace {

bool is_cancel(const std::exception_ptr& failure) {
  if (!failure) return false;
  try {
    std::rethrow_exception(failure);
  } catch (const ScanCancelled&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

SideBySideOutcome scan_side_by_side(const std::vector<ScanSource>& sources,
                                    const CancelEvent& cancel,
                                    const std::function<void(ScanSourceEnd&&)>& on_end) {
  SideBySideOutcome outcome;
  outcome.failures.resize(sources.size());

  // The sources' own flag: the caller's cancel reaches it, and so does a failure that ends the
  // scan, without the caller's flag being touched (the caller reads it as "the user cancelled").
  const auto inner = std::make_shared<CancelFlag>();
  const std::uint64_t token = cancel ? cancel->add_listener([inner] { inner->set(); }) : 0;

  std::mutex mutex;
  bool over = false;
  std::exception_ptr on_end_failure;

  auto body = [&](std::size_t index) {
    const ScanSource& source = sources[index];
    std::vector<std::string> lines;
    const LogCallback log = [&lines](const std::string& line) { lines.push_back(line); };
    std::exception_ptr failure;
    try {
      if (source.run) source.run(inner, log);
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(mutex);
    outcome.failures[index] = failure;
    if (!over && cancel && cancel->is_set()) over = true;
    if (!over && on_end) {
      try {
        on_end(ScanSourceEnd{index, std::move(lines), failure});
      } catch (...) {
        if (!on_end_failure) on_end_failure = std::current_exception();
      }
    }
    if (failure && source.ends_scan_on_failure && !is_cancel(failure) && !outcome.ended_by) {
      outcome.ended_by = index;
      over = true;
      inner->set();
    }
  };

  std::vector<std::thread> threads;
  threads.reserve(sources.size());
  std::vector<std::size_t> on_this_thread;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    try {
      threads.emplace_back(body, i);
    } catch (const std::system_error&) {
      // No thread to be had (the process is at its limit): the source still runs, only not beside
      // the others.
      on_this_thread.push_back(i);
    }
  }
  for (const std::size_t i : on_this_thread) body(i);
  for (auto& t : threads) t.join();

  if (cancel) cancel->remove_listener(token);
  outcome.cancelled = cancel && cancel->is_set();
  if (on_end_failure) std::rethrow_exception(on_end_failure);
  return outcome;
}

}  // namespace engine
