// The runner's figures against what the system does without it, measured in the same run:
//  - start overhead: _run_cancelable of a child that exits at once, against a raw spawn and wait;
//  - throughput: 256 MiB through _run_cancelable, against a plain pipe read of the same `cat`;
//  - cancel latency: from setting the flag to ScanCancelled, 99th percentile.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/runner.h"
#include "platform/environment.h"
#include "report.h"

extern char** environ;

namespace {

using bench::clock_type;
using bench::ms_since;


double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
  return v[i];
}

std::string fakewin() {
  const std::string self = platform::own_executable_path();
  return self.substr(0, self.find_last_of('/')) + "/" + FAKEWIN_REL + "/fakewin";
}

// posix_spawn with stdout on a pipe, read to the end into a string, waitpid.
std::size_t raw_spawn_read(const std::vector<std::string>& cmd, bool read_output) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char*> argv;
  for (const auto& a : cmd) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  std::string out;
  if (read_output) {
    std::vector<char> buf(64 * 1024);
    ssize_t n;
    while ((n = read(fds[0], buf.data(), buf.size())) > 0) out.append(buf.data(), static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int status;
  waitpid(pid, &status, 0);
  return out.size();
}


}  // namespace

int main() {
  const std::string child = fakewin();
  bool all_met = true;

  {  // start overhead
    constexpr int N = 200;
    std::vector<double> raw, runner;
    for (int i = 0; i < N; ++i) {
      auto t = clock_type::now();
      raw_spawn_read({child, "exit=0"}, true);
      raw.push_back(ms_since(t));
      t = clock_type::now();
      engine::_run_cancelable({child, "exit=0"}, nullptr, 30);
      runner.push_back(ms_since(t));
    }
    const double r = percentile(runner, 0.5), b = percentile(raw, 0.5);
    const bool met = r - b <= 5.0;
    all_met &= met;
    bench::report("start, median", r, "ms", b, "at most 5 ms above the baseline", met);
  }

  {  // throughput
    const std::string file = platform::known_folder(platform::KnownFolder::Temp) + "/corvane-bench-256m.txt";
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      std::string line = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_\n";
      std::string block;
      while (block.size() < (1u << 20)) block += line;
      block.resize(1u << 20);
      for (int i = 0; i < 256; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    constexpr double MIB = 256;
    // Above the runner's own limit of 64 MiB per stream, which a real child never nears; lifted
    // here so that the figure stays comparable with earlier runs.
    engine::detail::ScopedOutputLimits limits({std::size_t{512} << 20, std::size_t{1} << 20});
    double best_raw = 1e18, best_runner = 1e18;
    for (int i = 0; i < 3; ++i) {
      auto t = clock_type::now();
      raw_spawn_read({"cat", file}, true);
      best_raw = std::min(best_raw, ms_since(t));
      t = clock_type::now();
      const auto text = engine::_run_cancelable({"cat", file}, nullptr, 300);
      best_runner = std::min(best_runner, ms_since(t));
      if (text.size() != (256u << 20)) std::printf("throughput: wrong size %zu\n", text.size());
    }
    std::remove(file.c_str());
    const double runner_mibs = MIB / (best_runner / 1000), raw_mibs = MIB / (best_raw / 1000);
    const bool met = runner_mibs >= 0.8 * raw_mibs;
    all_met &= met;
    bench::report("256 MiB through _run_cancelable", runner_mibs, "MiB/s", raw_mibs,
           "at least 0.8 of the baseline", met);
  }

  {  // cancel latency
    constexpr int N = 100;
    std::vector<double> latency;
    for (int i = 0; i < N; ++i) {
      auto flag = std::make_shared<engine::CancelFlag>();
      clock_type::time_point set_at;
      std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + i % 7));
        set_at = clock_type::now();
        flag->set();
      });
      try {
        engine::_run_cancelable({child, "hang"}, flag, 60);
      } catch (const engine::ScanCancelled&) {
      }
      const auto done = clock_type::now();
      t.join();
      latency.push_back(std::chrono::duration<double, std::milli>(done - set_at).count());
    }
    const double p99 = percentile(latency, 0.99);
    const bool met = p99 <= 50.0;
    all_met &= met;
    bench::report("cancel to ScanCancelled, p99", p99, "ms", percentile(latency, 0.5),
           "at most 50 ms (baseline: median)", met);
  }
  return all_met ? 0 : 1;
}
