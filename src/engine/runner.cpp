#include "engine/runner.h"

#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>
#include <thread>

#include "platform/process.h"
#include "platform/text.h"

namespace engine {

namespace detail {
const std::string CONSOLE_OEM_ENCODING = platform::oem_encoding_name();
}

// --- CancelFlag ---

void CancelFlag::set() {
  std::lock_guard lock(mutex_);
  if (set_) return;
  set_ = true;
  for (auto& [token, fn] : listeners_) fn();
}

bool CancelFlag::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

std::uint64_t CancelFlag::add_listener(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  const std::uint64_t token = next_token_++;
  if (set_) fn();
  listeners_.emplace_back(token, std::move(fn));
  return token;
}

void CancelFlag::remove_listener(std::uint64_t token) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [token](const auto& l) { return l.first == token; });
}

// --- text ---

namespace {

bool is_utf8_name(std::string_view encoding) {
  std::string name(encoding);
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name == "utf-8" || name == "utf8" || name == "cp65001";
}

// Decodes in place: output that is already valid UTF-8 is kept as it is, without a copy, and CR LF
// and lone CRs become LF by compacting the buffer.
void decode_in_place(std::string& text, std::string_view encoding) {
  const bool utf8_first = is_utf8_name(encoding) || encoding.substr(0, 6) == "utf-8?" ||
                          encoding.substr(0, 12) == "utf-8/lines?";
  if (!(utf8_first && platform::is_valid_utf8(text))) {
    text = platform::decode(text, encoding);
  }
  const char* first_cr = static_cast<const char*>(std::memchr(text.data(), '\r', text.size()));
  if (!first_cr) return;
  std::size_t out = static_cast<std::size_t>(first_cr - text.data());
  for (std::size_t i = out; i < text.size(); ++i) {
    if (text[i] == '\r') {
      text[out++] = '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      text[out++] = text[i];
    }
  }
  text.resize(out);
}

}  // namespace

std::string decode_output(std::string_view bytes, std::string_view encoding) {
  std::string text(bytes);
  decode_in_place(text, encoding);
  return text;
}

std::string timeout_text(double timeout) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Zeitueberschreitung nach %.0fs", timeout);
  return buffer;
}

namespace detail {

namespace {
std::atomic<std::size_t> stream_limit{OutputLimits{}.stream_bytes};
std::atomic<std::size_t> line_limit{OutputLimits{}.line_bytes};
}  // namespace

OutputLimits output_limits() { return {stream_limit.load(), line_limit.load()}; }

ScopedOutputLimits::ScopedOutputLimits(OutputLimits limits) : previous_(output_limits()) {
  stream_limit = limits.stream_bytes;
  line_limit = limits.line_bytes;
}

ScopedOutputLimits::~ScopedOutputLimits() {
  stream_limit = previous_.stream_bytes;
  line_limit = previous_.line_bytes;
}

namespace {

std::string size_text(std::size_t bytes) {
  constexpr std::size_t KiB = 1024, MiB = KiB * KiB;
  if (bytes >= MiB && bytes % MiB == 0) return std::to_string(bytes / MiB) + " MiB";
  if (bytes >= KiB && bytes % KiB == 0) return std::to_string(bytes / KiB) + " KiB";
  return std::to_string(bytes) + " Bytes";
}

}  // namespace

std::string program_name(const Command& cmd) {
  if (cmd.empty()) return {};
  const std::string& program = cmd.front();
  const auto slash = program.find_last_of("\\/");
  return slash == std::string::npos ? program : program.substr(slash + 1);
}

std::string output_limit_text(const std::string& program, std::size_t limit) {
  return "Die Ausgabe von \"" + program + "\" ueberschreitet " + size_text(limit) +
         "; das Programm wurde beendet.";
}

std::string line_limit_text(const std::string& program, std::size_t limit) {
  return "Eine Zeile der Ausgabe von \"" + program + "\" ueberschreitet " + size_text(limit) +
         "; das Programm wurde beendet.";
}

std::string out_of_memory_text(const std::string& program) {
  return "Fuer die Ausgabe von \"" + program +
         "\" reicht der Arbeitsspeicher nicht; das Programm wurde beendet.";
}

}  // namespace detail

