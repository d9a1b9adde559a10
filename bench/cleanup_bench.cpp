// The cleanup engine's figures against the system's own tools, measured in the same run:
//  - measuring: get_folder_size over 200,000 files in 20,000 folders, against
//    `du -sb --apparent-size` of the same tree (warm cache for both);
//  - emptying: _clean_folder_contents of a tree of 100,000 files, against `rm -rf` of an identical
//    tree made just before it.
// Both walk by handle (each folder opened inside the one above it, entries reached by name relative
// to it) and share independent folders out among a few threads (platform::walk_threads): with 4 or
// more the goal is half the system's tools' time, with fewer to be no slower than them.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/cleanup.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "report.h"

extern char** environ;

namespace {

using bench::clock_type;
using bench::ms_since;


double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs the command with its output on /dev/null and waits for it.
int run_quiet(const std::vector<std::string>& cmd) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : cmd) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `top` × `per_top` leaf folders with `files` files each; sizes vary so the sum means something.
void make_tree(const std::string& root, int top, int per_top, int files) {
  mkdir(root.c_str(), 0755);
  std::string content(700, 'x');
  std::size_t n = 0;
  for (int t = 0; t < top; ++t) {
    const std::string a = root + "/t" + std::to_string(t);
    mkdir(a.c_str(), 0755);
    for (int s = 0; s < per_top; ++s) {
      const std::string b = a + "/folder-" + std::to_string(s);
      mkdir(b.c_str(), 0755);
      for (int f = 0; f < files; ++f) {
        const std::string p = b + "/file-" + std::to_string(f) + ".tmp";
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) continue;
        const std::size_t size = (n++ * 37) % content.size();
        if (size && ::write(fd, content.data(), size) < 0) std::perror("write");
        ::close(fd);
      }
    }
  }
}


}  // namespace

int main() {
  const std::string base = platform::known_folder(platform::KnownFolder::Temp) + "/corvane-bench-cleanup-" +
                           std::to_string(::getpid());
  mkdir(base.c_str(), 0755);
  bool all_met = true;
  const unsigned threads = platform::walk_threads();
  const double goal = threads >= 4 ? 0.5 : 1.0;
  const std::string goal_text = std::string(threads >= 4 ? "at most 0.5" : "at most 1.0") + " x ";
  std::printf("cleanup walks on %u threads\n", threads);

  {  // measuring: 20 × 1000 folders, 10 files each
    const std::string tree = base + "/measure";
    make_tree(tree, 20, 1000, 10);
    run_quiet({"du", "-sb", "--apparent-size", tree});  // both start with a warm cache
    engine::get_folder_size(tree);
    std::vector<double> ours, du;
    for (int i = 0; i < 7; ++i) {
      auto t = clock_type::now();
      run_quiet({"du", "-sb", "--apparent-size", tree});
      du.push_back(ms_since(t));
      t = clock_type::now();
      const auto bytes = engine::get_folder_size(tree);
      ours.push_back(ms_since(t));
      if (bytes == 0) std::printf("measuring: no bytes found\n");
    }
    const double r = median(ours), b = median(du);
    const bool met = r <= goal * b;
    all_met &= met;
    bench::report("get_folder_size, 200k files, median", r, "ms", b,
                  (goal_text + "du -sb --apparent-size").c_str(), met);
  }

  {  // emptying: 10 × 1000 folders, 10 files each, against rm -rf of an identical tree
    std::vector<double> ours, rm;
    for (int i = 0; i < 3; ++i) {
      const std::string a = base + "/rm-" + std::to_string(i), b = base + "/clean-" + std::to_string(i);
      // Alternate which tree is made last, so that neither always has the warmer cache.
      if (i % 2) {
        make_tree(b, 10, 1000, 10);
        make_tree(a, 10, 1000, 10);
      } else {
        make_tree(a, 10, 1000, 10);
        make_tree(b, 10, 1000, 10);
      }
      ::sync();
      auto t = clock_type::now();
      run_quiet({"rm", "-rf", a});
      rm.push_back(ms_since(t));
      t = clock_type::now();
      const int left = engine::_clean_folder_contents(b, {}, nullptr);
      ours.push_back(ms_since(t));
      if (left != 0) std::printf("emptying: %d entries left\n", left);
      ::rmdir(b.c_str());
    }
    const double r = median(ours), b = median(rm);
    const bool met = r <= goal * b;
    all_met &= met;
    bench::report("emptying 100k files, median", r, "ms", b, (goal_text + "rm -rf").c_str(), met);
  }

  run_quiet({"rm", "-rf", base});
  return all_met ? 0 : 1;
}
