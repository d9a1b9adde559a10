#include <mutex>

#include "platform/event_log.h"

namespace platform {

namespace detail {
void write_event_to_system(const EventRecord& event);
}

namespace {
std::mutex recorder_mutex;
EventRecorder& recorder() {
  static EventRecorder r;
  return r;
}
}  // namespace

void set_event_recorder(EventRecorder r) {
  std::lock_guard<std::mutex> lock(recorder_mutex);
  recorder() = std::move(r);
}

void report_event(const EventRecord& event) {
  {
    std::lock_guard<std::mutex> lock(recorder_mutex);
    if (recorder()) {
      try {
        recorder()(event);
      } catch (...) {
      }
      return;
    }
  }
  try {
    detail::write_event_to_system(event);
  } catch (...) {
  }
}

std::string event_source_key(const std::string& source) {
  return "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + source;
}

}  // namespace platform