namespace {

using clock = std::chrono::steady_clock;

// What the waiting thread of a run waits for: the child's end, a cancel, the readers' end or their
// failure. The child's end is reported by a thread that blocks in the system's wait, so nothing here
// polls.
struct RunState {
  std::mutex mutex;
  std::condition_variable changed;
  bool child_ended = false;
  bool cancelled = false;
  int readers_left = 0;
  bool over_limit = false;
  // What a reader thread caught other than a read error (std::bad_alloc above all): it is rethrown
  // on the caller's thread, never out of the reader's.
  std::exception_ptr reader_failure;
};

platform::SpawnOptions spawn_options(const Command& cmd, platform::Output output) {
  platform::SpawnOptions o;
  o.argv = cmd;
  o.output = output;
  return o;
}

std::shared_ptr<platform::Child> start(const Command& cmd, platform::Output output) {
  try {
    return platform::Child::spawn(spawn_options(cmd, output));
  } catch (const platform::StartError& e) {
    throw StartFailure(e.what(), e.code());
  }
}

// Once the child has ended, its output is normally complete in the pipes; a grandchild that kept
// a pipe open must not hold the caller for ever.
constexpr auto READER_GRACE = std::chrono::seconds(2);
constexpr auto KILL_WAIT = std::chrono::seconds(5);

// Reports the child's end to `state`; for as long as the child runs, the thread holds both.
void watch_child_end(const std::shared_ptr<platform::Child>& child,
                     const std::shared_ptr<RunState>& state) {
  std::thread([child, state] {
    child->wait(std::nullopt);
    std::lock_guard lock(state->mutex);
    state->child_ended = true;
    state->changed.notify_all();
  }).detach();
}

// Kills the child's tree and gives the child a moment to be gone.
void end_tree(platform::Child& child, RunState& state) {
  child.kill();
  std::unique_lock lock(state.mutex);
  state.changed.wait_for(lock, KILL_WAIT, [&] { return state.child_ended; });
}

// A failure that stopped the reading: the tree has been ended by now.
[[noreturn]] void throw_reader_failure(const Command& cmd, std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    throw RuntimeFailure(detail::out_of_memory_text(detail::program_name(cmd)));
  }
}

enum class Outcome { Ended, Cancelled, TimedOut };

