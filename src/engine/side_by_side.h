// Scans that ask several sources at once: each source on a thread of its own, all under one cancel,
// so that the whole scan takes about as long as its slowest source rather than the sum of them.
// The window's online scan (Windows Update, Dell, Lenovo, Office), the silent check (winget and
// Windows Update) and the unattended installation ask their sources this way.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/runner.h"

namespace engine {

// One source of a side-by-side scan.
struct ScanSource {
  // Asks the source and keeps what it found where its caller reads it (each source writes only
  // its own result, so no lock is needed; the caller reads it in `on_end` or after the scan).
  // Its log lines go to `log`. Gets the scan's own cancel flag, which is set when the caller's
  // flag is set or when a source with `ends_scan_on_failure` fails; throws ScanCancelled then, or
  // any failure of its own.
  std::function<void(const CancelEvent& cancel, const LogCallback& log)> run;
  // A failure of this source ends the whole scan: the other sources are stopped, and what they
  // find afterwards is not reported. (The window's Windows Update search: without it the list
  // would be no answer.)
  bool ends_scan_on_failure = false;
};

// How one source ended.
struct ScanSourceEnd {
  std::size_t index = 0;           // its place in the list of sources
  std::vector<std::string> lines;  // its log lines, in the order it wrote them
  std::exception_ptr failure;      // null when it completed
};

struct SideBySideOutcome {
  // Per source, in the order given: its failure, or null when it completed. A source that was
  // stopped holds ScanCancelled.
  std::vector<std::exception_ptr> failures;
  // The first source with `ends_scan_on_failure` that failed (other than by ScanCancelled), if any.
  std::optional<std::size_t> ended_by;
  // The caller's flag was set before the scan was over.
  bool cancelled = false;
};

// Runs every source at once, each on its own thread, and returns when all have ended (no thread
// outlives the call). `on_end` is told of each source as it ends, in the order they end, never two
// at once, on the thread of the source that ended, with the source's log lines as one block so
// that they stay together; once the scan is over (the caller's flag set, or ended by a failure),
// sources that end afterwards are not reported. `cancel` may be null (a scan nobody can stop).
// When a thread cannot be made, that source runs on the calling thread after the others have
// started. What `on_end` throws is thrown from here once every source has ended.
SideBySideOutcome scan_side_by_side(const std::vector<ScanSource>& sources,
                                    const CancelEvent& cancel,
                                    const std::function<void(ScanSourceEnd&&)>& on_end = {});

}  // namespace engine
