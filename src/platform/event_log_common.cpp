#include <mutex>
#include <string_view>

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

std::string event_insert_text(const std::string& text) {
  static constexpr std::string_view ZERO_WIDTH_JOINER = "\xE2\x80\x8D";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') out += ZERO_WIDTH_JOINER;
  }
  return out;
}

void report_event(const EventRecord& raw) {
  EventRecord event = raw;
  for (auto& s : event.strings) s = event_insert_text(s);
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
