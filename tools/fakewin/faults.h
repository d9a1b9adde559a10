#pragma once
// Faults the scenario sets for a whole tool, whatever it is asked:
//   "faults": {"<role>": {"delay_ms": N, "stdout": "...", "stderr": "...", "stdout_hex": "...",
//                         "stderr_hex": "...", "flood_bytes": N, "hang": true, "exit_code": N}}
// delay_ms alone only delays the tool's normal answer. Output, exit_code or "hang": true replace the
// answer: the output is written (stdout first, then stderr, then the flood on stdout), then the tool
// hangs or exits with exit_code (default 0).

#include <cstdint>
#include <string>

// Writes BYTES bytes of 'x' to stdout without a single line end, in large chunks; UINT64_MAX is
// without end. A reader that keeps all of it, or waits for the line to end, runs out of memory.
void write_bytes_without_line_end(std::uint64_t bytes);

// Applies the scenario's fault for ROLE, if any; returns only when the role should go on to answer
// normally.
void apply_faults(const std::string& role);