// Runs `cmd` to its end, a cancel or the time-out, collecting each piped stream into its buffer.
// Throws RuntimeFailure, after ending the tree, when a stream outgrows its limit or memory runs out.
Outcome run_collecting(const Command& cmd, platform::Output output, const CancelEvent& cancel,
                       std::optional<double> timeout, std::string& out, std::string& err,
                       std::uint32_t& exit_code) {
  auto child = start(cmd, output);
  auto state = std::make_shared<RunState>();
  const std::size_t limit = detail::output_limits().stream_bytes;

  // Should anything below fail (a thread that cannot be made), the readers are not left running
  // on buffers that are about to go.
  struct Readers {
    platform::Child& child;
    std::vector<std::thread> threads;
    ~Readers() {
      bool running = false;
      for (auto& t : threads) running = running || t.joinable();
      if (!running) return;
      child.kill();
      child.abort_reads();
      for (auto& t : threads) {
        if (t.joinable()) t.join();
      }
    }
  } readers{*child, {}};
  auto read_into = [child, state, limit](platform::Stream stream, std::string* buffer) {
    bool over = false;
    std::exception_ptr failure;
    try {
      std::vector<char> chunk(64 * 1024);
      while (const std::size_t n = child->read(stream, chunk.data(), chunk.size())) {
        if (n > limit - buffer->size()) {
          over = true;
          break;
        }
        buffer->append(chunk.data(), n);
      }
    } catch (const platform::ReadError&) {
      // A collecting run judges by the text alone: what arrived before the failure is the output.
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard lock(state->mutex);
    state->over_limit = state->over_limit || over;
    if (failure && !state->reader_failure) state->reader_failure = failure;
    --state->readers_left;
    state->changed.notify_all();
  };
  state->readers_left = output == platform::Output::Separate ? 2 : 1;
  readers.threads.emplace_back(read_into, platform::Stream::Out, &out);
  if (output == platform::Output::Separate) {
    readers.threads.emplace_back(read_into, platform::Stream::Err, &err);
  }
  watch_child_end(child, state);

  std::uint64_t token = 0;
  if (cancel) {
    token = cancel->add_listener([state] {
      std::lock_guard lock(state->mutex);
      state->cancelled = true;
      state->changed.notify_all();
    });
  }

  const auto deadline =
      timeout ? clock::now() + std::chrono::duration_cast<clock::duration>(
                                   std::chrono::duration<double>(*timeout))
              : clock::time_point::max();
  Outcome outcome = Outcome::Ended;
  bool broken = false;  // the reading stopped first: over the limit, or out of memory
  {
    std::unique_lock lock(state->mutex);
    auto decided = [&] {
      return state->child_ended || state->cancelled || state->over_limit ||
             state->reader_failure;
    };
    if (timeout) {
      state->changed.wait_until(lock, deadline, decided);
    } else {
      state->changed.wait(lock, decided);
    }
    // The order matters: a child that has ended is never killed, even when the flag was set
    // meanwhile; a cancel counts before the time-out.
    if (state->child_ended) outcome = Outcome::Ended;
    else if (state->cancelled) outcome = Outcome::Cancelled;
    else if (state->over_limit || state->reader_failure) broken = true;
    else outcome = Outcome::TimedOut;
  }
  if (cancel) cancel->remove_listener(token);

  const bool ended = outcome == Outcome::Ended && !broken;
  if (!ended) end_tree(*child, *state);
  {
    std::unique_lock lock(state->mutex);
    const auto grace = ended ? READER_GRACE : std::chrono::seconds(0);
    if (!state->changed.wait_for(lock, grace, [&] { return state->readers_left == 0; })) {
      lock.unlock();
      child->abort_reads();
    }
  }
  for (auto& t : readers.threads) t.join();
  if (outcome == Outcome::Cancelled || outcome == Outcome::TimedOut) return outcome;

  // The readers are joined: their findings are settled.
  if (state->over_limit || state->reader_failure) {
    // The child may have ended while what it left behind went on writing.
    if (ended) child->kill();
    out.clear(), out.shrink_to_fit(), err.clear(), err.shrink_to_fit();
    if (state->reader_failure) throw_reader_failure(cmd, state->reader_failure);
    throw RuntimeFailure(detail::output_limit_text(detail::program_name(cmd), limit));
  }
  exit_code = child->exit_code();
  return outcome;
}

}  // namespace

CompletedProcess _run(const Command& cmd, std::optional<double> timeout,
                      std::string_view encoding) {
  std::string out, err;
  std::uint32_t code = 0;
  if (run_collecting(cmd, platform::Output::Separate, nullptr, timeout, out, err, code) !=
      Outcome::Ended) {
    throw TimeoutFailure(timeout_text(*timeout));
  }
  decode_in_place(out, encoding);
  decode_in_place(err, encoding);
  return {code, std::move(out), std::move(err)};
}

std::string _run_cancelable(const Command& cmd, const CancelEvent& cancel_event,
                            std::optional<double> timeout, std::string_view encoding,
                            std::uint32_t* exit_code) {
  std::string out, err;
  std::uint32_t code = 0;
  switch (run_collecting(cmd, platform::Output::Merged, cancel_event, timeout, out, err, code)) {
    case Outcome::Cancelled:
      throw ScanCancelled();
    case Outcome::TimedOut:
      throw TimeoutFailure(timeout_text(*timeout));
    case Outcome::Ended:
      break;
  }
  if (exit_code) *exit_code = code;
  decode_in_place(out, encoding);
  return out;
}

namespace {

// Cuts a byte stream into lines at CR LF, CR and LF, across chunk boundaries. CR and LF never
// occur inside a multi-byte character of UTF-8 or of the console code pages, so cutting before
// decoding is safe. A line longer than `max_line` bytes throws OutputLimitExceeded.
class LineSplitter {
 public:
  LineSplitter(std::string_view encoding, const LogCallback& on_line, std::size_t max_line)
      : encoding_(encoding), on_line_(on_line), max_line_(max_line) {}

  void feed(const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const char c = data[i];
      if (after_cr_ && c == '\n') {
        after_cr_ = false;
        continue;
      }
      after_cr_ = c == '\r';
      if (c == '\r' || c == '\n') {
        emit();
      } else {
        pending_.push_back(c);
      }
    }
    // Checked once a chunk: the line grows by one chunk at most beyond the limit.
    check_length();
  }
  void finish() {
    if (!pending_.empty()) emit();
  }

 private:
  void check_length() {
    if (pending_.size() > max_line_) {
      pending_.clear();
      pending_.shrink_to_fit();
      throw detail::OutputLimitExceeded();
    }
  }

  void emit() {
    check_length();
    std::string line = platform::decode(pending_, encoding_);
    pending_.clear();
    const auto end = line.find_last_not_of(" \t\v\f");
    line.erase(end == std::string::npos ? 0 : end + 1);
    if (!line.empty() && on_line_) on_line_(line);
  }

  std::string encoding_;
  const LogCallback& on_line_;
  std::size_t max_line_;
  std::string pending_;
  bool after_cr_ = false;
};

}  // namespace

namespace detail {

void stream_lines(const ByteSource& read, const LogCallback& on_line, std::string_view encoding,
                  const ReadErrorHandler& on_read_error) {
  LineSplitter lines(encoding, on_line, output_limits().line_bytes);
  std::vector<char> chunk(64 * 1024);
  try {
    while (const std::size_t n = read(chunk.data(), chunk.size())) lines.feed(chunk.data(), n);
  } catch (const platform::ReadError& e) {
    lines.finish();
    if (!on_read_error) throw;
    on_read_error(e.what());
    return;
  }
  lines.finish();
}

}  // namespace detail

std::uint32_t _run_streaming(const Command& cmd, const LogCallback& on_line,
                             std::string_view encoding, const ReadErrorHandler& on_read_error) {
  auto child = start(cmd, platform::Output::Merged);
  auto state = std::make_shared<RunState>();
  state->readers_left = 1;  // this thread, reading
  // After the child's end, the same grace as for the collecting runs: a helper it left behind may
  // hold the pipe for as long as it lives, and an installation has no cancel.
  std::thread([child, state] {
    child->wait(std::nullopt);
    std::unique_lock lock(state->mutex);
    state->child_ended = true;
    state->changed.notify_all();
    if (!state->changed.wait_for(lock, READER_GRACE, [&] { return state->readers_left == 0; })) {
      lock.unlock();
      child->abort_reads();
    }
  }).detach();
  struct ReadingDone {
    RunState& state;
    ~ReadingDone() {
      std::lock_guard lock(state.mutex);
      state.readers_left = 0;
      state.changed.notify_all();
    }
  };

  {
    ReadingDone done{*state};
    try {
      detail::stream_lines(
          [&child](char* buffer, std::size_t capacity) {
            return child->read(platform::Stream::Out, buffer, capacity);
          },
          on_line, encoding, on_read_error);
    } catch (const detail::OutputLimitExceeded&) {
      end_tree(*child, *state);
      throw RuntimeFailure(detail::line_limit_text(detail::program_name(cmd),
                                                   detail::output_limits().line_bytes));
    } catch (const std::bad_alloc&) {
      end_tree(*child, *state);
      throw RuntimeFailure(detail::out_of_memory_text(detail::program_name(cmd)));
    }
  }
  child->wait(std::nullopt);
  return child->exit_code();
}

std::uint32_t _run_unread(const Command& cmd) {
  auto child = start(cmd, platform::Output::None);
  child->wait(std::nullopt);
  return child->exit_code();
}

void _start_detached(const Command& cmd, const std::string& working_dir) {
  auto options = spawn_options(cmd, platform::Output::None);
  options.working_dir = working_dir;
  try {
    platform::Child::spawn_detached(options);
  } catch (const platform::StartError& e) {
    throw StartFailure(e.what(), e.code());
  }
}

}  // namespace engine
